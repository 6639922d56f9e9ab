// The GUI helpers on a bound test device that records every call: boxes,
// buttons, text, the message box, the line editor, the software cursor on
// real blocks, the GUI timer's waits, the start and user paths, and the
// fatal exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "tests/engine/asset_files.h"
#include "tests/engine/log_guard.h"

namespace {

// Calls the GUI helpers and checks what they draw, change and return. The fixture replaces entries
// of qz_device with lambdas that append each call to a shared list, so most drawing is checked as
// a sequence of operations; the cursor tests point the drawing target at real blocks and compare
// pixels. Input is prepared beforehand: a fake cursor procedure plays back mouse states, and keys
// wait in the BIOS keyboard buffer before the helper runs. The list, the pages and the engine's
// globals outlive a test, so the fixture resets them around it.
struct DeviceCall {
    std::string op;
    std::vector<int32_t> args;
    std::string text;
    bool operator==(const DeviceCall& o) const { return op == o.op && args == o.args && text == o.text; }
};
// GoogleTest uses this operator when a comparison fails, so a call is printed as, for example,
// text 22 6 "OK" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const DeviceCall& c)
{
    os << c.op;
    for (int32_t a : c.args)
        os << " " << a;
    return os << (c.text.empty() ? "" : " \"" + c.text + "\"");
}

std::vector<DeviceCall> calls;
// Null unless a test makes the blocks; selecting a page is then only recorded and the drawing
// target stays as it is. TearDown frees them.
KbxBlock* pages[2];  // what select_page(0) and select_page(1) draw into

void record(const char* op, std::vector<int32_t> args, std::string text = {})
{
    calls.push_back({op, std::move(args), std::move(text)});
}

void bind_recording_device()
{
    // The lambdas capture nothing, so whatever they write to has to live outside this function.
    calls.clear();
    // Stores the size in qz_display, so code that reads the display size after a mode set sees the
    // one asked for.
    qz_device.set_mode = [](int32_t w, int32_t h, int32_t r) {
        record("set_mode", {w, h, r});
        qz_display.width = w;
        qz_display.height = h;
        return int32_t(1);
    };
    qz_device.set_clip_window = [](int32_t a, int32_t b, int32_t c, int32_t d) { record("clip", {a, b, c, d}); };
    qz_device.set_colour = [](uint32_t c) { record("colour", {int32_t(c)}); };
    qz_device.fill_rect = [](int32_t a, int32_t b, int32_t c, int32_t d) { record("fill", {a, b, c, d}); };
    qz_device.draw_rect = [](int32_t a, int32_t b, int32_t c, int32_t d) { record("rect", {a, b, c, d}); };
    qz_device.draw_vline = [](int32_t x, int32_t y1, int32_t y2) { record("vline", {x, y1, y2}); };
    qz_device.draw_hline = [](int32_t x1, int32_t x2, int32_t y) { record("hline", {x1, x2, y}); };
    // The font argument is dropped, so a recorded text doesn't tell which font it was drawn with.
    qz_device.draw_text = [](int32_t x, int32_t y, const KbxFont*, const char* t) { record("text", {x, y}, t); };
    // Only pages 0 and 1 with a block behind them change the toolkit's target. This is how the
    // cursor code's drawing reaches real pixels.
    qz_device.select_page = [](int32_t p) {
        record("page", {p});
        if ((p == 0 || p == 1) && pages[p])
            kbx_set_target(pages[p]);
    };
    // Corners are inclusive, hence the + 1: x 259 to 381 makes a block 123 wide. The block has the
    // right size but isn't filled from the screen.
    qz_device.grab_block = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        record("grab", {a, b, c, d});
        return kbx_new_block(int16_t(c - a + 1), int16_t(d - b + 1));
    };
    // The middle arguments are what the 3D board's entry reads: they must
    // be the block's size.
    qz_device.put_block = [](int32_t x, int32_t y, int32_t cols, int32_t rows, KbxBlock* b) {
        // The size is recorded as given and then compared with the block's own, so a put with
        // swapped or stale sizes fails in whatever test makes it.
        record("put", {x, y, cols, rows});
        EXPECT_TRUE(b && cols == b->width && rows == b->height);
    };
}

