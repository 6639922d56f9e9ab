// Shown frames, the pictures behind them and the headless snapshots.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/core.h"

namespace {

// Turns two signals, a retrace the program has watched and a page it has shown, into numbered
// frames for the window, the input script and the PNG snapshots. Both pass through show(), which
// decides whether a new number is due. The held picture is written only when its frame ends, so
// later drawing under the same number can still replace it. pc_frames_reset() clears the picture
// sources and must run before any are attached; at exit, pc_frames_exit() keeps what is on screen
// and pc_frames_teardown() writes the final frame.
PcPictureSource g_sources[PC_PICTURE_SLOTS];
uint32_t g_frame;
bool g_have_show;
int64_t g_show_period;
bool g_show_was_page;
bool g_in_show;

std::string g_shots;  // "" = no snapshots
PcShotMode g_shot_mode;
std::vector<uint32_t> g_shot_list;  // sorted
PcPicture g_picture;                // the current frame's picture
bool g_have_picture;

bool selected(uint32_t frame) {
    switch (g_shot_mode) {
    case PC_SHOTS_ALL: return true;
    case PC_SHOTS_LIST: return std::binary_search(g_shot_list.begin(), g_shot_list.end(), frame);
    case PC_SHOTS_LAST: return false;  // written at teardown
    }
    return false;
}

void write_shot(uint32_t frame) {
    if (!g_have_picture) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
    const std::string path = g_shots + name;
    if (!pc_png_write(path.c_str(), g_picture)) std::fprintf(stderr, "QZPC: cannot write %s\n", path.c_str());
}

void capture() {
    if (g_shots.empty()) return;
    // A failed capture clears the flag, so the frame gets no file instead of an older picture
    // under its number.
    g_have_picture = pc_picture_capture(&g_picture);
}

// The write comes first because g_picture still belongs to the old number. Script events for the
// new frame then run before its picture is captured.
void next_frame() {
    if (!g_shots.empty() && selected(g_frame)) write_shot(g_frame);
    ++g_frame;
    pc_input_frame(g_frame);
}

// Waiting runs events and interrupt handlers, which may show something themselves; g_in_show turns
// such nested calls away.
void show(bool page) {
    if (pc_exiting() || g_in_show) return;
    // A live machine's time runs on its own: a frame loop that only draws
    // into memory and shows pages must still take its interrupts (keys,
    // timer, mouse) and let the window read the host's events.
    if (pc_clock_realtime()) {
        pc_safe_point();
        // A handler run at the safe point may have started the exit, and then no further frame is
        // counted.
        if (pc_exiting()) return;
    }
    g_in_show = true;
    // The period numbers slots of 17045 ticks: tick 17044 is in period 0, tick 17045 in period 1.
    int64_t period = pc_clock_now() / PC_FRAME_TICKS;
    bool fresh = true;
    // Headless, pages at ticks 20000 and 21000 both fall in period 1, so the second waits until
    // tick 34090 and counts in period 2. In real time it counts as a new frame without waiting.
    if (g_have_show && period == g_show_period) {
        if (page && g_show_was_page && !pc_clock_realtime()) {
            // A second page within one frame: it is shown in the next one.
            pc_clock_wait_until((period + 1) * PC_FRAME_TICKS);
            period = pc_clock_now() / PC_FRAME_TICKS;
        } else if (!(page && g_show_was_page)) {
            // A retrace and a page in one period share a number; the capture below just refreshes
            // the held picture.
            fresh = false;  // belongs to the retrace the program just saw
        }
    }
    if (fresh) next_frame();
    g_have_show = true;
    g_show_period = period;
    g_show_was_page = page;
    // This must follow next_frame(), which still needs the previous picture.
    capture();
    pc_window_present(g_frame);
    g_in_show = false;
}

// The BIOS modes: text mode 3 from the text buffer with the ROM font (cells
// of 8 x 16 pixels, each font row shown twice), mode 13h through the DAC.
bool bios_picture(PcPicture* out) {
    const uint8_t mode = pc_bios_video_mode();
    if (mode == 0x13) {
        pc_picture_indexed(out, pc_video_memory(), 320, 200, 320, 5, 6);
        return true;
    }
    const uint8_t* text = pc_phys(PC_TEXT_BUFFER, 80 * 25 * 2);
    const uint8_t* font = pc_phys(PC_ROM_FONT, 256 * 8);
    uint8_t pal[768];
    pc_dac_palette_8bit(pal);
    out->width = 640;
    out->height = 400;
    out->indexed = false;
    // Pixels of 5:6 give 640 x 400 the shape 3200:2400, which is 4:3.
    out->aspect_x = 5;
    out->aspect_y = 6;
    out->pixels.assign(size_t(640) * 400 * 3, 0);
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            const uint8_t ch = text[(row * 80 + col) * 2];
            const uint8_t attr = text[(row * 80 + col) * 2 + 1];
            // The low four bits pick the text colour and the high four the background: 0x1F is
            // colour 15 on colour 1. Bit 7 therefore selects a background colour, not blinking.
            const uint8_t* fg = pal + (attr & 15) * 3;
            const uint8_t* bg = pal + (attr >> 4) * 3;
            for (int y = 0; y < 16; ++y) {
                const uint8_t bits = font[ch * 8 + y / 2];
                uint8_t* px = &out->pixels[((size_t(row) * 16 + y) * 640 + col * 8) * 3];
                // The top bit of a font row is its leftmost pixel.
                for (int x = 0; x < 8; ++x, px += 3) std::memcpy(px, (bits & (0x80 >> x)) ? fg : bg, 3);
            }
        }
    }
    return true;
}

