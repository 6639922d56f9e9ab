// The INT 8 timer: one user procedure at a programmed PIT channel-0 rate,
// chaining to the previous handler so the BIOS clock keeps 18.2 Hz.
#pragma once

#include <cstdint>

using KbxTimerProc = void (*)();

// The PIT count of the BIOS rate (about 18.2 Hz).
constexpr int32_t KBX_TIMER_BIOS_COUNT = 65536;
// PIT ticks of one 70 Hz frame, the answer when measuring fails.
constexpr int32_t KBX_FRAME_TICKS_70HZ = 17045;
// How far ahead of the retrace the synchronised timer fires.
constexpr int32_t KBX_RETRACE_LEAD_TICKS = 1024;

// Installing also registers the removal in the exit list; a second install
// is harmless. Every other operation does nothing (and touches no port)
// while the timer is not installed.
void kbx_install_timer();
void kbx_remove_timer();
// A count of 0 synchronises the timer to the vertical retrace; other counts
// are clamped to 1..65536.
void kbx_set_timer_rate(int32_t count);
void kbx_start_timer(KbxTimerProc proc, int32_t count);
void kbx_stop_timer();
void kbx_timer_idle();
void kbx_timer_interrupt();

// The measuring steps: PIT ticks per video frame (17045 when two
// measurements never agree within 64 ticks in 16 tries).
int32_t kbx_measure_frame_ticks();
void kbx_start_pit_count();
int32_t kbx_read_pit_count();
void kbx_timer_wait_retrace();
