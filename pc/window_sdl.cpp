// The live window (SDL2): the visible picture stretched to 4:3 with
// nearest-neighbour sampling, as a VGA monitor shows every mode; host keys
// become set-1 scan codes for the keyboard controller; relative mouse
// motion and buttons go to the mouse driver while the window has the focus.
// Closing the window ends the program through its exit list.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pc/core.h"
#include "pc/video.h"

namespace {

// Null while the front end is closed: poll, present and close all return at once then. window_open
// creates the window and renderer, upload_picture creates the texture, and window_close destroys
// all three.
SDL_Window* g_window;
SDL_Renderer* g_renderer;
SDL_Texture* g_texture;
// Size the texture was created with; a picture of another size makes upload_picture replace the
// texture.
int g_texture_w, g_texture_h;
// Scratch picture for the next capture. window_present swaps it with g_shown after a successful
// upload, so no pixels are copied between the two.
PcPicture g_picture;
PcPicture g_shown;  // what the window shows now
bool g_have_picture;
// Set while window_poll drains the event queue; a nested poll returns at once and leaves the rest
// of the queue to the outer loop.
bool g_polling;
bool g_closing;
bool g_captured;
int64_t g_last_period;  // frame period (of the 70 Hz card) of the last picture shown

// QZPC_WINDOW_CAPTURE: the last presented window contents go to this PNG
// at teardown (to compare the window with a headless snapshot).
std::string g_capture_path;
PcPicture g_capture;

// A code of 0 marks a host key without a counterpart, which handle_key drops.
struct ScanCode {
    uint8_t code;
    // Tells apart keys that share a make code: Return and keypad Enter are both 0x1C, and only the
    // second is extended.
    bool extended;
};

// Host key to set-1 make code (0: not a key of the PC keyboard).
ScanCode scan_code_of(SDL_Scancode key) {
    // SDL numbers the letters alphabetically, while set-1 codes follow the rows of the keyboard,
    // so the letters need a table and no offset will do.
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {letters[key - SDL_SCANCODE_A], false};
    }
    // SDL places 0 after 9, so this range covers ten keys in keyboard order: 1 gives 0x02 and 0
    // gives 0x02 + 9 = 0x0B. F1 to F10 below run from 0x3B to 0x44 the same way; F11 and F12 do
    // not continue that run and are in the switch.
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) return {uint8_t(0x02 + (key - SDL_SCANCODE_1)), false};
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) return {uint8_t(0x3B + (key - SDL_SCANCODE_F1)), false};
    switch (key) {
    case SDL_SCANCODE_ESCAPE: return {0x01, false};
    case SDL_SCANCODE_MINUS: return {0x0C, false};
    case SDL_SCANCODE_EQUALS: return {0x0D, false};
    case SDL_SCANCODE_BACKSPACE: return {0x0E, false};
    case SDL_SCANCODE_TAB: return {0x0F, false};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B, false};
    case SDL_SCANCODE_RETURN: return {0x1C, false};
    case SDL_SCANCODE_LCTRL: return {0x1D, false};
    case SDL_SCANCODE_SEMICOLON: return {0x27, false};
    case SDL_SCANCODE_APOSTROPHE: return {0x28, false};
    case SDL_SCANCODE_GRAVE: return {0x29, false};
    case SDL_SCANCODE_LSHIFT: return {0x2A, false};
    case SDL_SCANCODE_BACKSLASH: return {0x2B, false};
    case SDL_SCANCODE_COMMA: return {0x33, false};
    case SDL_SCANCODE_PERIOD: return {0x34, false};
    case SDL_SCANCODE_SLASH: return {0x35, false};
    case SDL_SCANCODE_RSHIFT: return {0x36, false};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37, false};
    case SDL_SCANCODE_LALT: return {0x38, false};
    case SDL_SCANCODE_SPACE: return {0x39, false};
    case SDL_SCANCODE_CAPSLOCK: return {0x3A, false};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45, false};
    case SDL_SCANCODE_SCROLLLOCK: return {0x46, false};
    case SDL_SCANCODE_KP_7: return {0x47, false};
    case SDL_SCANCODE_KP_8: return {0x48, false};
    case SDL_SCANCODE_KP_9: return {0x49, false};
    case SDL_SCANCODE_KP_MINUS: return {0x4A, false};
    case SDL_SCANCODE_KP_4: return {0x4B, false};
    case SDL_SCANCODE_KP_5: return {0x4C, false};
    case SDL_SCANCODE_KP_6: return {0x4D, false};
    case SDL_SCANCODE_KP_PLUS: return {0x4E, false};
    case SDL_SCANCODE_KP_1: return {0x4F, false};
    case SDL_SCANCODE_KP_2: return {0x50, false};
    case SDL_SCANCODE_KP_3: return {0x51, false};
    case SDL_SCANCODE_KP_0: return {0x52, false};
    case SDL_SCANCODE_KP_PERIOD: return {0x53, false};
    case SDL_SCANCODE_F11: return {0x57, false};
    case SDL_SCANCODE_F12: return {0x58, false};
    case SDL_SCANCODE_KP_ENTER: return {0x1C, true};
    case SDL_SCANCODE_RCTRL: return {0x1D, true};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
    case SDL_SCANCODE_RALT: return {0x38, true};
    case SDL_SCANCODE_HOME: return {0x47, true};
    case SDL_SCANCODE_UP: return {0x48, true};
    case SDL_SCANCODE_PAGEUP: return {0x49, true};
    case SDL_SCANCODE_LEFT: return {0x4B, true};
    case SDL_SCANCODE_RIGHT: return {0x4D, true};
    case SDL_SCANCODE_END: return {0x4F, true};
    case SDL_SCANCODE_DOWN: return {0x50, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
    case SDL_SCANCODE_INSERT: return {0x52, true};
    case SDL_SCANCODE_DELETE: return {0x53, true};
    default: return {0, false};
    }
}

