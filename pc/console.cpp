// The run-time's console keys (kbhit, getch) over the BIOS key buffer, fed by
// the input script, the window or standard input.
#include <poll.h>
#include <unistd.h>

#include "pc/core.h"

namespace {

bool g_stdin;        // standard input feeds the console
bool g_stdin_ended;
bool g_ended;        // the host said the console has ended
int g_pending_scan;  // second byte of an extended key, or -1
int g_eof_keys;      // keys given since the input ended

// Reads what standard input has ready (all of it when block is set and
// nothing is ready yet) into the typed-text queue.
void pump_stdin(bool block) {
    if (!g_stdin || g_stdin_ended) return;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, block ? -1 : 0) <= 0) return;
    char buf[256];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
        g_stdin_ended = true;
        return;
    }
    for (ssize_t i = 0; i < n; ++i)
        if (buf[i] == '\n') buf[i] = '\r';
    pc_input_type(buf, size_t(n));
}

}  // namespace

void pc_console_reset(bool from_stdin) {
    g_stdin = from_stdin;
    g_stdin_ended = false;
    g_ended = false;
    g_pending_scan = -1;
    g_eof_keys = 0;
}

void pc_host_console_end() { g_ended = true; }

bool pc_console_input_live() {
    if (g_ended) return false;
    if (pc_window_active()) return true;
    if (g_stdin && !g_stdin_ended) return true;
    return pc_input_scripted();
}

int pc_kbhit() {
    pc_clock_charge(PC_COST_CALL);
    pump_stdin(false);
    pc_input_refill();
    uint16_t key;
    if (g_pending_scan >= 0 || pc_bios_key_peek(&key)) return 1;
    // Polling an empty buffer under a script (or with no input left):
    // nothing can change before the next event.
    static const char source = 0;
    if (pc_input_scripted() || !pc_console_input_live()) pc_poll_idle(uintptr_t(&source), 0);
    return 0;
}

int pc_getch() {
    for (;;) {
        pc_clock_charge(PC_COST_CALL);
        if (g_pending_scan >= 0) {
            const int scan = g_pending_scan;
            g_pending_scan = -1;
            return scan;
        }
        pump_stdin(false);
        pc_input_refill();
        uint16_t key;
        if (pc_bios_key_pop(&key)) {
            pc_input_refill();
            const uint8_t ascii = uint8_t(key), scan = uint8_t(key >> 8);
            if (ascii == 0 || ascii == 0xE0) {
                g_pending_scan = scan;
                return 0;
            }
            return ascii;
        }
        if (!pc_console_input_live()) return g_eof_keys++ == 0 ? '\r' : 0x1B;
        if (pc_window_active()) {
            pc_clock_wait_until(pc_clock_now() + PC_PIT_HZ / 1000);
        } else if (g_stdin && !g_stdin_ended) {
            pump_stdin(true);
        } else {
            // Scripted: the next thing that can bring a key is a scheduled event.
            const int64_t next = pc_clock_next_event();
            if (next == PC_TIME_NEVER) return g_eof_keys++ == 0 ? '\r' : 0x1B;
            pc_clock_wait_until(next);
        }
    }
}
