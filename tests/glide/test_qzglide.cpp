// The 3Dfx device's binding into the display-device table.
#include <gtest/gtest.h>

#include "tests/glide/glide_fixture.h"

namespace {

// The twenty-six entries are the twenty-two compared directly, fog aside, and the four adapters;
// the three fog entries come on top.
TEST(GlideBinding, FillsTwentySixEntriesAndTheFogEntries)
{
    pc_reset();
    QzDeviceProcs& d = qz_device;
    // Starts from a table of defaults, so an entry left by an earlier test cannot pass for one
    // that the binding installed.
    d = QzDeviceProcs{};
    // The three settings start at values other than the 1 expected at the end, so the checks prove
    // that binding wrote them.
    qz_glide_coords = 0;
    qz_glide_light_scale = 0;
    qz_glide_mip_levels = 5;
    qz_bind_glide_device();

    // The procedures installed as they are.
    EXPECT_EQ(d.set_mode, qz_glide_open);
    EXPECT_EQ(d.lock_frame_buffer, qz_glide_lock_frame_buffer);
    EXPECT_EQ(d.unlock_frame_buffer, qz_glide_unlock_frame_buffer);
    // The list call gets a procedure of its own rather than keeping the default.
    EXPECT_EQ(d.draw_polygon_list, qz_glide_flush_nothing);
    EXPECT_EQ(d.set_clip_window, qz_glide_set_clip_window);
    EXPECT_EQ(d.set_colour, qz_glide_set_colour);
    EXPECT_EQ(d.fill_rect, qz_glide_fill_rect);
    EXPECT_EQ(d.draw_rect, qz_glide_draw_rect);
    EXPECT_EQ(d.draw_line, qz_glide_draw_line);
    EXPECT_EQ(d.draw_vline, qz_glide_draw_vline);
    EXPECT_EQ(d.draw_hline, qz_glide_draw_hline);
    EXPECT_EQ(d.draw_text, qz_glide_draw_text);
    EXPECT_EQ(d.find_colour, qz_glide_make_colour);
    EXPECT_EQ(d.clear_screen, qz_glide_clear_screen);
    EXPECT_EQ(d.select_page, qz_glide_set_render_buffer);
    EXPECT_EQ(d.add_texture, qz_glide_add_texture);
    EXPECT_EQ(d.alloc_textures, qz_glide_alloc_textures);
    EXPECT_EQ(d.free_textures, qz_glide_free_textures);
    EXPECT_EQ(d.load_texture, qz_glide_load_texture);
    EXPECT_EQ(d.draw_texture, qz_glide_draw_texture);
    EXPECT_EQ(d.draw_texture_scaled, qz_glide_draw_texture_scaled);
    EXPECT_EQ(d.draw_faces, qz_glide_draw_faces);
    EXPECT_EQ(d.set_fog, qz_glide_set_fog_mode);
    EXPECT_EQ(d.set_fog_colour, qz_glide_set_fog_colour);
    EXPECT_EQ(d.set_fog_range, qz_glide_set_fog_range);
    // Entries whose table signature differs from the board procedure's get
    // an adapter: no longer the default.
    EXPECT_NE(d.grab_block, qz_unset_proc<QzGrabBlockProc>);
    EXPECT_NE(d.put_block, qz_unset_proc<QzPutBlockProc>);
    EXPECT_NE(d.put_block_mode, qz_unset_proc<QzPutBlockModeProc>);
    EXPECT_NE(d.show_page, qz_unset_proc<QzShowPageProc>);
    // The entry nothing uses keeps the default.
    EXPECT_EQ(d.reserved, qz_unset_proc<QzVoidProc>);

    // From 0, 0 and 5 above, binding must bring all three to 1.
    EXPECT_EQ(qz_glide_coords, 1);
    EXPECT_EQ(qz_glide_light_scale, 1);
    EXPECT_EQ(qz_glide_mip_levels, 1);
}

// Components are six-bit palette values, shifted left by two into bytes: 63 becomes 0xFC, not
// 0xFF, and 2 becomes 0x08. Alpha is full, in the lowest byte.
TEST(GlideColour, MakeColourIsAnRgbaWord)
{
    EXPECT_EQ(qz_glide_make_colour(63, 0, 0), 0xFC0000FFu);
    EXPECT_EQ(qz_glide_make_colour(63, 63, 63), 0xFCFCFCFFu);
    EXPECT_EQ(qz_glide_make_colour(0, 1, 2), 0x000408FFu);
    uint32_t w;
    qz_glide_pack_rgba(&w, 1, 2, 3);
    EXPECT_EQ(w, 0x04080CFFu);
    // The same three bytes with alpha moved to the top; confusing the two layouts would turn alpha
    // into red.
    qz_glide_pack_argb(&w, 1, 2, 3);
    EXPECT_EQ(w, 0xFF04080Cu);
}

}  // namespace