// When SDL refuses relative mode, g_captured stays false, so a later motion, click or focus event
// tries again. A release clears the flag whatever SDL answers.
void set_captured(bool on) {
    if (on == g_captured) return;
    // Relative motion with a hidden pointer while captured, so steering
    // never runs into the edge of the host screen.
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0 && on) return;
    g_captured = on;
}

// The 4:3 area of the window the picture fills.
SDL_Rect picture_rect() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(g_renderer, &w, &h);
    SDL_Rect r{0, 0, w, h};
    // Compares w/h with 4/3 by cross-multiplying, in 64 bits so the products cannot overflow. A
    // 1920 x 1080 window gives 5760 > 4320, so the picture is 1440 wide with 240 pixels left free
    // on each side; a 960 x 1000 window takes the other branch and gets 720 rows starting at y =
    // 140.
    if (int64_t(w) * 3 > int64_t(h) * 4) {
        r.w = int(int64_t(h) * 4 / 3);
        r.x = (w - r.w) / 2;
    } else {
        r.h = int(int64_t(w) * 3 / 4);
        r.y = (h - r.h) / 2;
    }
    return r;
}

void draw() {
    // Clearing the whole target to black gives the bars beside the picture, and a black window
    // before the first picture arrives.
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);
    if (g_have_picture && g_texture) {
        const SDL_Rect dst = picture_rect();
        SDL_RenderCopy(g_renderer, g_texture, nullptr, &dst);
    }
    // The pixels must be read before SDL_RenderPresent, since the back buffer's contents are
    // undefined after it. Each draw overwrites the capture, so the last one is left for
    // window_close; a failed read sets its size to 0, which window_close takes as nothing to
    // write.
    if (!g_capture_path.empty()) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(g_renderer, &w, &h);
        g_capture.width = w;
        g_capture.height = h;
        g_capture.indexed = false;
        g_capture.pixels.assign(size_t(w) * size_t(h) * 3, 0);
        if (SDL_RenderReadPixels(g_renderer, nullptr, SDL_PIXELFORMAT_RGB24, g_capture.pixels.data(), w * 3) != 0)
            g_capture.width = g_capture.height = 0;
    }
    SDL_RenderPresent(g_renderer);
}

// The palette counts only for indexed pictures, where a palette change alone makes the picture
// new. The pixel aspect is left out because the window stretches every picture to 4:3 anyway.
bool same_picture(const PcPicture& a, const PcPicture& b) {
    return a.width == b.width && a.height == b.height && a.indexed == b.indexed && a.pixels == b.pixels &&
           (!a.indexed || std::memcmp(a.palette, b.palette, sizeof a.palette) == 0);
}

bool upload_picture() {
    const PcPicture& p = g_picture;
    if (p.width <= 0 || p.height <= 0) return false;
    // The texture is kept from picture to picture and replaced only when the size changes. The
    // scale mode belongs to the texture, so it is set again on each new one.
    if (!g_texture || g_texture_w != p.width || g_texture_h != p.height) {
        if (g_texture) SDL_DestroyTexture(g_texture);
        g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, p.width,
                                      p.height);
        if (!g_texture) return false;
        SDL_SetTextureScaleMode(g_texture, SDL_ScaleModeNearest);
        g_texture_w = p.width;
        g_texture_h = p.height;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, &pixels, &pitch) != 0) return false;
    // Palette entries packed as XRGB8888, red in bits 16 to 23: 255, 128, 0 becomes 0xFF8000.
    // Indexed pixels then need one lookup each.
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i)
        colour[i] = uint32_t(p.palette[i * 3]) << 16 | uint32_t(p.palette[i * 3 + 1]) << 8 | p.palette[i * 3 + 2];
    const uint8_t* src = p.pixels.data();
    for (int y = 0; y < p.height; ++y) {
        // The pitch is in bytes and may exceed width * 4, so each row is found from the byte
        // address. The source rows follow one another without gaps, so src just runs on.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch));
        if (p.indexed) {
            for (int x = 0; x < p.width; ++x) row[x] = colour[*src++];
        } else {
            for (int x = 0; x < p.width; ++x, src += 3)
                row[x] = uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
        }
    }
    SDL_UnlockTexture(g_texture);
    return true;
}

