// The machine's clock and event scheduler.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "pc/core.h"

namespace {

// Keeps the machine's time in ticks of PC_PIT_HZ and runs the events queued against it. Headless,
// time moves only by what callers charge or wait for, and advance_headless stops at each event on
// the way; with a window, time follows the host's monotonic clock and pc_safe_point catches up
// with it. Both ways run due events first and deliver interrupts after them. Counting
// pc_clock_charge calls lets the poll functions recognise a busy wait, which a headless run then
// skips over.
struct Event {
    int64_t when;
    uint64_t seq;  // keeps events of one time in scheduling order
    uint32_t id;
    PcEventProc proc;
    void* ctx;
};

std::vector<Event> g_events;  // sorted by (when, seq)
int64_t g_now;
bool g_realtime;
int64_t g_limit = PC_TIME_NEVER;
double g_limit_seconds;
uint64_t g_seq;
uint32_t g_next_id;
// True while run_due_events is calling handlers; it keeps a handler's own platform calls from
// starting a nested run.
bool g_in_events;
int64_t g_host_start_ns;
int64_t g_last_window_poll_ns;

// Busy-wait detection.
uint64_t g_entry_serial;
uintptr_t g_poll_source;
uint32_t g_poll_value;
// g_entry_serial as it stood at the last poll.
uint64_t g_poll_serial;

int64_t host_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t host_ticks() {
    const int64_t ns = host_ns() - g_host_start_ns;
    // The product of nanoseconds and tick rate outgrows 64 bits in a long run, hence the 128-bit
    // step.
    return int64_t((__int128)ns * PC_PIT_HZ / 1000000000);
}

// Set when the limit is the budget left after the input script ran out.
bool g_limit_is_budget;

void time_limit_reached() {
    // Cleared first, so time that passes during the exit cannot reach the limit again.
    g_limit = PC_TIME_NEVER;
    if (pc_exiting()) return;
    if (g_limit_is_budget)
        std::fprintf(stderr, "QZPC: input script used up %g virtual seconds ago; ending the run\n",
                     PC_SCRIPT_BUDGET_SECONDS);
    else
        std::fprintf(stderr, "QZPC: time limit of %g virtual seconds reached\n", g_limit_seconds);
    pc_exit(3);
}

void set_now(int64_t t) {
    // Time never runs backwards: an earlier t, such as that of an overdue event, leaves g_now
    // alone.
    if (t > g_now) g_now = t;
    if (g_now >= g_limit) time_limit_reached();
}

void run_due_events() {
    if (g_in_events) return;
    g_in_events = true;
    while (!g_events.empty() && g_events.front().when <= g_now) {
        // Copied and erased before the call, because the handler may schedule or cancel events and
        // so move the vector's elements.
        const Event ev = g_events.front();
        g_events.erase(g_events.begin());
        ev.proc(ev.ctx);
    }
    g_in_events = false;
}

void refresh_realtime() {
    if (g_realtime) set_now(host_ticks());
}

void poll_window(bool force) {
    if (!g_realtime) return;
    const int64_t ns = host_ns();
    // Polls at most once every 2 ms unless forced, as safe points can come far more often.
    if (force || ns - g_last_window_poll_ns >= 2000000) {
        g_last_window_poll_ns = ns;
        pc_window_poll_now();
    }
}

void advance_headless(int64_t t) {
    if (g_in_events) {  // an event's own platform calls only take time
        set_now(t);
        return;
    }
    // Handlers see their own time, not the target: from 100 to 200 with events at 120 and 150,
    // they run with g_now at 120 and 150. An event that a handler adds before t is picked up too.
    while (!g_events.empty() && g_events.front().when <= t) {
        set_now(g_events.front().when);
        run_due_events();
        pc_irq_deliver();
    }
    set_now(t);
    run_due_events();
    pc_irq_deliver();
}

}  // namespace

void pc_clock_reset(bool realtime, double time_limit_seconds) {
    g_events.clear();
    g_now = 0;
    g_realtime = realtime;
    g_seq = 0;
    g_next_id = 0;
    g_in_events = false;
    g_host_start_ns = host_ns();
    g_last_window_poll_ns = g_host_start_ns;
    g_limit_seconds = time_limit_seconds;
    g_limit_is_budget = false;
    // A tiny positive limit may round to 0 ticks; at least 1 keeps the limit from being reached at
    // time 0.
    g_limit = time_limit_seconds > 0 ? std::max<int64_t>(1, pc_ticks_from_seconds(time_limit_seconds))
                                     : PC_TIME_NEVER;
    g_entry_serial = 0;
    g_poll_source = 0;
    g_poll_value = 0;
    g_poll_serial = 0;
}

