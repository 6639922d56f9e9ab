// Input events: the script's time base, typed text and the sinks that the
// keyboard controller and the mouse driver attach.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/core.h"

namespace {

// Feeds keys, mouse events and typed text to the machine, from a script or from direct calls to
// the same pc_input functions. Timed script events are scheduled on the clock, while frame events
// wait in a sorted list that pc_input_frame() consumes as frames advance. Typed text queues in
// g_typed until the BIOS buffer has room. pc_input_reset() drops the sinks, so devices must attach
// after it.
std::vector<PcScriptEvent> g_events;
std::vector<size_t> g_frame_events;  // indices into g_events, by frame then file order
size_t g_next_frame_event;
int g_time_events_left;
bool g_budget_started;
std::string g_typed;  // typed text not yet in the BIOS buffer
PcKeySink g_key_sink;
PcMouseMoveSink g_move_sink;
PcMouseButtonSink g_button_sink;

// Queued text counts too: the last event may have typed more than the BIOS buffer could take.
bool used_up() {
    return g_time_events_left == 0 && g_next_frame_event >= g_frame_events.size() && g_typed.empty();
}

// Once every event of a script has been delivered, the run has a budget.
void check_used_up() {
    // Without script events no budget starts, and the flag keeps later checks from starting it
    // again.
    if (!g_budget_started && !g_events.empty() && used_up()) {
        g_budget_started = true;
        pc_clock_start_script_budget();
    }
}

void dispatch(const PcScriptEvent& e) {
    switch (e.kind) {
    case PC_EVENT_TYPE: pc_input_type(e.text.data(), e.text.size()); break;
    case PC_EVENT_KEY: pc_input_key(e.scan, e.extended, e.down); break;
    case PC_EVENT_MOUSE_MOVE: pc_input_mouse_move(e.dx, e.dy); break;
    case PC_EVENT_MOUSE_BUTTON: pc_input_mouse_button(e.button, e.down); break;
    }
}

void timed_event(void* ctx) {
    --g_time_events_left;
    // The context is an index into g_events, not a pointer, so the list must stay unchanged while
    // events are pending.
    dispatch(g_events[reinterpret_cast<uintptr_t>(ctx)]);
    check_used_up();
}

}  // namespace

void pc_input_reset() {
    g_events.clear();
    g_frame_events.clear();
    g_next_frame_event = 0;
    g_time_events_left = 0;
    g_budget_started = false;
    g_typed.clear();
    g_key_sink = nullptr;
    g_move_sink = nullptr;
    g_button_sink = nullptr;
}

bool pc_input_start(const std::string& script_path, std::string* error) {
    if (script_path.empty()) return true;
    std::ifstream in(script_path, std::ios::binary);
    if (!in) {
        *error = "cannot read input script " + script_path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!pc_script_parse(text.str(), &g_events, &why)) {
        *error = script_path + ": " + why;
        return false;
    }
    for (size_t i = 0; i < g_events.size(); ++i) {
        if (g_events[i].at_frame) {
            g_frame_events.push_back(i);
        } else {
            ++g_time_events_left;
            pc_event_schedule(g_events[i].ticks, timed_event, reinterpret_cast<void*>(uintptr_t(i)));
        }
    }
    // A stable sort keeps file order within a frame, so a key's down stays before its up: frames
    // 5, 2, 5 give indices 1, 0, 2.
    std::stable_sort(g_frame_events.begin(), g_frame_events.end(),
                     [](size_t a, size_t b) { return g_events[a].frame < g_events[b].frame; });
    // Frame 0 is already current at boot and next_frame() first reports 1, so "@0" events must be
    // delivered here.
    pc_input_frame(0);
    return true;
}

void pc_input_frame(uint32_t frame) {
    // The position moves on before dispatch runs, so no event is delivered twice; "<=" also takes
    // events of frames that were passed over.
    while (g_next_frame_event < g_frame_events.size() && g_events[g_frame_events[g_next_frame_event]].frame <= frame)
        dispatch(g_events[g_frame_events[g_next_frame_event++]]);
    check_used_up();
}

// Frame events are not counted, so this can be false while some still wait.
bool pc_input_scripted() { return g_time_events_left > 0 || !g_typed.empty(); }

// Stops at the first key the buffer refuses and keeps the rest: if 3 of 5 characters fit, the last
// 2 wait for the next call.
void pc_input_refill() {
    size_t n = 0;
    while (n < g_typed.size() && pc_bios_key_push(pc_key_from_ascii(uint8_t(g_typed[n])))) ++n;
    g_typed.erase(0, n);
    check_used_up();
}

void pc_input_type(const char* text, size_t len) {
    // New text goes behind any still waiting, which keeps the typing order.
    g_typed.append(text, len);
    pc_input_refill();
}

void pc_input_attach_keys(PcKeySink sink) { g_key_sink = sink; }

void pc_input_attach_mouse(PcMouseMoveSink move, PcMouseButtonSink button) {
    g_move_sink = move;
    g_button_sink = button;
}

void pc_input_key(uint8_t scan, bool extended, bool down) {
    if (g_key_sink) {
        g_key_sink(scan, extended, down);
        return;
    }
    // No keyboard controller: the BIOS sees the key directly.
    if (extended) pc_bios_keyboard_byte(0xE0);
    // A release is the scan code with bit 7 set: 0x1E down becomes 0x9E up.
    pc_bios_keyboard_byte(down ? scan : uint8_t(scan | 0x80));
}

void pc_input_mouse_move(int dx, int dy) {
    // With no mouse driver attached, the motion is dropped, not queued.
    if (g_move_sink) g_move_sink(dx, dy);
}

void pc_input_mouse_button(int button, bool down) {
    if (g_button_sink) g_button_sink(button, down);
}
