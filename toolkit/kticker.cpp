// The INT 8 timer: PIT channel 0 reprogrammed, one user procedure per tick,
// the previous handler fed at the BIOS rate on average.
#include "toolkit/kticker.h"

#include "pc/pc.h"
#include "toolkit/kexit.h"
#include "toolkit/kretrace.h"

namespace {

// Calls one user procedure from the timer interrupt at a chosen rate and passes ticks on to the
// previous handler at the BIOS rate. kbx_install_timer must run first, since the other controls
// return at once without it. kbx_set_timer_rate programs channel 0 and sets the step that
// kbx_timer_interrupt adds to an accumulator; each time this reaches 65536 the previous handler
// gets a call. A count of 0 ties the ticks to the retrace, using a frame length measured with
// channel 2.
constexpr uint16_t KBX_PORT_PIC_COMMAND = 0x20;
constexpr uint8_t KBX_PIC_EOI = 0x20;
constexpr uint16_t KBX_PORT_PIT_CHANNEL0 = 0x40;
constexpr uint16_t KBX_PORT_PIT_CHANNEL2 = 0x42;
constexpr uint16_t KBX_PORT_PIT_CONTROL = 0x43;
constexpr uint16_t KBX_PORT_SYSTEM_CONTROL = 0x61;
// Channel 0, low then high byte, mode 3 (square wave) / mode 0 (one shot).
constexpr uint8_t KBX_PIT_CH0_PERIODIC = 0x36;
constexpr uint8_t KBX_PIT_CH0_ONE_SHOT = 0x30;
// Channel 2, low then high byte, mode 2 (rate generator) / mode 0 (stops it).
constexpr uint8_t KBX_PIT_CH2_RATE = 0xB4;
constexpr uint8_t KBX_PIT_CH2_STOP = 0xB0;
constexpr int KBX_MEASURE_TRIES = 16;
constexpr int32_t KBX_MEASURE_AGREEMENT = 64;

bool kbx_timer_installed;
// Outlives a removal, so installing again does not register the exit procedure twice.
bool kbx_timer_exit_registered;
PcIsr kbx_saved_timer_vector;
KbxTimerProc volatile kbx_timer_proc = kbx_timer_idle;
volatile int32_t kbx_timer_count = KBX_TIMER_BIOS_COUNT;
volatile int32_t kbx_timer_retrace_mode;
// PIT ticks that pass per interrupt: the count, or in retrace mode the whole
// measured frame, so the BIOS clock keeps its rate.
volatile int32_t kbx_timer_step = KBX_TIMER_BIOS_COUNT;
// PIT ticks not yet passed on to the previous handler.
volatile int32_t kbx_timer_accumulator;
volatile int32_t kbx_timer_busy;

int32_t kbx_clamp_count(int32_t count) {
    if (count < 1) return 1;
    if (count > KBX_TIMER_BIOS_COUNT) return KBX_TIMER_BIOS_COUNT;
    return count;
}

// The control word selected low byte first, so the order matters: 16021 (0x3E95) goes out as 0x95,
// 0x3E. A count of 65536 goes out as two zero bytes, which the PIT takes as 65536.
void kbx_write_channel0(int32_t count) {
    pc_outp(KBX_PORT_PIT_CHANNEL0, static_cast<uint8_t>(count & 0xFF));
    pc_outp(KBX_PORT_PIT_CHANNEL0, static_cast<uint8_t>((count >> 8) & 0xFF));
}

// Until this is sent, the interrupt controller holds back further timer interrupts.
void kbx_send_eoi() { pc_outp(KBX_PORT_PIC_COMMAND, KBX_PIC_EOI); }

}  // namespace

void kbx_timer_idle() {}

// The old vector is saved before it is replaced, and the flag is set before kbx_set_timer_rate,
// which would otherwise do nothing.
void kbx_install_timer() {
    if (kbx_timer_installed) return;
    kbx_timer_proc = kbx_timer_idle;
    kbx_saved_timer_vector = pc_get_vector(8);
    kbx_timer_installed = true;
    pc_set_vector(8, kbx_timer_interrupt);
    kbx_set_timer_rate(KBX_TIMER_BIOS_COUNT);
    // The flag is set only on success, so a later install tries the registration again.
    if (!kbx_timer_exit_registered && kbx_add_exit_procedure(kbx_remove_timer) == 0)
        kbx_timer_exit_registered = true;
}

void kbx_remove_timer() {
    if (!kbx_timer_installed) return;
    // Must come while the timer still counts as installed, or the BIOS rate would not be restored.
    kbx_set_timer_rate(KBX_TIMER_BIOS_COUNT);
    pc_set_vector(8, kbx_saved_timer_vector);
    kbx_saved_timer_vector = nullptr;
    kbx_timer_installed = false;
}