void pc_clock_start_script_budget() {
    if (g_realtime) return;  // a live window is ended by its user
    const int64_t end = g_now + pc_ticks_from_seconds(PC_SCRIPT_BUDGET_SECONDS);
    // The budget can only shorten the run; an earlier time limit stays, with its own message.
    if (end < g_limit) {
        g_limit = end;
        g_limit_is_budget = true;
    }
}

int64_t pc_clock_now() {
    refresh_realtime();
    return g_now;
}

bool pc_clock_realtime() { return g_realtime; }

int64_t pc_ticks_from_seconds(double seconds) {
    // Written so that NaN gives 0, like zero and negative values.
    if (!(seconds > 0)) return 0;
    const double t = seconds * double(PC_PIT_HZ);
    if (t >= 9.0e18) return PC_TIME_NEVER;
    return int64_t(std::llround(t));
}

void pc_safe_point() {
    // The order matters: new time makes events due, and interrupts raised by those events are
    // delivered in the same pass.
    refresh_realtime();
    run_due_events();
    pc_irq_deliver();
    poll_window(false);
}

void pc_clock_charge(int64_t ticks) {
    ++g_entry_serial;
    // In real time the charge is ignored, since the host's clock already counts the time spent.
    if (g_realtime) {
        pc_safe_point();
        return;
    }
    advance_headless(g_now + ticks);
}

void pc_clock_wait_until(int64_t t) {
    if (!g_realtime) {
        advance_headless(t);
        return;
    }
    for (;;) {
        pc_safe_point();
        if (g_now >= t) break;
        // Sleeps towards t or the next event, whichever is sooner, but at most 1 ms at a time so
        // the window stays responsive. An overdue event gives a negative span, clamped to no
        // sleep.
        int64_t until = std::min(t, pc_clock_next_event());
        int64_t ns = int64_t((__int128)(until - g_now) * 1000000000 / PC_PIT_HZ);
        ns = std::clamp<int64_t>(ns, 0, 1000000);
        if (ns > 0) {
            timespec ts{0, long(ns)};
            nanosleep(&ts, nullptr);
        }
        poll_window(true);
    }
}

int64_t pc_clock_next_event() { return g_events.empty() ? PC_TIME_NEVER : g_events.front().when; }

uint32_t pc_event_schedule(int64_t when, PcEventProc proc, void* ctx) {
    // Skips 0 when the counter wraps, because pc_event_cancel takes 0 as no event.
    if (++g_next_id == 0) g_next_id = 1;
    Event ev{when, g_seq++, g_next_id, proc, ctx};
    auto at = std::upper_bound(g_events.begin(), g_events.end(), ev, [](const Event& a, const Event& b) {
        return a.when < b.when || (a.when == b.when && a.seq < b.seq);
    });
    g_events.insert(at, ev);
    return ev.id;
}

void pc_event_cancel(uint32_t id) {
    if (id == 0) return;
    // An event leaves the queue before its handler runs, so cancelling one that has run finds
    // nothing and does nothing.
    auto it = std::find_if(g_events.begin(), g_events.end(), [id](const Event& e) { return e.id == id; });
    if (it != g_events.end()) g_events.erase(it);
}

bool pc_poll_repeated(uintptr_t source, uint32_t value) {
    // True only if exactly one charge came since the last poll and both source and value are the
    // same: with 41 stored, the serial must now be 42. Any other charged call in between breaks
    // the match.
    const bool repeated = g_poll_source == source && g_poll_value == value && g_poll_serial + 1 == g_entry_serial;
    g_poll_source = source;
    g_poll_value = value;
    g_poll_serial = g_entry_serial;
    return repeated;
}

bool pc_poll_idle(uintptr_t source, uint32_t value) {
    if (!pc_poll_repeated(source, value)) return false;
    if (!g_realtime) {
        const int64_t now = g_now;
        // Jumps to the next event, but by no more than one frame when that event is far off or the
        // queue is empty.
        pc_clock_wait_until(std::min(pc_clock_next_event(), now + PC_FRAME_TICKS));
    }
    // The jump's own interrupts are platform entries; the poll still counts as the last.
    g_poll_serial = g_entry_serial;
    return true;
}

int64_t pc_host_ticks() { return pc_clock_now(); }
double pc_host_seconds() { return double(pc_clock_now()) / double(PC_PIT_HZ); }
void pc_host_advance(int64_t ticks) { pc_clock_wait_until(pc_clock_now() + ticks); }

void pc_delay(unsigned ms) {
    pc_clock_charge(PC_COST_CALL);
    pc_clock_wait_until(pc_clock_now() + int64_t(ms) * PC_PIT_HZ / 1000);
}
