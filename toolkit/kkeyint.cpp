// The INT 9 keyboard handler: a table of held keys from set-1 scan codes.
#include "toolkit/kkeyint.h"

#include "pc/pc.h"
#include "toolkit/kexit.h"

volatile int16_t kbx_key_state[128];
volatile int16_t kbx_key_presses;
volatile int32_t kbx_key_extended;

namespace {

constexpr uint16_t KBX_PORT_KEYBOARD_DATA = 0x60;
constexpr uint16_t KBX_PORT_PIC_COMMAND = 0x20;
constexpr uint8_t KBX_PIC_EOI = 0x20;
// Keyboards wrap extended keys in a fake left-shift make/break.
constexpr uint8_t KBX_SCAN_FAKE_SHIFT = 0x2A;

PcIsr kbx_saved_keyboard_vector;
bool kbx_keyboard_installed;
bool kbx_keyboard_exit_registered;

}  // namespace

void kbx_keyboard_interrupt() {
    uint8_t b = pc_inp(KBX_PORT_KEYBOARD_DATA);
    if (b == 0xE0) {
        kbx_key_extended = 128;
    } else {
        bool fake_shift = kbx_key_extended != 0 && (b & 0x7F) == KBX_SCAN_FAKE_SHIFT;
        if (!fake_shift) {
            if (b < 0x80) {
                kbx_key_state[b] = 1;
                kbx_key_presses = static_cast<int16_t>(static_cast<uint16_t>(kbx_key_presses) + 1u);
            } else {
                kbx_key_state[b - 0x80] = 0;
            }
        }
        kbx_key_extended = 0;
    }
    // Never chains: the BIOS buffer gets nothing while we are installed.
    pc_outp(KBX_PORT_PIC_COMMAND, KBX_PIC_EOI);
}

void kbx_install_keyboard() {
    if (kbx_keyboard_installed) return;
    kbx_saved_keyboard_vector = pc_get_vector(9);
    kbx_keyboard_installed = true;
    pc_set_vector(9, kbx_keyboard_interrupt);
    if (!kbx_keyboard_exit_registered && kbx_add_exit_procedure(kbx_remove_keyboard) == 0)
        kbx_keyboard_exit_registered = true;
}

void kbx_remove_keyboard() {
    if (!kbx_keyboard_installed) return;
    pc_set_vector(9, kbx_saved_keyboard_vector);
    kbx_keyboard_installed = false;
    // Let keys in flight reach the BIOS, then drop them so the console does
    // not see what was typed at the program.
    pc_delay(100);
    while (pc_kbhit()) pc_getch();
}
