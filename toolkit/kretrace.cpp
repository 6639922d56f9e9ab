// The vertical retrace wait on the VGA input status register.
#include "toolkit/kretrace.h"

#include "pc/pc.h"

constexpr uint16_t INPUT_STATUS_1 = 0x3DA;
constexpr uint8_t VERTICAL_RETRACE = 0x08;

void kbx_wait_retrace()
{
    // Let a retrace already under way end, so the return is at a start.
    while (pc_inp(INPUT_STATUS_1) & VERTICAL_RETRACE) {
    }
    while (!(pc_inp(INPUT_STATUS_1) & VERTICAL_RETRACE)) {
    }
}