// Filters by operation and keeps the order, so index 1 means the second call of that kind,
// whatever was drawn between.
std::vector<DeviceCall> calls_named(const char* op)
{
    std::vector<DeviceCall> out;
    for (const DeviceCall& c : calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

class Gui : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc_reset();
        bind_recording_device();
        // Without a GUI font the helpers measure text in the ROM font, 8 x 8 pixels a character.
        // The coordinates expected below rest on that.
        qz_gui_font = nullptr;
        qz_cursor_procs = {};
        // One page is the starting point; the two-page test raises the number itself.
        qz_display.pages = 1;
        qz_display.flip = 0;
        pages[0] = pages[1] = nullptr;
    }
    void TearDown() override
    {
        // Goes first: the target may be one of the pages, and after the free below the toolkit
        // would still point into it.
        kbx_set_target_screen();
        for (KbxBlock*& p : pages) {
            kbx_free_block(p);
            p = nullptr;
        }
        // A test may end with the cursor still shown, leaving saved backgrounds behind. Each
        // pointer is nulled after its free so that the next test doesn't use or free it again.
        for (KbxBlock*& s : qz_cursor_saved) {
            kbx_free_block(s);
            s = nullptr;
        }
        kbx_free_block(qz_cursor_image);
        qz_cursor_image = nullptr;
        qz_cursor_shown = 0;
        qz_device = QzDeviceProcs{};
    }
};

TEST_F(Gui, RaisedBoxOrdersItsCornersAndLightsTopLeft)
{
    // The corners are given bottom right first and must come out sorted. The outline in colour 0
    // lies one pixel outside the box. The colour 4 lines are drawn after the colour 2 ones and so
    // own the two shared corners, (30, 20) and (10, 40).
    qz_draw_raised_box(30, 40, 10, 20);
    std::vector<DeviceCall> want = {
        {"colour", {0}, ""}, {"rect", {9, 19, 31, 41}, ""},  {"colour", {3}, ""}, {"fill", {10, 20, 30, 40}, ""},
        {"colour", {2}, ""}, {"vline", {30, 20, 40}, ""},    {"hline", {10, 30, 40}, ""},
        {"colour", {4}, ""}, {"hline", {10, 30, 20}, ""},    {"vline", {10, 20, 40}, ""},
    };
    EXPECT_EQ(calls, want);
}

TEST_F(Gui, ButtonLabelsAreCentredWithHalvesTowardZero)
{
    // The offset is (x2 - x1 - text width) / 2 with no 1 added to the difference: "OK" gives (60 -
    // 16) / 2 = 22. For "ABC" an added 1 would give (62 - 24) / 2 = 19 instead of 18.
    struct Case {
        int32_t x1, y1, x2, y2;
        const char* label;
        int32_t x, y;
    } cases[] = {
        {0, 0, 60, 20, "OK", 22, 6},        // 16 x 8 in the ROM font
        {100, 50, 161, 71, "ABC", 118, 56}, // (61 - 24) / 2 = 18, (21 - 8) / 2 = 6
        {0, 0, 10, 4, "ABC", -7, -2},       // wider than the box: -14 / 2, -4 / 2
        {5, 5, 45, 25, "50%", 13, 11},      // a '%' is an ordinary character
    };
    for (const Case& c : cases) {
        calls.clear();
        qz_draw_button(c.x1, c.y1, c.x2, c.y2, c.label);
        ASSERT_FALSE(calls.empty());
        // The label has to be the last call, or the button's box would be painted over it.
        EXPECT_EQ(calls.back(), (DeviceCall{"text", {c.x, c.y}, c.label})) << c.label;
    }
}

TEST_F(Gui, PrintTextFormatsAndCutsAt255Characters)
{
    qz_print_text(10, 10, "FPS:%i", 60);
    EXPECT_EQ(calls.back(), (DeviceCall{"text", {10, 10}, "FPS:60"}));
    // The limit applies to the formatted result: the format is two characters long, the text it
    // produces 300.
    std::string longer(300, 'x');
    qz_print_text(0, 0, "%s", longer.c_str());
    EXPECT_EQ(calls.back().text, std::string(255, 'x'));
}

// Fake cursor procedures: the message box loop calls move once a frame;
// each call plays the next scripted mouse state.
struct MouseState {
    int16_t buttons, x, y;
};
// Shared with scripted_move(), which takes no arguments; each case sets the script and the step
// anew.
std::vector<MouseState> mouse_script;
size_t mouse_step;
int shows, hides;

