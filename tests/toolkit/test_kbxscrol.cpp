// Tile-map windows and KMP files.
#include <sys/resource.h>

#include <climits>

#include "files_fixture.h"

namespace {

class TileMap : public FilesTest {
protected:
    KbxBlock* tiles[256] = {};
    void TearDown() override
    {
        for (int s = 0; s < KBX_MAP_SLOTS; s++)
            kbx_close_map_window(s);
        for (KbxBlock* b : tiles)
            kbx_free_block(b);
        FilesTest::TearDown();
    }
    // Tiles 1..n of size x size pixels, each filled with its number.
    void make_tiles(int n, int size)
    {
        for (int t = 1; t <= n; t++) {
            tiles[t] = kbx_new_block(int16_t(size), int16_t(size));
            std::memset(kbx_block_pixels(tiles[t]), t, size_t(size * size));
        }
    }
    // A map in slot 0 of w x h tiles, tile (c, r) = 1 + (c + 3 r) % 9.
    int16_t* make_map(int slot, int w, int h)
    {
        int16_t* m = static_cast<int16_t*>(std::malloc(size_t(w) * size_t(h) * 2 + 2));
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
                m[r * w + c] = int16_t(1 + (c + 3 * r) % 9);
        kbx_tile_maps[slot].map_width = int16_t(w);
        kbx_tile_maps[slot].map_height = int16_t(h);
        int16_t types[256] = {};
        EXPECT_EQ(kbx_save_map(slot, "m.kmp", m, types, nullptr, 0), 0);
        std::free(m);
        return kbx_load_map(slot, "m.kmp", types, nullptr, 0);
    }
};

TEST_F(TileMap, KmpRoundTrip)
{
    int16_t tiles_in[6] = {1, -2, 300, 4, 5, 6};
    int16_t types[256];
    for (int i = 0; i < 256; i++)
        types[i] = int16_t(i * 3 - 100);
    KbxMapObject objects[2] = {{1, -5, 7, 2}, {0x80, 1000, -1000, 65535}};
    kbx_tile_maps[3].map_width = 3;
    kbx_tile_maps[3].map_height = 2;
    ASSERT_EQ(kbx_save_map(3, "r.kmp", tiles_in, types, objects, 2), 0);
    std::vector<uint8_t> f = read_bytes("r.kmp");
    ASSERT_EQ(f.size(), 6u + 12u + 512u + 2u + 14u);
    EXPECT_EQ(kbx_get_u16le(&f[0]), 0x230F);
    EXPECT_EQ(kbx_get_u16le(&f[530]), 2);  // the object count: n
    int16_t types_back[256] = {};
    KbxMapObject back[4] = {};
    back[2].flags = 0x55;
    int16_t* map = kbx_load_map(5, "r.kmp", types_back, back, 4);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(kbx_tile_maps[5].map_width, 3);
    EXPECT_EQ(kbx_tile_maps[5].map_height, 2);
    EXPECT_EQ(kbx_tile_maps[5].tiles, map);
    EXPECT_TRUE(std::equal(map, map + 6, tiles_in));
    EXPECT_TRUE(std::equal(types, types + 256, types_back));
    EXPECT_EQ(int(back[0].x), -5);  // by value: packed fields are misaligned
    EXPECT_EQ(int(back[1].sprite), 65535);
    EXPECT_EQ(int(back[1].y), -1000);
    EXPECT_EQ(back[2].flags, 0x55);  // untouched
    kbx_free_map_tiles(map);
}

std::vector<uint8_t> kmp(int w, int h, int count, int records)
{
    std::vector<uint8_t> f;
    put16(f, 0x230F);
    put16(f, uint16_t(w));
    put16(f, uint16_t(h));
    for (int i = 0; i < w * h; i++)
        put16(f, uint16_t(i));
    for (int i = 0; i < 256; i++)
        put16(f, uint16_t(i));
    put16(f, uint16_t(count));
    for (int i = 0; i < records; i++)
        f.insert(f.end(), {uint8_t(i + 1), 1, 0, 2, 0, 3, 0});
    return f;
}

// The object records read: never more than the caller's capacity, never a
// negative count, quietly fewer when the file ends early.
TEST_F(TileMap, ObjectCountsAreBounded)
{
    struct Case {
        const char* what;
        int count, records, capacity, read;
    };
    const Case cases[] = {
        {"count = records", 3, 3, 8, 3},
        {"one record fewer (older files)", 3, 2, 8, 2},
        {"more than the capacity", 300, 300, 4, 4},
        {"negative count", -5, 2, 8, 0},
        {"no count at all", 0, 0, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f = kmp(2, 2, c.count, c.records);
        if (c.count == 0)
            f.resize(f.size() - 2);
        write_bytes("o.kmp", f);
        KbxMapObject objects[9] = {};
        int16_t* map = kbx_load_map(0, "o.kmp", nullptr, objects, c.capacity);
        ASSERT_NE(map, nullptr);
        int n = 0;
        while (n < 9 && objects[n].flags)
            n++;
        EXPECT_EQ(n, c.read);
        kbx_free_map_tiles(map);
    }
    // A 0 x 5 map is valid.
    write_bytes("z.kmp", kmp(0, 5, 0, 0));
    int16_t* map = kbx_load_map(0, "z.kmp", nullptr, nullptr, 0);
    EXPECT_NE(map, nullptr);
    EXPECT_EQ(kbx_get_map_tile(0, 0, 0), -1);
    kbx_free_map_tiles(map);
    EXPECT_EQ(kbx_load_map(0, "none.kmp", nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(kbx_load_map(50, "z.kmp", nullptr, nullptr, 0), nullptr);
}

// A read that fails leaves the slot's map as it was: sizes, array and
// scroll limits together, so scrolling never indexes past the old array.
TEST_F(TileMap, FailedReadKeepsTheOldMap)
{
    make_tiles(9, 16);
    kbx_open_map_window(0, 0, 0, 2, 2, tiles);
    int16_t* map = make_map(0, 4, 4);
    ASSERT_NE(map, nullptr);
    const KbxTileMap before = kbx_tile_maps[0];
    std::vector<uint8_t> cut = kmp(100, 100, 0, 0);
    cut.resize(6 + 100);  // the sizes, then 50 of 10,000 tiles
    KbxReader* r = kbx_reader_from_memory(cut.data(), cut.size());
    KbxMapStatus status = KBX_MAP_OK;
    EXPECT_EQ(kbx_read_map(r, 0, nullptr, nullptr, 0, &status, nullptr), nullptr);
    kbx_close_reader(r);
    EXPECT_EQ(status, KBX_MAP_READ_FAILED);
    EXPECT_EQ(kbx_tile_maps[0].map_width, 4);
    EXPECT_EQ(kbx_tile_maps[0].map_height, 4);
    EXPECT_EQ(kbx_tile_maps[0].tiles, map);
    EXPECT_EQ(kbx_tile_maps[0].limit_x, before.limit_x);
    EXPECT_EQ(kbx_tile_maps[0].limit_y, before.limit_y);
    kbx_scroll_map_window(0, 5000, 5000);
    EXPECT_EQ(kbx_tile_maps[0].scroll_x, 2 * 16);
    kbx_free_map_tiles(map);
}

// The same when the new array cannot be allocated: a map of 32767 x 32767
// tiles (2 GB) in a sparse file, read in a child whose address space is
// kept small.
TEST_F(TileMap, MapTooLargeForMemoryKeepsTheOldMap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit leaves";
#endif
    make_tiles(9, 16);
    kbx_open_map_window(0, 0, 0, 2, 2, tiles);
    int16_t* map = make_map(0, 4, 4);
    ASSERT_NE(map, nullptr);
    std::vector<uint8_t> head = kmp(0, 0, 0, 0);
    head.resize(6);
    head[2] = head[4] = 0xFF;
    head[3] = head[5] = 0x7F;
    write_bytes("huge.kmp", head);
    ASSERT_EQ(truncate("huge.kmp", 6 + int64_t(32767) * 32767 * 2 + 600), 0);
    auto read_in_little_memory = [map] {
        rlimit limit = {size_t(1) << 30, size_t(1) << 30};
        setrlimit(RLIMIT_AS, &limit);
        KbxMapStatus status = KBX_MAP_OK;
        KbxReader* r = kbx_reader_from_file(std::fopen("huge.kmp", "rb"), 0, -1);
        int16_t* got = kbx_read_map(r, 0, nullptr, nullptr, 0, &status, nullptr);
        kbx_close_reader(r);
        const KbxTileMap& m = kbx_tile_maps[0];
        const bool kept = m.map_width == 4 && m.map_height == 4 && m.tiles == map;
        std::exit(got == nullptr && status == KBX_MAP_NO_MEMORY && kept ? 0 : 1);
    };
    EXPECT_EXIT(read_in_little_memory(), ::testing::ExitedWithCode(0), "");
    kbx_free_map_tiles(map);
}

using TileMapDeath = TileMap;

TEST_F(TileMapDeath, BadFilesEndTheProgram)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* output;
    };
    std::vector<uint8_t> trunc = kmp(4, 4, 0, 0);
    trunc.resize(10);
    std::vector<uint8_t> negative = kmp(2, 2, 0, 0);
    negative[3] = 0xFF;
    const Case cases[] = {
        {"earlier format", {0x0D, 0x23, 1, 0, 1, 0},
         "^Invalid map header: 8973\nThis is an earlier KBX map file \\(not 5.0\\). Please use the Gridsmith to\n"
         "convert it to 5.0 format.\n\\[mode 3\\]$"},
        {"other magic", {0x34, 0x12}, "^Invalid map header: 4660\n\\[mode 3\\]$"},
        {"empty file", {}, "^Invalid map header: 0\n\\[mode 3\\]$"},
        {"tiles cut", trunc, "^Read Failed \\(MAP\\).\n\\[mode 3\\]$"},
        {"negative width", negative, "^Read Failed \\(MAP\\).\n\\[mode 3\\]$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("bad.kmp", c.file);
        EXPECT_EXIT(fatal_child([] { kbx_load_map(0, "bad.kmp", nullptr, nullptr, 0); }),
                    ::testing::ExitedWithCode(1), c.output);
    }
}

TEST_F(TileMap, ScrollIsClampedToTheMap)
{
    make_tiles(9, 16);
    kbx_open_map_window(0, 0, 0, 20, 12, tiles);
    int16_t* map = make_map(0, 100, 50);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(kbx_tile_maps[0].limit_x, 1281);
    EXPECT_EQ(kbx_tile_maps[0].limit_y, 609);
    struct Move {
        int dx, dy, x, y;
    };
    const Move moves[] = {{5000, 0, 1280, 0}, {0, -3, 1280, 0}, {-5000, 600, 0, 600}, {10, 100, 10, 608}};
    for (const Move& m : moves) {
        kbx_scroll_map_window(0, m.dx, m.dy);
        EXPECT_EQ(kbx_tile_maps[0].scroll_x, m.x);
        EXPECT_EQ(kbx_tile_maps[0].scroll_y, m.y);
    }
    kbx_free_map_tiles(map);

    // A map smaller than its window stays at 0 and draws only its tiles.
    kbx_open_map_window(1, 0, 0, 4, 4, tiles);
    map = make_map(1, 2, 3);
    kbx_scroll_map_window(1, 50, 50);
    EXPECT_EQ(kbx_tile_maps[1].scroll_x, 0);
    EXPECT_EQ(kbx_tile_maps[1].scroll_y, 0);
    const uint8_t* px = kbx_block_pixels(kbx_tile_maps[1].buffer);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[16], 2);
    EXPECT_EQ(px[32], 0);  // no column 2
    EXPECT_EQ(px[64 * 48], 0);
    kbx_free_map_tiles(map);
}

TEST_F(TileMap, WindowDrawsFromTheScrollPosition)
{
    make_tiles(9, 16);
    kbx_open_map_window(0, 0, 0, 20, 12, tiles);
    int16_t* map = make_map(0, 100, 50);
    kbx_set_target(nullptr);
    KbxClipRect clip_before = kbx_clip;
    kbx_scroll_map_window(0, 20, 0);
    EXPECT_EQ(kbx_clip.left, clip_before.left);
    EXPECT_EQ(kbx_clip.right, clip_before.right);
    const KbxBlock* buf = kbx_tile_maps[0].buffer;
    ASSERT_EQ(buf->width, 320);
    const uint8_t* px = kbx_block_pixels(buf);
    // Column 1 at offset -4: pixels 0..11 are tile (1, 0), 12..27 tile (2, 0).
    EXPECT_EQ(px[0], 2);
    EXPECT_EQ(px[11], 2);
    EXPECT_EQ(px[12], 3);
    EXPECT_EQ(px[319], 1 + (21 % 9));  // the 21st column, cut by the clip
    EXPECT_EQ(px[320 * 16], 1 + (1 + 3) % 9);
    kbx_free_map_tiles(map);
}

TEST_F(TileMap, SharedBufferTransparencyAndSkipTile)
{
    make_tiles(9, 4);
    // Tile 2 has a transparent (0) left half.
    for (int y = 0; y < 4; y++)
        kbx_block_pixels(tiles[2])[y * 4] = kbx_block_pixels(tiles[2])[y * 4 + 1] = 0;
    kbx_open_map_window(0, 0, 0, 3, 1, tiles);
    int16_t* base = make_map(0, 3, 1);  // tiles 1, 2, 3
    kbx_scroll_map_window(0, 0, 0);
    const uint8_t* px = kbx_block_pixels(kbx_tile_maps[0].buffer);
    EXPECT_EQ(px[4], 0);  // opaque: tile 2's zeros are drawn
    kbx_open_map_window(1, 1, 0, 3, 1, tiles);
    EXPECT_EQ(kbx_tile_maps[1].buffer, kbx_tile_maps[0].buffer);
    int16_t over[3] = {2, 5, 2};
    kbx_tile_maps[1].map_width = 3;
    kbx_tile_maps[1].map_height = 1;
    kbx_save_map(1, "o.kmp", over, nullptr, nullptr, 0);
    int16_t* top = kbx_load_map(1, "o.kmp", nullptr, nullptr, 0);
    kbx_set_skip_tile(5);
    std::memset(kbx_block_pixels(kbx_tile_maps[0].buffer), 9, 12 * 4);
    kbx_scroll_map_window(1, 0, 0);
    EXPECT_EQ(px[0], 9);  // colour 0 of tile 2 leaves the buffer
    EXPECT_EQ(px[2], 2);
    EXPECT_EQ(px[4], 9);  // the skip tile is left out
    EXPECT_EQ(px[10], 2);
    // Closing the owner clears the borrower too: nothing is freed twice.
    kbx_close_map_window(0);
    EXPECT_EQ(kbx_tile_maps[1].buffer, nullptr);
    kbx_close_map_window(1);
    kbx_free_map_tiles(base);
    kbx_free_map_tiles(top);
}

// Closing any window of a shared buffer closes all of them (the buffer is
// freed once, under the sanitizers no double free); windows of other
// buffers stay open.
TEST_F(TileMap, WindowsSharingABufferCloseTogether)
{
    make_tiles(1, 4);
    for (int closed : {0, 1, 2}) {
        SCOPED_TRACE(closed);
        kbx_open_map_window(0, 0, 0, 2, 2, tiles);  // owner
        kbx_open_map_window(1, 1, 0, 2, 2, tiles);  // borrowers
        kbx_open_map_window(2, 1, 1, 2, 2, tiles);
        kbx_open_map_window(3, 0, 0, 2, 2, tiles);  // a buffer of its own
        ASSERT_EQ(kbx_tile_maps[2].buffer, kbx_tile_maps[0].buffer);
        KbxBlock* other = kbx_tile_maps[3].buffer;
        kbx_close_map_window(closed);
        for (int s : {0, 1, 2}) {
            EXPECT_EQ(kbx_tile_maps[s].buffer, nullptr) << s;
            kbx_scroll_map_window(s, 1, 1);  // a closed window draws nothing
        }
        EXPECT_EQ(kbx_tile_maps[3].buffer, other);
        kbx_close_map_window(3);
    }
}

// Mode 1 over the slot's own buffer would leave the buffer without an
// owner (and leak it): refused, the slot stays as it was.
TEST_F(TileMap, ReopeningOverItsOwnBufferIsRefused)
{
    make_tiles(1, 4);
    kbx_open_map_window(0, 0, 0, 2, 2, tiles);
    kbx_open_map_window(1, 1, 0, 2, 2, tiles);
    KbxBlock* owned = kbx_tile_maps[0].buffer;
    for (int source : {0, 1}) {
        SCOPED_TRACE(source);
        kbx_open_map_window(0, 1, source, 3, 3, tiles);
        EXPECT_EQ(kbx_tile_maps[0].mode, 0);
        EXPECT_EQ(kbx_tile_maps[0].buffer, owned);
        EXPECT_EQ(kbx_tile_maps[0].window_width, 2);
        EXPECT_EQ(kbx_tile_maps[1].buffer, owned);
    }
    // A borrower may borrow again, and an owner may take another buffer.
    kbx_open_map_window(1, 1, 0, 2, 2, tiles);
    EXPECT_EQ(kbx_tile_maps[1].buffer, owned);
    kbx_open_map_window(2, 0, 0, 2, 2, tiles);
    kbx_open_map_window(0, 1, 2, 2, 2, tiles);  // frees its own, closing 1 with it
    EXPECT_EQ(kbx_tile_maps[0].buffer, kbx_tile_maps[2].buffer);
    EXPECT_EQ(kbx_tile_maps[1].buffer, nullptr);
    kbx_close_map_window(0);
    EXPECT_EQ(kbx_tile_maps[2].buffer, nullptr);
}

TEST_F(TileMap, WindowWithoutTileBlocksStaysClosed)
{
    make_tiles(1, 4);
    // Without any tile block the slot stays closed.
    KbxBlock* none[256] = {};
    kbx_open_map_window(2, 0, 0, 2, 2, none);
    EXPECT_EQ(kbx_tile_maps[2].buffer, nullptr);
    kbx_scroll_map_window(2, 1, 1);
    kbx_open_map_window(60, 0, 0, 2, 2, tiles);
}

TEST_F(TileMap, PositionsToTilesAndPixels)
{
    make_tiles(9, 16);
    kbx_block_pixels(tiles[1])[16 * 3 + 5] = 77;
    kbx_open_map_window(0, 0, 0, 2, 2, tiles);
    int16_t* map = make_map(0, 4, 4);
    struct Case {
        int x, y, tile;
    };
    const Case cases[] = {{0, 0, 1},       {15, 15, 1},      {16, 0, 2},       {-1, 0, -1},
                          {-16, 0, -1},    {-17, 0, -1},     {0, -1, -1},      {64, 0, -1},
                          {63, 63, 1 + (3 + 9) % 9},         {INT_MIN, 0, -1}, {0, INT_MIN, -1},
                          {INT_MIN, INT_MIN, -1},            {INT_MAX, 0, -1}, {INT_MAX, INT_MAX, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(kbx_get_map_tile(0, c.x, c.y), c.tile) << c.x << "," << c.y;
    EXPECT_EQ(kbx_get_map_pixel(0, 5, 3), 77);
    EXPECT_EQ(kbx_get_map_pixel(0, -11, 3), 0);  // off the map
    EXPECT_EQ(kbx_get_map_pixel(0, INT_MIN, INT_MIN), 0);
    kbx_set_map_tile(0, INT_MIN, 0, 8);
    kbx_set_map_tile(0, -1, 0, 8);
    EXPECT_EQ(kbx_get_map_tile(0, 0, 0), 1);
    kbx_set_map_tile(0, 17, 1, 300);
    EXPECT_EQ(kbx_get_map_tile(0, 16, 0), 300);
    EXPECT_EQ(kbx_get_map_pixel(0, 16, 0), 0);  // no block for 300
    kbx_set_map_tile(0, 17, 1, 0);
    EXPECT_EQ(kbx_get_map_pixel(0, 16, 0), 0);  // null block 0
    EXPECT_EQ(kbx_get_map_tile(49, 0, 0), -1);  // a slot with no map
    EXPECT_EQ(kbx_get_map_tile(-1, 0, 0), -1);
    kbx_free_map_tiles(map);
}

TEST_F(TileMap, ObjectsOverlapDrawAndView)
{
    KbxSpriteSet sprites[2] = {kbx_new_block(4, 4), kbx_new_block(2, 2)};
    std::memset(kbx_block_pixels(sprites[0]), 6, 16);
    const KbxMapObject objects[] = {{1, 0, 0, 0}, {2, 4, 4, 0}, {3, 4, 4, 0}, {3, 5, 0, 0}, {3, 0, 0, 7}, {0, 1, 1, 0}};
    EXPECT_EQ(kbx_test_object_overlap(0, objects, sprites, 1, objects, sprites, 2, 2), 0);  // no common flag
    EXPECT_EQ(kbx_test_object_overlap(0, objects, sprites, 2, objects, sprites, 2, 2), 1);  // touching corners
    EXPECT_EQ(kbx_test_object_overlap(2, objects, sprites, 0, objects, sprites, 2, 2), 1);
    EXPECT_EQ(kbx_test_object_overlap(0, objects, sprites, 3, objects, sprites, 2, 2), 0);  // one pixel apart
    EXPECT_EQ(kbx_test_object_overlap(0, objects, sprites, 4, objects, sprites, 2, 2), 0);  // sprite 7 missing

    make_tiles(1, 8);
    kbx_open_map_window(0, 0, 0, 2, 2, tiles);
    int16_t* map = make_map(0, 4, 4);
    kbx_scroll_map_window(0, 2, 2);
    kbx_draw_map_objects(0, 0, 5, sprites, objects, 2);
    const uint8_t* px = kbx_block_pixels(kbx_tile_maps[0].buffer);
    EXPECT_EQ(px[0], 6);           // object 0 at (0, 0) - (2, 2)
    EXPECT_EQ(px[16 * 2 + 2], 6);  // object 1 at (4, 4)
    EXPECT_EQ(px[16 * 5], 1);       // no object here: tile 1
    EXPECT_EQ(px[16 * 5 + 15], 0);  // tile 3 has no block
    EXPECT_EQ(kbx_test_point_in_view(0, 2, 5, 0), 0);
    EXPECT_EQ(kbx_test_point_in_view(0, 3, 5, 0), 1);
    EXPECT_EQ(kbx_test_point_in_view(0, 2, 5, 1), 1);
    EXPECT_EQ(kbx_test_point_in_view(0, 16, 5, 0), 1);
    EXPECT_EQ(kbx_test_point_in_view(0, 17, 5, 0), 0);  // scroll x + pixel width - 1
    EXPECT_EQ(kbx_world_to_window_x(0, 10), 8);
    EXPECT_EQ(kbx_world_to_window_y(0, 1), -1);
    kbx_free_map_tiles(map);
    kbx_free_sprites(sprites, 0, 1);
}

}  // namespace