// Palettes count only for indexed pictures, since an RGB picture does not fill its palette.
bool same_picture(const PcPicture& a, const PcPicture& b) {
    return a.width == b.width && a.height == b.height && a.indexed == b.indexed && a.pixels == b.pixels &&
           (!a.indexed || std::memcmp(a.palette, b.palette, 768) == 0);
}

}  // namespace

void pc_picture_attach(PcPictureSlot slot, PcPictureSource source) {
    if (slot >= 0 && slot < PC_PICTURE_SLOTS) g_sources[slot] = source;
}

// Higher slots are asked first; a source that returns false passes the request down to the next
// one.
bool pc_picture_capture(PcPicture* out) {
    for (int slot = PC_PICTURE_SLOTS - 1; slot >= 0; --slot)
        if (g_sources[slot] && g_sources[slot](out)) return true;
    return false;
}

void pc_picture_indexed(PcPicture* out, const uint8_t* pixels, int w, int h, uint32_t pitch, int aspect_x,
                        int aspect_y) {
    out->width = w;
    out->height = h;
    out->indexed = true;
    out->aspect_x = aspect_x;
    out->aspect_y = aspect_y;
    out->pixels.resize(size_t(w) * size_t(h));
    // Rows are packed to w bytes whatever the source pitch, which is the layout pc_png_write()
    // expects.
    for (int y = 0; y < h; ++y) std::memcpy(&out->pixels[size_t(y) * w], pixels + size_t(y) * pitch, size_t(w));
    pc_dac_palette_8bit(out->palette);
}

void pc_frames_reset(const PcSettings& settings) {
    std::memset(g_sources, 0, sizeof g_sources);
    g_sources[PC_PICTURE_BIOS] = bios_picture;
    g_frame = 0;
    g_have_show = false;
    g_show_period = 0;
    g_show_was_page = false;
    g_in_show = false;
    // Trailing slashes go because write_shot() adds its own; a lone "/" is kept as the root.
    g_shots = settings.shots;
    while (g_shots.size() > 1 && g_shots.back() == '/') g_shots.pop_back();
    g_shot_mode = settings.shot_mode;
    g_shot_list = settings.shot_frames;
    // selected() uses a binary search, which needs this order.
    std::sort(g_shot_list.begin(), g_shot_list.end());
    g_have_picture = false;
    if (!g_shots.empty()) mkdir(g_shots.c_str(), 0777);
}

// The picture at boot is frame 0's (called once the devices are attached).
void pc_frames_start() { capture(); }

void pc_frame_retrace_seen() { show(false); }
void pc_frame_shown() { show(true); }
uint32_t pc_frame_number() { return g_frame; }

// Runs before the exit hooks, so a picture they change is caught first. If the screen differs from
// the held picture at frame 7, frame 7 is finished and the new picture becomes frame 8; an
// identical one adds no frame.
void pc_frames_exit() {
    if (g_shots.empty()) return;
    PcPicture now;
    if (!pc_picture_capture(&now)) return;
    if (g_have_picture && same_picture(now, g_picture)) return;
    if (g_have_picture) next_frame();
    g_picture = std::move(now);
    g_have_picture = true;
}

// No later frame will push the last picture out, so it is written here. Clearing the flag stops a
// repeated call from writing it again.
void pc_frames_teardown() {
    if (g_shots.empty()) return;
    if (g_shot_mode == PC_SHOTS_LAST || selected(g_frame)) write_shot(g_frame);
    g_have_picture = false;
}

bool pc_png_write(const char* path, const PcPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const size_t row_bytes = size_t(picture.width) * (picture.indexed ? 1 : 3);
    // Rows are read straight from this buffer, so a short one would be read past its end.
    if (picture.pixels.size() < row_bytes * size_t(picture.height)) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in any later png call
    // lands here and the partial file is removed.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        std::remove(path);
        return false;
    }
    png_init_io(png, f);
    // Snapshots are written every frame: speed over size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.indexed) {
        png_color pal[256];
        for (int i = 0; i < 256; ++i)
            pal[i] = png_color{picture.palette[i * 3], picture.palette[i * 3 + 1], picture.palette[i * 3 + 2]};
        png_set_PLTE(png, info, pal, 256);
    }
    if (picture.aspect_x != picture.aspect_y && picture.aspect_x > 0 && picture.aspect_y > 0) {
        // Pixels per unit: a pixel's width : height is aspect_x : aspect_y.
        png_set_pHYs(png, info, png_uint_32(picture.aspect_y), png_uint_32(picture.aspect_x), PNG_RESOLUTION_UNKNOWN);
    }
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&picture.pixels[size_t(y) * row_bytes]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only now.
    const bool ok = std::fclose(f) == 0;
    if (!ok) std::remove(path);
    return ok;
}