void scripted_move()
{
    // Past the end of the script the last state stays in place, so a script must end on a click
    // that closes the box, or the loop would keep waiting.
    if (mouse_step < mouse_script.size()) {
        const MouseState& m = mouse_script[mouse_step++];
        kbx_mouse.buttons = m.buttons;
        kbx_mouse.x = m.x;
        kbx_mouse.y = m.y;
    }
}

TEST_F(Gui, MessageBoxWaitsForAClickOnAButton)
{
    qz_cursor_procs.move = scripted_move;
    qz_cursor_procs.show = [] { shows++; };
    qz_cursor_procs.hide = [] { hides++; };
    // The narrow box has its buttons at y 215 to 235. The first script's click at y 200 is above
    // them and must not count, though its x lies within both. The second script clicks with the
    // value 2, so the check isn't limited to the value 1.
    struct Case {
        std::vector<MouseState> clicks;
        int32_t result;
        size_t moves;
    } cases[] = {
        // Outside both buttons, then up, then on the right button (x 310..370).
        {{{1, 320, 200}, {0, 320, 200}, {1, 340, 225}}, 1, 3},
        // On the left button (x 270..330), edges included.
        {{{0, 270, 215}, {2, 270, 215}}, 0, 2},
    };
    for (const Case& c : cases) {
        calls.clear();
        mouse_script = c.clicks;
        mouse_step = 0;
        shows = hides = 0;
        EXPECT_EQ(qz_message_box(nullptr, nullptr, nullptr, "Yes", "No"), c.result);
        // The scripted states were all played, so neither the click outside nor the release ended
        // the wait.
        EXPECT_EQ(mouse_step, c.moves);
        EXPECT_EQ(shows, 2);
        EXPECT_EQ(hides, 2);
        // Three null lines: the narrowest box, 120 wide, x 260 to 380.
        ASSERT_FALSE(calls.empty());
        // One pixel larger on each side than the box, because the outline is drawn outside it.
        // Grabbing only the box would leave the outline on the screen afterwards.
        EXPECT_EQ(calls_named("grab").at(0), (DeviceCall{"grab", {259, 149, 381, 251}, ""}));
        EXPECT_EQ(calls_named("rect").at(0), (DeviceCall{"rect", {259, 149, 381, 251}, ""}));
        EXPECT_EQ(calls_named("rect").at(1), (DeviceCall{"rect", {269, 214, 331, 236}, ""}));
        EXPECT_EQ(calls_named("rect").at(2), (DeviceCall{"rect", {309, 214, 371, 236}, ""}));
        // The saved block goes back as the last call, with 381 - 259 + 1 = 123 columns and 251 -
        // 149 + 1 = 103 rows.
        EXPECT_EQ(calls.back(), (DeviceCall{"put", {259, 149, 123, 103}, ""}));
        EXPECT_EQ(calls_named("text").size(), 2u);  // the labels only
    }
    // A wide line widens the box and is centred in it; y 160, 170, 180.
    calls.clear();
    // In the narrow box x 400 would miss the right button, which ends at 370. A result of 1 here
    // means the button moved out with the box's edge.
    mouse_script = {{1, 400, 225}};
    mouse_step = 0;
    std::string wide(20, 'w');  // 160 pixels: half = 90, x 230..410
    EXPECT_EQ(qz_message_box("one", wide.c_str(), "%d", "L", "R"), 1);
    std::vector<DeviceCall> texts = calls_named("text");
    ASSERT_EQ(texts.size(), 5u);
    // Texts 0 and 1 are the button labels, drawn before the lines. Centring puts this line at 230
    // + 78 = 308.
    EXPECT_EQ(texts[2], (DeviceCall{"text", {230 + (180 - 24) / 2, 160}, "one"}));
    EXPECT_EQ(texts[3], (DeviceCall{"text", {230 + (180 - 160) / 2, 170}, wide}));
    // A line is drawn as it stands, not used as a format.
    EXPECT_EQ(texts[4], (DeviceCall{"text", {230 + (180 - 16) / 2, 180}, "%d"}));
}

// ---------------------------------------------------------------------------
// The line editor, fed through the BIOS keyboard buffer.
// ---------------------------------------------------------------------------

constexpr uint16_t kLeft = 75 << 8, kRight = 77 << 8, kHome = 71 << 8, kEnd = 79 << 8, kInsert = 82 << 8,
                   kDelete = 83 << 8;
// A BIOS key word holds the scan code in the high byte and the character in the low byte, so Enter
// is 0x1C0D. The keys above have no character and keep the low byte 0.
constexpr uint16_t kEnter = (28 << 8) | 13, kEsc = (1 << 8) | 27, kBackspace = (14 << 8) | 8;

