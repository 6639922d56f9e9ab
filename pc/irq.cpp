// The interrupt vectors, the interrupt flag and the interrupt controller.
// Hardware interrupts are taken only at safe points, one thread throughout.
#include <cstring>

#include "pc/core.h"

namespace {

PcIsr g_vectors[256];
PcIsr g_defaults[256];
bool g_if;             // the interrupt flag
uint8_t g_irr;         // requested lines
uint8_t g_isr;         // lines in service (waiting for their end of interrupt)
uint8_t g_imr;         // masked lines
bool g_read_isr;       // OCW3: port 0x20 reads the in-service register
bool g_delivering;

// The highest-priority line in service (lowest number), or 8.
int top_in_service() {
    for (int line = 0; line < 8; ++line)
        if (g_isr & (1u << line)) return line;
    return 8;
}

}  // namespace

void pc_irq_reset() {
    std::memset(g_vectors, 0, sizeof g_vectors);
    std::memset(g_defaults, 0, sizeof g_defaults);
    g_if = true;
    g_irr = g_isr = g_imr = 0;
    g_read_isr = false;
    g_delivering = false;
}

void pc_set_default_vector(uint8_t intno, PcIsr handler) {
    if (g_vectors[intno] == g_defaults[intno]) g_vectors[intno] = handler;
    g_defaults[intno] = handler;
}

PcIsr pc_get_vector(uint8_t intno) {
    pc_clock_charge(PC_COST_CALL);
    return g_vectors[intno];
}

void pc_set_vector(uint8_t intno, PcIsr handler) {
    pc_clock_charge(PC_COST_CALL);
    g_vectors[intno] = handler;
}

void pc_disable() {
    g_if = false;  // not a safe point: nothing slips in before it
    pc_clock_charge(PC_COST_PORT);
}

void pc_enable() {
    g_if = true;
    pc_clock_charge(PC_COST_PORT);
}

void pc_yield() { pc_clock_charge(PC_COST_PORT); }

bool pc_interrupts_enabled() { return g_if; }

void pc_irq_raise(int line) {
    if (line >= 0 && line < 8) g_irr |= uint8_t(1u << line);
}

bool pc_irq_pending(int line) { return line >= 0 && line < 8 && (g_irr & (1u << line)); }
bool pc_irq_in_service(int line) { return line >= 0 && line < 8 && (g_isr & (1u << line)); }

void pc_irq_deliver() {
    if (g_delivering) return;  // the loop below picks up what a handler raised
    g_delivering = true;
    while (g_if) {
        const int top = top_in_service();
        int line = -1;
        for (int l = 0; l < top; ++l) {
            const uint8_t bit = uint8_t(1u << l);
            if ((g_irr & bit) && !(g_imr & bit)) {
                line = l;
                break;
            }
        }
        if (line < 0) break;
        const uint8_t bit = uint8_t(1u << line);
        g_irr &= uint8_t(~bit);
        g_isr |= bit;
        const PcIsr handler = g_vectors[8 + line];
        g_if = false;  // the interrupt gate clears IF; iret restores it
        if (handler) {
            // A handler may enable interrupts; nested deliveries then happen
            // at its own safe points.
            g_delivering = false;
            handler();
            g_delivering = true;
        } else {
            g_isr &= uint8_t(~bit);  // nobody to acknowledge it
        }
        g_if = true;
    }
    g_delivering = false;
}

uint8_t pc_pic_in(uint16_t port) {
    if (port == 0x21) return g_imr;
    return g_read_isr ? g_isr : g_irr;
}

void pc_pic_out(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        g_imr = value;
        return;
    }
    if (value == 0x20) {  // non-specific end of interrupt
        const int top = top_in_service();
        if (top < 8) g_isr &= uint8_t(~(1u << top));
    } else if ((value & 0xE0) == 0x60) {  // specific end of interrupt
        g_isr &= uint8_t(~(1u << (value & 7)));
    } else if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) g_read_isr = (value & 0x01) != 0;
    }
}