// On failure, whatever was already created is undone in reverse order and false is returned, with
// g_window null. On success the state is reset, so nothing of an earlier window's picture or
// capture remains.
bool window_open() {
    // The hints come before the SDL calls that read them. Without the second, SDL may turn an
    // interrupt signal into a quit event instead of leaving it to the process.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    g_window = SDL_CreateWindow("Quazel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                SDL_WINDOW_RESIZABLE);
    if (!g_window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_ACCELERATED);
    if (!g_renderer) g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_SOFTWARE);
    if (!g_renderer) {
        SDL_DestroyWindow(g_window);
        g_window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    const char* capture = std::getenv("QZPC_WINDOW_CAPTURE");
    g_capture_path = capture ? capture : "";
    g_capture = PcPicture{};
    g_texture = nullptr;
    g_texture_w = g_texture_h = 0;
    g_have_picture = false;
    g_shown = PcPicture{};
    g_polling = false;
    g_closing = false;
    g_captured = false;
    g_last_period = 0;
    draw();
    // The window may already have the focus here. This has to follow the reset of g_captured,
    // because set_captured does nothing when the flag already matches.
    if (SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS) set_captured(true);
    return true;
}

void handle_key(const SDL_KeyboardEvent& key, bool down) {
    const ScanCode sc = scan_code_of(key.keysym.scancode);
    if (!sc.code) return;
    // Held keys repeat their make code, as the keyboard's typematic does.
    pc_input_key(sc.code, sc.extended, down);
}

bool has_focus() { return (SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS) != 0; }

// While the mouse is not captured, a press tries to capture it and is passed on only if the window
// already had the focus; a release is dropped. The focus is read before the capture is attempted.
void handle_button(const SDL_MouseButtonEvent& b, bool down) {
    if (!g_captured) {
        // A click into an unfocused window only takes the mouse.
        const bool focused = has_focus();
        if (down) set_captured(true);
        if (!focused || !g_captured) return;
    }
    int button = -1;
    if (b.button == SDL_BUTTON_LEFT) button = 0;
    else if (b.button == SDL_BUTTON_RIGHT) button = 1;
    else if (b.button == SDL_BUTTON_MIDDLE) button = 2;
    if (button >= 0) pc_input_mouse_button(button, down);
}

void close_requested() {
    // Set before pc_exit so that any poll made while the program is ending returns at once.
    g_closing = true;
    pc_exit(0);
}

void window_present(uint32_t);

void window_poll() {
    // The refresh below skips one full period: with the last picture in period 10, nothing happens
    // in period 11 and period 12 presents again.
    if (!g_window || g_polling || g_closing) return;
    // A program that lets a whole frame pass without showing one still gets
    // its picture refreshed, at the card's retrace.
    if (pc_clock_now() / PC_FRAME_TICKS > g_last_period + 1) window_present(0);
    g_polling = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: close_requested(); break;
        case SDL_KEYDOWN: handle_key(e.key, true); break;
        case SDL_KEYUP: handle_key(e.key, false); break;
        case SDL_MOUSEMOTION:
            // The focus event may come after the first motion.
            if (!g_captured && has_focus()) set_captured(true);
            if (!g_captured) break;
            if (e.motion.xrel || e.motion.yrel) pc_input_mouse_move(e.motion.xrel, e.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN: handle_button(e.button, true); break;
        case SDL_MOUSEBUTTONUP: handle_button(e.button, false); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: set_captured(true); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: set_captured(false); break;
            case SDL_WINDOWEVENT_CLOSE: close_requested(); break;
            // Only the window's area changed, so the existing texture is drawn again without a new
            // capture.
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: draw(); break;
            default: break;
            }
            break;
        default: break;
        }
    }
    g_polling = false;
}

void window_present(uint32_t) {
    if (!g_window) return;
    // Recorded before the capture, so a failed or unchanged picture also counts as this period's
    // attempt and window_poll does not try again on every call.
    g_last_period = pc_clock_now() / PC_FRAME_TICKS;
    if (!pc_picture_capture(&g_picture)) return;
    // An unchanged picture costs nothing to show again.
    if (g_have_picture && same_picture(g_picture, g_shown)) return;
    if (!upload_picture()) return;
    g_have_picture = true;
    // Swapped only after the upload succeeded, so g_shown matches the texture. After a failure the
    // next picture is compared with the older one and uploaded again.
    std::swap(g_shown, g_picture);
    draw();
}

// The mouse is released while the window still exists, then the texture, renderer and window go in
// that order, since each depends on the next. The cleared pointers make a second call do nothing.
void window_close() {
    if (!g_window) return;
    set_captured(false);
    if (!g_capture_path.empty() && g_capture.width > 0) pc_png_write(g_capture_path.c_str(), g_capture);
    if (g_texture) SDL_DestroyTexture(g_texture);
    SDL_DestroyRenderer(g_renderer);
    SDL_DestroyWindow(g_window);
    g_texture = nullptr;
    g_renderer = nullptr;
    g_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const PcWindowFrontEnd k_window = {window_open, window_poll, window_present, window_close};

// The comma expression registers the table during static initialization, so linking this file in
// is enough to offer the window.
[[maybe_unused]] const bool k_window_registered = (pc_window_register(&k_window), true);

}  // namespace