// The whole script is queued before the editor starts, so it must fit in the buffer. ASSERT_TRUE
// returns from this helper only; the calling test goes on.
void push_keys(const std::vector<uint16_t>& keys)
{
    for (uint16_t k : keys)
        ASSERT_TRUE(pc_bios_key_push(k));
}
uint16_t ch(char c) { return pc_key_from_ascii(uint8_t(c)); }

TEST_F(Gui, LineEditorKeys)
{
    // The editor starts at position 0 in overwrite mode, and Insert switches to inserting. In the
    // first "abcd" case 'X' replaces 'a', Right steps over 'b' and Delete takes 'c', leaving
    // "Xbd".
    struct Case {
        const char* start;
        const char* allowed;
        int32_t maximum;
        std::vector<uint16_t> keys;
        const char* result;
        const char* why;
    } cases[] = {
        {"abc", nullptr, 8, {kBackspace, kEnter}, "abc", "backspace at 0 changes nothing"},
        {"abc", nullptr, 8, {kEnd, kBackspace, ch('x'), kEnter}, "abx", "overwrite extends at the end"},
        {"abc", nullptr, 8, {ch('z'), ch('z'), kEsc}, "abc", "Esc puts the text back"},
        {"", nullptr, 8, {kInsert, ch('1'), ch('2'), ch('3'), ch('4'), ch('5'), ch('6'), ch('7'), ch('8'), ch('9'), kEnter},
         "12345678", "insert stops at the maximum"},
        {"abcd", nullptr, 8, {ch('X'), kRight, kDelete, kEnter}, "Xbd", "overwrite, right, delete"},
        {"abc", nullptr, 8, {kEnd, kLeft, kInsert, ch('Z'), kEnter}, "abZc", "insert before the last"},
        {"abc", nullptr, 8, {kEnd, kHome, kDelete, kEnter}, "bc", "home"},
        {"", "0123456789", 8, {kInsert, ch('a'), ch('5'), kEnter}, "5", "only allowed characters"},
        {"abcd", nullptr, 3, {ch('q'), kEnter}, "abcd", "overwrite needs length <= maximum"},
        {"ab", nullptr, 8, {kDelete, kDelete, kDelete, kRight, kEnter}, "", "delete at the end does nothing"},
    };
    for (const Case& c : cases) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", c.start);
        calls.clear();
        KbxClipRect before = kbx_clip;
        push_keys(c.keys);
        pc_bios_key_push(ch('!'));  // still waiting at the end: dropped
        qz_edit_text_line(100, 100, 200, 110, text, c.allowed, c.maximum);
        EXPECT_STREQ(text, c.result) << c.why;
        EXPECT_FALSE(pc_kbhit()) << c.why;
        // The recording clip entry doesn't touch kbx_clip, so this shows that the editor didn't
        // write to it directly. That the old window is set again is seen in the last recorded
        // call.
        EXPECT_EQ(std::memcmp(&kbx_clip, &before, sizeof before), 0) << c.why;
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.back(), (DeviceCall{"clip", {before.left, before.top, before.right, before.bottom}, ""}));
        // The final text is what was drawn last, also after Esc has put the old one back. Its y of
        // 101 places the 8-pixel font within the 11 rows from 100 to 110.
        EXPECT_EQ(calls_named("text").back(), (DeviceCall{"text", {100, 101}, c.result})) << c.why;
        EXPECT_EQ(calls_named("clip").front(), (DeviceCall{"clip", {100, 100, 200, 110}, ""}));
    }
}

TEST_F(Gui, LineEditorCursorBlockCoversTheCharacter)
{
    char text[8] = "abc";
    push_keys({kRight, kEnter});
    qz_edit_text_line(50, 10, 150, 19, text, nullptr, 6);
    // First draw: the block over 'a' (x 50..57); after Right over 'b'.
    std::vector<DeviceCall> fills = calls_named("fill");
    // Each redraw makes two fills, the field's background and then the cursor block: 0 and 1
    // belong to the first draw, 2 and 3 to the one after Right.
    ASSERT_GE(fills.size(), 4u);
    EXPECT_EQ(fills[0], (DeviceCall{"fill", {50, 10, 150, 19}, ""}));
    EXPECT_EQ(fills[1], (DeviceCall{"fill", {50, 10, 57, 19}, ""}));
    EXPECT_EQ(fills[3], (DeviceCall{"fill", {58, 10, 65, 19}, ""}));
}