void kbx_set_timer_rate(int32_t count) {
    if (!kbx_timer_installed) return;
    if (count == 0) {
        int32_t frame = kbx_measure_frame_ticks();
        // The tick is due a little before the retrace: a frame of 17045 gives a count of 16021,
        // while the step stays 17045.
        int32_t programmed = kbx_clamp_count(frame - KBX_RETRACE_LEAD_TICKS);
        kbx_timer_count = programmed;
        kbx_timer_step = kbx_clamp_count(frame);
        kbx_timer_retrace_mode = 1;
        // A one-shot count fires once, and the interrupt handler starts it anew after each
        // retrace.
        pc_outp(KBX_PORT_PIT_CONTROL, KBX_PIT_CH0_ONE_SHOT);
        kbx_write_channel0(programmed);
    } else {
        int32_t programmed = kbx_clamp_count(count);
        kbx_timer_count = programmed;
        kbx_timer_step = programmed;
        kbx_timer_retrace_mode = 0;
        pc_outp(KBX_PORT_PIT_CONTROL, KBX_PIT_CH0_PERIODIC);
        kbx_write_channel0(programmed);
    }
}

void kbx_start_timer(KbxTimerProc proc, int32_t count) {
    if (!kbx_timer_installed) return;
    // The procedure is in place before the rate changes, so the first tick at the new rate already
    // calls it.
    kbx_timer_proc = proc ? proc : kbx_timer_idle;
    kbx_set_timer_rate(count);
}

// The handler stays installed and goes on feeding the previous one, now on each tick.
void kbx_stop_timer() {
    if (!kbx_timer_installed) return;
    kbx_timer_proc = kbx_timer_idle;
    kbx_set_timer_rate(KBX_TIMER_BIOS_COUNT);
}

void kbx_timer_interrupt() {
    if (kbx_timer_busy) {
        // The previous tick is still running: drop this one.
        kbx_send_eoi();
        return;
    }
    kbx_timer_busy = 1;
    if (kbx_timer_retrace_mode) {
        // Restart the one-shot count at the retrace start, so the next tick
        // lands just before the next retrace.
        kbx_timer_wait_retrace();
        pc_outp(KBX_PORT_PIT_CONTROL, KBX_PIT_CH0_ONE_SHOT);
        kbx_write_channel0(kbx_timer_count);
    }
    kbx_timer_proc();
    // The remainder is carried over, which keeps the average exact. With a step of 17045 the
    // fourth tick reaches 68180, the previous handler runs, and 2644 stay behind.
    kbx_timer_accumulator = kbx_timer_accumulator + kbx_timer_step;
    // Read after the user procedure, which may have removed the timer and so cleared the vector;
    // the tick is then only acknowledged.
    PcIsr previous = kbx_saved_timer_vector;
    if (kbx_timer_accumulator >= KBX_TIMER_BIOS_COUNT && previous) {
        kbx_timer_accumulator = kbx_timer_accumulator - KBX_TIMER_BIOS_COUNT;
        previous();  // sends its own end of interrupt
    } else {
        if (kbx_timer_accumulator >= KBX_TIMER_BIOS_COUNT)
            kbx_timer_accumulator = kbx_timer_accumulator - KBX_TIMER_BIOS_COUNT;
        kbx_send_eoi();
    }
    // Cleared last, so a tick arriving during the previous handler is dropped as well.
    kbx_timer_busy = 0;
}

void kbx_timer_wait_retrace() { kbx_wait_retrace(); }

// Bit 0 of the system control port opens the gate of channel 2. The two zero bytes then start it
// counting down from 65536.
void kbx_start_pit_count() {
    pc_outp(KBX_PORT_SYSTEM_CONTROL, static_cast<uint8_t>(pc_inp(KBX_PORT_SYSTEM_CONTROL) | 1));
    pc_outp(KBX_PORT_PIT_CONTROL, KBX_PIT_CH2_RATE);
    pc_outp(KBX_PORT_PIT_CHANNEL2, 0);
    pc_outp(KBX_PORT_PIT_CHANNEL2, 0);
}

// The new control word halts the count so that both bytes belong to one value. With 48491 left,
// 17045 ticks have passed.
int32_t kbx_read_pit_count() {
    pc_outp(KBX_PORT_PIT_CONTROL, KBX_PIT_CH2_STOP);
    int32_t lo = pc_inp(KBX_PORT_PIT_CHANNEL2);
    int32_t hi = pc_inp(KBX_PORT_PIT_CHANNEL2);
    int32_t count = lo | (hi << 8);
    return KBX_TIMER_BIOS_COUNT - count;
}

// Times two separate frames with interrupts off, so that no handler stretches a measurement, and
// accepts the first only if the second agrees. Each attempt ends with pc_enable, whatever the
// state on entry.
int32_t kbx_measure_frame_ticks() {
    for (int attempt = 0; attempt < KBX_MEASURE_TRIES; ++attempt) {
        pc_disable();
        kbx_timer_wait_retrace();
        kbx_start_pit_count();
        kbx_timer_wait_retrace();
        int32_t a = kbx_read_pit_count();
        kbx_timer_wait_retrace();
        kbx_start_pit_count();
        kbx_timer_wait_retrace();
        int32_t b = kbx_read_pit_count();
        pc_enable();
        int32_t diff = a - b;
        if (diff >= -KBX_MEASURE_AGREEMENT && diff <= KBX_MEASURE_AGREEMENT) return a;
    }
    return KBX_FRAME_TICKS_70HZ;
}