// At the end of the text (and in an empty field) there is no character under
// the cursor: its block is still one space wide, 8 pixels of the ROM font.
TEST_F(Gui, LineEditorCursorAtTheEndIsOneSpaceWide)
{
    // Each key before Enter causes one redraw of two fills, so the last cursor block has the index
    // 2 * keys + 1, which is 3, 1 and 5 for these cases. Three characters put it at 50 + 3 * 8 =
    // 74.
    struct Case {
        const char* start;
        std::vector<uint16_t> keys;
        size_t fill;  // index of the cursor block among the fills
        DeviceCall block;
    } cases[] = {
        {"abc", {kEnd, kEnter}, 3, {"fill", {74, 10, 81, 19}, ""}},
        {"", {kEnter}, 1, {"fill", {50, 10, 57, 19}, ""}},
        {"ab", {kEnd, ch('c'), kEnter}, 5, {"fill", {74, 10, 81, 19}, ""}},
    };
    for (const Case& c : cases) {
        char text[8];
        std::snprintf(text, sizeof text, "%s", c.start);
        calls.clear();
        push_keys(c.keys);
        qz_edit_text_line(50, 10, 150, 19, text, nullptr, 6);
        std::vector<DeviceCall> fills = calls_named("fill");
        ASSERT_GT(fills.size(), c.fill) << c.start;
        EXPECT_EQ(fills[c.fill], c.block) << c.start;
    }
}

// The editor sets the toolkit's and the engine's text settings alike.
TEST_F(Gui, LineEditorSetsBothCopiesOfTheTextSettings)
{
    // Saved because these globals outlive the test and the fixture doesn't reset them.
    const uint32_t foreground = qz_text_foreground;
    const int32_t mode = qz_text_mode;
    qz_set_text_foreground(9);
    // Mode 2 differs from the 0 expected below, so the check can't pass on a setting left over
    // from before.
    qz_set_text_mode(2);
    char text[8] = "ab";
    push_keys({kEnter});
    qz_edit_text_line(50, 10, 150, 19, text, nullptr, 6);
    EXPECT_EQ(qz_text_foreground, uint32_t(qz_gui_colours[QZ_GUI_TEXT]));
    EXPECT_EQ(kbx_text.foreground, uint8_t(qz_gui_colours[QZ_GUI_TEXT]));
    EXPECT_EQ(qz_text_mode, 0);
    EXPECT_EQ(kbx_text.mode, 0);
    qz_set_text_foreground(int32_t(foreground));
    qz_set_text_mode(mode);
}

// ---------------------------------------------------------------------------
// The software cursor on real blocks.
// ---------------------------------------------------------------------------

std::vector<uint8_t> bytes_of(const KbxBlock* b)
{
    const uint8_t* p = kbx_block_pixels(b);
    return std::vector<uint8_t>(p, p + size_t(b->width) * size_t(b->height));
}

KbxBlock* patterned(uint8_t seed)
{
    // The values run from seed to seed + 6, so with seeds 100 and 50 the cursor colour 9 doesn't
    // occur in the pattern. A row of 16 isn't a multiple of 7, which shifts the pattern from row
    // to row and makes a misplaced restore visible.
    KbxBlock* b = kbx_new_block(16, 16);
    uint8_t* p = kbx_block_pixels(b);
    for (int i = 0; i < 256; i++)
        p[i] = uint8_t(seed + i % 7);
    return b;
}

void install_cursor_image()
{
    // Tests only install the image; TearDown frees it.
    qz_cursor_image = kbx_new_block(2, 2);
    const uint8_t image[4] = {9, 0, 9, 9};  // the top-right pixel transparent
    std::memcpy(kbx_block_pixels(qz_cursor_image), image, 4);
    qz_cursor_width = qz_cursor_height = 2;
}

uint8_t at(const KbxBlock* b, int x, int y) { return kbx_block_pixels(b)[y * b->width + x]; }

TEST_F(Gui, TwoPageCursorSavesDrawsAndRestoresEachPage)
{
    pages[0] = patterned(100);
    pages[1] = patterned(50);
    // Copied before the cursor is drawn, as the reference for the restore.
    const std::vector<uint8_t> clean0 = bytes_of(pages[0]), clean1 = bytes_of(pages[1]);
    qz_display.pages = 2;
    qz_display.flip = 0;
    install_cursor_image();
    kbx_mouse.x = 3;
    kbx_mouse.y = 4;
    // With two pages either one can be on display, so the cursor has to be on both, each with a
    // saved background of its own.
    qz_show_cursor();
    for (KbxBlock* p : pages) {
        EXPECT_EQ(at(p, 3, 4), 9);
        EXPECT_EQ(at(p, 3, 5), 9);
        EXPECT_EQ(at(p, 4, 5), 9);
    }
    EXPECT_EQ(at(pages[0], 4, 4), clean0[4 * 16 + 4]);  // transparent
    ASSERT_NE(qz_cursor_saved[0], nullptr);
    ASSERT_NE(qz_cursor_saved[1], nullptr);

    kbx_mouse.x = 10;
    kbx_mouse.y = 11;
    // A move must put the old place back as well as draw at the new one; the loop checks both on
    // each page.
    qz_move_cursor();
    for (KbxBlock* p : pages) {
        EXPECT_EQ(at(p, 10, 11), 9);
        EXPECT_NE(at(p, 3, 4), 9);
    }
    EXPECT_EQ(qz_cursor_x, 10);

    // Hiding restores the pixels byte for byte and clears the saved pointers. A pointer left set
    // after its block was freed would be freed again in TearDown.
    qz_hide_cursor();
    EXPECT_EQ(bytes_of(pages[0]), clean0);
    EXPECT_EQ(bytes_of(pages[1]), clean1);
    EXPECT_EQ(qz_cursor_saved[0], nullptr);
    EXPECT_EQ(qz_cursor_saved[1], nullptr);

    // Hidden, a move leaves both pages as they are.
    kbx_mouse.x = 0;
    kbx_mouse.y = 0;
    qz_move_cursor();
    EXPECT_EQ(bytes_of(pages[0]), clean0);
    EXPECT_EQ(bytes_of(pages[1]), clean1);
}

TEST_F(Gui, OnePageDeviceDrawsOnlyTheVisiblePage)
{
    pages[0] = patterned(100);
    pages[1] = patterned(50);
    const std::vector<uint8_t> clean1 = bytes_of(pages[1]);
    install_cursor_image();
    kbx_mouse.x = 1;
    kbx_mouse.y = 1;
    qz_show_cursor();
    EXPECT_EQ(at(pages[0], 1, 1), 9);
    EXPECT_EQ(bytes_of(pages[1]), clean1);
    // Exactly one page selection, of page 0, so page 1 wasn't even selected.
    EXPECT_EQ(calls_named("page"), (std::vector<DeviceCall>{{"page", {0}, ""}}));
    qz_hide_cursor();
}

TEST_F(Gui, SinglePageCursorDrawsOnTheCurrentTarget)
{
    pages[0] = patterned(100);
    const std::vector<uint8_t> clean = bytes_of(pages[0]);
    kbx_set_target(pages[0]);
    install_cursor_image();
    kbx_mouse.x = 5;
    kbx_mouse.y = 5;
    qz_show_cursor_single();
    EXPECT_EQ(at(pages[0], 5, 5), 9);
    kbx_mouse.x = 8;
    // Only x changed, from 5 to 8. With a cursor two pixels wide the old and new places don't
    // overlap, so the old one must show its background again.
    qz_move_cursor_single();
    EXPECT_EQ(at(pages[0], 8, 5), 9);
    EXPECT_EQ(at(pages[0], 5, 5), clean[5 * 16 + 5]);
    qz_hide_cursor_single();
    EXPECT_EQ(bytes_of(pages[0]), clean);
    // Show, move and hide together select a page just once.
    EXPECT_TRUE(calls_named("page") == (std::vector<DeviceCall>{{"page", {0}, ""}}));
    // A move while hidden draws nothing.
    kbx_mouse.x = 2;
    qz_move_cursor_single();
    EXPECT_EQ(bytes_of(pages[0]), clean);
}

// ---------------------------------------------------------------------------
// Start-up, timer, paths and fatal exits.
// ---------------------------------------------------------------------------

TEST_F(Gui, InitSetsTheModePaletteCursorAndMouseReset)
{
    AssetDir dir;
    KbxBlock* arrow = kbx_new_block(6, 9);
    // qz_init_gui() takes no path and finds this image in the current directory. The file must
    // exist, because a missing cursor image ends the program with code 1.
    ASSERT_EQ(kbx_save_blk(dir.path("mcurs1.blk").c_str(), arrow), 0);
    kbx_free_block(arrow);
    std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.root);
    qz_init_gui();
    // Put back before the checks, so a failure there can't leave later tests in this directory.
    std::filesystem::current_path(was);

    EXPECT_EQ(calls.at(0), (DeviceCall{"set_mode", {640, 480, 60}, ""}));
    EXPECT_EQ(calls.at(1), (DeviceCall{"clip", {0, 0, 639, 479}, ""}));
    EXPECT_EQ(qz_cursor_width, 6);
    EXPECT_EQ(qz_cursor_height, 9);
    EXPECT_EQ(qz_cursor_procs.show, qz_show_cursor);
    EXPECT_EQ(qz_cursor_procs.load_image, qz_load_cursor_image);
    KbxPalette dac;
    kbx_read_palette(0, 5, &dac);
    // Six entries of red, green and blue in the DAC's range of 0 to 63: black, four rising greys
    // and red.
    const uint8_t want[18] = {0, 0, 0, 25, 25, 25, 38, 38, 38, 51, 51, 51, 63, 63, 63, 63, 0, 0};
    EXPECT_EQ(std::memcmp(dac.rgb, want, sizeof want), 0);
    bool reset_registered = false;
    // Stops at the end of the slot array too, whatever the count says.
    for (int i = 0; i < kbx_exit_list.count && i < KBX_EXIT_SLOTS; i++)
        reset_registered |= kbx_exit_list.slot[i] == kbx_reset_mouse;
    EXPECT_TRUE(reset_registered);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(qz_gui_colours[i], i);
}

TEST_F(Gui, WaitsCountGuiTicks)
{
    qz_start_gui_timer();
    double t0 = pc_host_seconds();
    qz_wait_ticks(0);
    EXPECT_LT(pc_host_seconds() - t0, 1.0 / 70);
    // 70 ticks at about 70 Hz are one second. The margin of two ticks leaves room for a start
    // between ticks and for the zero wait before it.
    qz_wait_ticks(70);
    EXPECT_GE(qz_gui_ticks, 70);
    EXPECT_NEAR(pc_host_seconds() - t0, 1.0, 2.0 / 70);  // virtual time, 70.002 Hz
    // A waiting key ends the wait at once and stays unread.
    pc_bios_key_push(ch('k'));
    t0 = pc_host_seconds();
    // 700 ticks would take ten seconds, so a limit of two ticks is enough to tell that the key
    // ended the wait.
    qz_wait_ticks_or_key(700);
    EXPECT_LT(pc_host_seconds() - t0, 2.0 / 70);
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 'k');
    // Waits count differently once the timer is stopped, as the next test shows.
    qz_stop_gui_timer();
}

// Without the GUI timer nothing counts ticks: each retrace counts as one, so
// n ticks are n retraces (the first may come early: within one frame).
TEST_F(Gui, WaitsWithoutTheTimerCountRetraces)
{
    for (int32_t n : {1, 5, 35}) {
        double t0 = pc_host_seconds();
        qz_wait_ticks(n);
        // A wait for n retraces lasts between n - 1 and n frames, depending on where in a frame it
        // starts. The window of n - 0.5 plus or minus 0.6 allows that with a tenth of a frame to
        // spare: 3.9 to 5.1 frames for n = 5.
        EXPECT_NEAR(pc_host_seconds() - t0, (n - 0.5) / 70.0, 0.6 / 70) << n;
        t0 = pc_host_seconds();
        qz_wait_ticks_or_key(n);
        EXPECT_NEAR(pc_host_seconds() - t0, (n - 0.5) / 70.0, 0.6 / 70) << n;
    }
    pc_bios_key_push(ch('k'));
    const double t0 = pc_host_seconds();
    qz_wait_ticks_or_key(700);
    EXPECT_LT(pc_host_seconds() - t0, 1.0 / 70);
    EXPECT_EQ(pc_getch(), 'k');
}

TEST_F(Gui, RecordsAndSwitchesPaths)
{
    // Drives count from A = 1, and a path without a letter gives 3. The directory loses the drive
    // and the last separator, keeps its slashes as given, and is empty for a program in the root
    // or with no directory at all.
    struct Case {
        const char* path;
        int32_t drive;
        const char* directory;
    } cases[] = {
        {"C:\\GAMES\\QZ\\TOOL.EXE", 3, "\\GAMES\\QZ"},
        {"b:/x/y/tool", 2, "/x/y"},
        {"tool", 3, ""},
        {"A:\\TOOL.EXE", 1, ""},
    };
    for (const Case& c : cases) {
        qz_record_paths(c.path);
        EXPECT_EQ(qz_start_drive, c.drive) << c.path;
        EXPECT_STREQ(qz_start_directory, c.directory) << c.path;
        EXPECT_EQ(qz_user_drive, 3);
        EXPECT_EQ(std::string(qz_user_directory), std::filesystem::current_path().string());
    }

    AssetDir dir;
    std::string log = dir.path("paths.log");
    qz_open_log(log.c_str(), QZ_LOG_PATHS);
    // The program itself is never created: only the directory part of its name matters, and that
    // directory exists.
    std::string program = dir.root + "/tool";
    qz_record_paths(program.c_str());
    std::string user = qz_user_directory;
    // The process directory must change to the program's directory and then back to where the user
    // was.
    qz_switch_to_start_path();
    EXPECT_EQ(std::filesystem::current_path().string(), dir.root);
    qz_switch_to_user_path();
    EXPECT_EQ(std::filesystem::current_path().string(), user);
    // The name is heap memory held by a global, so it is freed and cleared by hand.
    std::free(qz_log_file_name);
    qz_log_file_name = nullptr;
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    // One line for each path as it is recorded and one for each switch. The paths recorded in the
    // loop above don't appear, as the log was opened after it.
    EXPECT_EQ(s.str(), "Start Path (" + dir.root + ")\nUser Path (" + user + ")\nStart Switched path (" + dir.root +
                           ")\nUser Switched path (" + user + ")\n");
    qz_set_log_flags(0);
}

// Host paths are longer than DOS ones: a deep directory is kept whole and
// switched to; a directory that cannot be entered is logged, not ignored.
TEST_F(Gui, DeepPathsAreKeptWholeAndAFailedSwitchIsLogged)
{
    const std::filesystem::path start = std::filesystem::current_path();
    LogGuard log_guard;
    AssetDir dir;
    std::string deep = dir.root;
    // Each step adds 34 characters, 272 for the eight, so the path passes 250 however short the
    // root is.
    for (int i = 0; i < 8; i++)
        deep += "/a_directory_name_of_some_thirty_" + std::to_string(i);
    ASSERT_GT(deep.size(), 250u);
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    const std::string program = deep + "/tool";
    qz_record_paths(program.c_str());
    EXPECT_EQ(std::string(qz_start_directory), deep);
    EXPECT_EQ(std::string(qz_user_directory), deep);
    // Moved away first; otherwise the switch would pass without doing anything.
    std::filesystem::current_path(dir.root);
    qz_switch_to_user_path();
    EXPECT_EQ(std::filesystem::current_path().string(), deep);
    std::filesystem::current_path(dir.root);
    qz_switch_to_start_path();
    EXPECT_EQ(std::filesystem::current_path().string(), deep);

    // A program path longer than the host allows: no cut directory.
    const std::string too_long = "/" + std::string(QZ_PATH_MAX + 10, 'x') + "/tool";
    // The directory must be left empty rather than shortened, since a cut path could name a
    // different place.
    qz_record_paths(too_long.c_str());
    EXPECT_STREQ(qz_start_directory, "");

    // The failed switch is logged whatever the flags, and stays where it is.
    const std::string log = dir.path("paths.log");
    qz_open_log(log.c_str(), 0);
    const std::string gone = dir.root + "/gone";
    // Written straight into the global, because qz_record_paths() would store the directory the
    // process is really in.
    std::snprintf(qz_user_directory, sizeof qz_user_directory, "%s", gone.c_str());
    qz_switch_to_user_path();
    EXPECT_EQ(std::filesystem::current_path().string(), deep);
    EXPECT_EQ(dir.read("paths.log"), "User path not entered (" + gone + ")\n");

    // Both the process directory and the recorded user path are put back; without the refresh the
    // global would still name the missing directory.
    std::filesystem::current_path(start);
    qz_refresh_user_path();
}

TEST_F(Gui, FatalErrorAndMissingCursorImageEndTheProgram)
{
    // EXPECT_EXIT runs the block in a child process, so the exit ends only the child and the test
    // run goes on.
    EXPECT_EXIT(
        {
            pc_reset();
            qz_fatal_error("bad thing");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            pc_reset();
            qz_load_cursor_image("/no/such/mcurs1.blk");
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
