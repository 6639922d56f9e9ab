// The virtual 3D board: start and stop, buffers, the frame-buffer lock and
// the rendering state. The module "glide2x" of the virtual PC.
#include "pc/board3d/board.h"

#include <cmath>
#include <cstring>

// Implements the Glide entry points of a software 3D board, with all state in g_board. The host
// attaches first; then grGlideInit and grSstWinOpen must run, in that order, before any buffer
// exists. The state calls only store values in g_board.rs, while clears, locks and region copies
// work on 16-bit 565 buffers found through board_buffer. These call board_flush before they touch
// pixels, and grBufferSwap does so before it changes which buffer is in front. Work on whole
// pictures is split by rows through board_parallel_rows.
#define BOARD_API extern "C" __attribute__((visibility("default")))

Board g_board;

namespace {

struct Resolution {
    int width, height;
};
// Indexed directly by the resolution argument of grSstWinOpen, so the order must not change: index
// 7 is 640 x 480.
constexpr Resolution RESOLUTIONS[] = {{320, 200}, {320, 240}, {400, 256}, {512, 384}, {640, 200}, {640, 350},
                                      {640, 400}, {640, 480}, {800, 600}, {960, 720}, {856, 480}};

void default_state(BoardRender* rs, int width, int height) {
    // Fields not named below start at zero, among them the lower clip bounds, the fog table and
    // the depth bias.
    std::memset(rs, 0, sizeof *rs);
    rs->depth_mode = GR_DEPTHBUFFER_DISABLE;
    rs->depth_func = GR_CMP_LESS;
    rs->depth_mask = FXFALSE;
    rs->cull = GR_CULL_DISABLE;
    rs->cc_function = GR_COMBINE_FUNCTION_LOCAL;  // iterated colour
    rs->cc_local = GR_COMBINE_LOCAL_ITERATED;
    rs->ac_function = GR_COMBINE_FUNCTION_LOCAL;
    rs->ac_local = GR_COMBINE_LOCAL_ITERATED;
    rs->constant = 0xFFFFFFFFu;
    // One times source plus zero times destination: pixels replace what was there.
    rs->blend_rgb_sf = GR_BLEND_ONE;
    rs->blend_rgb_df = GR_BLEND_ZERO;
    rs->blend_a_sf = GR_BLEND_ONE;
    rs->blend_a_df = GR_BLEND_ZERO;
    rs->alpha_test = GR_CMP_ALWAYS;
    rs->chroma_mode = GR_CHROMAKEY_DISABLE;
    rs->tex_combine = GR_TEXTURECOMBINE_DECAL;
    rs->mipmap_mode = GR_MIPMAP_NEAREST;
    rs->source = GR_NULL_MIPMAP_HANDLE;
    rs->fog_mode = GR_FOG_DISABLE;
    rs->render_buffer = GR_BUFFER_BACKBUFFER;
    // The upper clip bounds are exclusive, so the full size covers the whole screen.
    rs->clip_maxx = width;
    rs->clip_maxy = height;
}

// Can be called with no window open, as power_up and grSstWinOpen do. It leaves inited and the
// host alone, so a new window can be opened without another grGlideInit.
void close_window() {
    // Has to come before the buffers are released below.
    board_flush();
    Board& b = g_board;
    b.open = false;
    b.lfb_locked = false;
    b.lock_read = b.lock_direct_write = false;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    for (auto& c : b.color) std::vector<uint16_t>().swap(c);
    std::vector<uint16_t>().swap(b.depth);
    std::vector<uint32_t>().swap(b.lfb_stage);
    std::vector<uint32_t>().swap(b.lfb_found);
    b.width = b.height = 0;
}

// Returns the board to its state before grGlideInit. The host pointer stays, so this also serves
// as the reset the host calls through MODULE.
void power_up() {
    close_window();
    board_textures_reset();
    Board& b = g_board;
    b.inited = false;
    b.type = PC_BOARD_NONE;
    b.color_format = b.lfb_format = GR_COLORFORMAT_ARGB;
    b.origin = GR_ORIGIN_UPPER_LEFT;
    b.num_color = 0;
    b.has_aux = false;
    b.front = 0;
    default_state(&b.rs, 0, 0);
    std::memset(b.palette, 0, sizeof b.palette);
    std::memset(b.ncc, 0, sizeof b.ncc);
    b.table_generation = 1;
}

// Asks the host on each call, so its answer may change between calls. No host or no callback
// counts as no board.
int board_type() { return g_board.host && g_board.host->board_type ? g_board.host->board_type() : PC_BOARD_NONE; }

bool front_picture(PcBoardFront* out) {
    const Board& b = g_board;
    if (!b.open) return false;
    board_flush();
    // Points into the board's own buffer, so it is valid only until the window closes, and shows
    // the front picture only until the next swap. The stride counts pixels, not bytes.
    out->pixels = b.color[b.front].data();
    out->width = b.width;
    out->height = b.height;
    out->stride = BOARD_STRIDE;
    return true;
}

// Filled by position, so the order must follow the fields of PcBoardModule.
const PcBoardModule MODULE = {front_picture, power_up};

// A range test, which relies on the four formats having consecutive values.
bool valid_color_format(GrColorFormat_t f) { return f >= GR_COLORFORMAT_ARGB && f <= GR_COLORFORMAT_BGRA; }

// The colour buffer a 32-bit write lock stages, expanded in the lock's format.
uint32_t expand_pixel(uint16_t p) {
    // Five bits of red on top, six of green, five of blue; a 565 pixel has no alpha, so 255 goes
    // in.
    return board_pack(board_expand5(p >> 11), board_expand6((p >> 5) & 63), board_expand5(p & 31), 255,
                      g_board.lfb_format);
}

// Every 565 pixel expanded in one lock format, made when the format changes.
struct ExpandTable {
    // No valid format is -1, so the first use builds the table.
    GrColorFormat_t format = -1;
    std::vector<uint32_t> pixel;
};
ExpandTable g_expand;

const uint32_t* expand_table() {
    ExpandTable& t = g_expand;
    // Building costs 65536 conversions; after that each staged pixel is one lookup until the lock
    // format changes.
    if (t.format != g_board.lfb_format || t.pixel.empty()) {
        t.pixel.resize(65536);
        for (uint32_t p = 0; p < 65536; ++p) t.pixel[p] = expand_pixel(uint16_t(p));
        t.format = g_board.lfb_format;
    }
    return t.pixel.data();
}

// Read-only input shared by all row workers.
struct StageJob {
    const uint16_t* buf;
    const uint32_t* expand;
};

// The lock's rows: the buffer expanded, and a copy as found.
void stage_rows(const void* context, unsigned phase, unsigned step) {
    const StageJob& j = *static_cast<const StageJob*>(context);
    Board& b = g_board;
    // Each worker takes every step-th row from its phase: phase 1 of 4 handles rows 1, 5, 9 and so
    // on. No row is handled twice, so the workers need no locking.
    for (int y = int(phase); y < b.height; y += int(step)) {
        const uint16_t* row = j.buf + size_t(y) * BOARD_STRIDE;
        uint32_t* st = b.lfb_stage.data() + size_t(y) * BOARD_STRIDE;
        // The columns between the screen width and the stride are zeroed.
        for (int x = 0; x < BOARD_STRIDE; ++x) st[x] = x < b.width ? j.expand[row[x]] : 0;
        // This second copy lets unstage_rows tell which pixels the program wrote.
        std::memcpy(b.lfb_found.data() + size_t(y) * BOARD_STRIDE, st, BOARD_STRIDE * sizeof(uint32_t));
    }
}

void unstage_rows(const void* context, unsigned phase, unsigned step) {
    // The row callback takes a const pointer, but here the context is the destination buffer
    // itself.
    uint16_t* dst = static_cast<uint16_t*>(const_cast<void*>(context));
    const Board& b = g_board;
    for (int y = int(phase); y < b.height; y += int(step)) {
        uint16_t* row = dst + size_t(y) * BOARD_STRIDE;
        const uint32_t* st = b.lfb_stage.data() + size_t(y) * BOARD_STRIDE;
        const uint32_t* was = b.lfb_found.data() + size_t(y) * BOARD_STRIDE;
        // Only changed pixels go back. One rewritten with the value it already had counts as not
        // written.
        for (int x = 0; x < b.width; ++x) {
            if (st[x] == was[x]) continue;  // not written: what the board drew meanwhile stays
            int r, g, bl, a;
            board_unpack(st[x], b.lfb_format, &r, &g, &bl, &a);
            row[x] = board_565(r, g, bl);
        }
    }
}

// Merges a staged 32-bit write lock into its colour buffer. Does nothing when none is pending, so
// callers needn't check first.
void flush_lfb() {
    Board& b = g_board;
    if (!b.lfb_locked) return;
    board_flush();
    // Cleared before the buffer lookup, so the lock is over even if the window is gone.
    b.lfb_locked = false;
    uint16_t* dst = board_buffer(b.lfb_buffer);
    if (!dst) return;
    board_parallel_rows(unstage_rows, dst);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------
uint32_t board_texture_memory() {
    const PcModuleHost* h = g_board.host;
    if (!h || !h->board_texture_memory) return BOARD_TEXTURE_MEMORY;
    const uint32_t bytes = h->board_texture_memory();
    // An answer of 0 or above the maximum falls back to the default size.
    return bytes > 0 && bytes <= BOARD_TEXTURE_MEMORY_MAX ? bytes : BOARD_TEXTURE_MEMORY;
}
// Turns a buffer's role into its memory. Roles rotate with b.front: with three buffers and front =
// 2, the back buffer is index 0 and the triple buffer index 1. Null means no window or no such
// buffer, and callers must check for it.
uint16_t* board_buffer(int buffer) {
    Board& b = g_board;
    if (!b.open || b.num_color <= 0) return nullptr;
    int index;
    switch (buffer) {
    case GR_BUFFER_FRONTBUFFER: index = b.front; break;
    // With a single colour buffer this gives index 0 again, so back and front are the same memory.
    case GR_BUFFER_BACKBUFFER: index = (b.front + 1) % b.num_color; break;
    case GR_BUFFER_TRIPLEBUFFER:
        if (b.num_color < 3) return nullptr;
        index = (b.front + 2) % b.num_color;
        break;
    default: return nullptr;
    }
    return b.color[index].data();
}

void board_unpack(GrColor_t c, GrColorFormat_t format, int* r, int* g, int* b, int* a) {
    // b3 is the top byte. 0x80FF0040 read as ARGB is alpha 128, red 255, green 0, blue 64; read as
    // ABGR, red and blue trade places.
    const int b0 = int(c & 255), b1 = int((c >> 8) & 255), b2 = int((c >> 16) & 255), b3 = int(c >> 24);
    switch (format) {
    case GR_COLORFORMAT_ABGR: *a = b3, *b = b2, *g = b1, *r = b0; break;
    case GR_COLORFORMAT_RGBA: *r = b3, *g = b2, *b = b1, *a = b0; break;
    case GR_COLORFORMAT_BGRA: *b = b3, *g = b2, *r = b1, *a = b0; break;
    default: *a = b3, *r = b2, *g = b1, *b = b0; break;
    }
}

// The inverse of board_unpack. Components must lie in 0..255, since nothing is masked and a larger
// one would spill into its neighbour.
GrColor_t board_pack(int r, int g, int b, int a, GrColorFormat_t format) {
    const auto w = [](int b3, int b2, int b1, int b0) {
        return GrColor_t(uint32_t(b3) << 24 | uint32_t(b2) << 16 | uint32_t(b1) << 8 | uint32_t(b0));
    };
    switch (format) {
    case GR_COLORFORMAT_ABGR: return w(a, b, g, r);
    case GR_COLORFORMAT_RGBA: return w(r, g, b, a);
    case GR_COLORFORMAT_BGRA: return w(b, g, r, a);
    default: return w(a, r, g, b);
    }
}

// The distance that belongs to a fog table entry. It doubles every four entries: 0 gives 8/8 = 1,
// 1 gives 8/7, 4 gives 16/8 = 2, and the last, 63, gives 262144/5 = 52428.8.
float board_fog_index_w(int i) { return std::ldexp(1.0f, 3 + (i >> 2)) / float(8 - (i & 3)); }

namespace {

// Works out the distances once at load time.
struct FogW {
    float w[GR_FOG_TABLE_SIZE];
    FogW() {
        for (int i = 0; i < GR_FOG_TABLE_SIZE; ++i) w[i] = board_fog_index_w(i);
    }
};
const FogW FOG_W;

}  // namespace

const float* board_fog_w = FOG_W.w;

// ---------------------------------------------------------------------------
// The module's attachment to the machine
// ---------------------------------------------------------------------------
BOARD_API void qzpc_module_attach(const PcModuleHost* host) {
    // A host record smaller than the one compiled here lacks fields this module reads, so it is
    // refused and nothing changes.
    if (!host || host->size < sizeof(PcModuleHost)) return;
    power_up();
    // Only the pointer is kept, so the host's record must stay alive. It is set before
    // board_attach, so the host may already use the module from inside that call.
    g_board.host = host;
    if (host->board_attach) host->board_attach(&MODULE);
}

// ---------------------------------------------------------------------------
// Start, stop
// ---------------------------------------------------------------------------
BOARD_API void grGlideInit(void) {
    // A repeated init closes the window and drops the textures, so the program starts over.
    if (g_board.open) close_window();
    board_textures_reset();
    g_board.inited = true;
    g_board.type = board_type();
}

BOARD_API FxBool grSstQueryHardware(GrHwConfiguration* hw) {
    if (!hw) return FXFALSE;
    // Cleared before the board is looked for, so the caller gets a zeroed record even when the
    // answer is FXFALSE.
    std::memset(hw, 0, sizeof *hw);
    const int type = board_type();
    if (type == PC_BOARD_NONE) return FXFALSE;
    hw->num_sst = 1;
    hw->SSTs[0].type = type;
    GrVoodooConfig_t& c = hw->SSTs[0].sstBoard;
    // Bytes to megabytes.
    c.fbRam = int(BOARD_FRAME_MEMORY >> 20);
    c.fbiRev = 2;
    c.nTexelfx = 1;
    c.tmuRev[0] = 1;
    c.tmuRam[0] = int(board_texture_memory() >> 20);
    return FXTRUE;
}

BOARD_API void grSstSelect(int which_sst) { (void)which_sst; }

BOARD_API FxBool grSstWinOpen(FxU32 hwnd, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                              GrColorFormat_t color_format, GrOriginLocation_t origin, int num_color_buffers,
                              int num_aux_buffers) {
    Board& b = g_board;
    // All checks come before close_window, so a refused request leaves an open window as it was.
    if (!b.inited || board_type() == PC_BOARD_NONE) return FXFALSE;
    if (resolution < 0 || resolution >= int(sizeof RESOLUTIONS / sizeof RESOLUTIONS[0])) return FXFALSE;
    if (refresh < GR_REFRESH_60Hz || refresh > GR_REFRESH_120Hz || !valid_color_format(color_format)) return FXFALSE;
    if (origin != GR_ORIGIN_UPPER_LEFT && origin != GR_ORIGIN_LOWER_LEFT) return FXFALSE;
    if (num_color_buffers < 1 || num_color_buffers > 3 || num_aux_buffers < 0 || num_aux_buffers > 1) return FXFALSE;
    const Resolution r = RESOLUTIONS[resolution];
    // Two bytes per pixel for each buffer: 640 x 480 with two colour buffers and depth needs
    // 1843200 bytes. Counted with the visible width, though the rows below are allocated at the
    // full stride.
    const uint64_t need = uint64_t(r.width) * r.height * 2 * uint64_t(num_color_buffers + num_aux_buffers);
    if (need > BOARD_FRAME_MEMORY) return FXFALSE;
    close_window();
    b.width = r.width;
    b.height = r.height;
    b.color_format = b.lfb_format = color_format;
    b.origin = origin;
    b.num_color = num_color_buffers;
    b.has_aux = num_aux_buffers > 0;
    for (int i = 0; i < num_color_buffers; ++i) b.color[i].assign(size_t(BOARD_STRIDE) * size_t(r.height), 0);
    // 0xFFFF is the largest depth, so with the default less-than test any smaller value passes.
    if (b.has_aux) b.depth.assign(size_t(BOARD_STRIDE) * size_t(r.height), 0xFFFF);
    b.front = 0;
    default_state(&b.rs, r.width, r.height);
    // Set last, since board_buffer hands out nothing until then.
    b.open = true;
    return FXTRUE;
}

BOARD_API void grGlideShutdown(void) {
    close_window();
    board_textures_reset();
    g_board.inited = false;
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------
BOARD_API void grRenderBuffer(GrBuffer_t buffer) {
    // An unknown buffer leaves the old choice in place.
    if (buffer == GR_BUFFER_FRONTBUFFER || buffer == GR_BUFFER_BACKBUFFER || buffer == GR_BUFFER_TRIPLEBUFFER)
        g_board.rs.render_buffer = buffer;
}

BOARD_API void grBufferSwap(int swap_interval) {
    Board& b = g_board;
    if (!b.open) return;
    // Must precede the change of front, after which GR_BUFFER_BACKBUFFER names another buffer.
    board_flush();
    (void)swap_interval;  // the machine shows each swapped page for at least one frame
    // Only the index moves and no pixels are copied. With two buffers the old front becomes the
    // back buffer and keeps its picture.
    b.front = (b.front + 1) % b.num_color;
    if (b.host && b.host->frame_shown) b.host->frame_shown();
}

// Swaps take effect at once.
BOARD_API int grBufferNumPending(void) { return 0; }

namespace {

struct ClearJob {
    uint16_t* dst;
    uint16_t color, depth;
};

// n copies of v from p, eight a store (the compiler leaves the plain loop
// at one a store).
void fill16(uint16_t* p, size_t n, uint16_t v) {
    typedef uint16_t U8 __attribute__((vector_size(16)));
    const U8 eight = {v, v, v, v, v, v, v, v};
    size_t i = 0;
    // memcpy puts no alignment demand on p, which may start at any clip column. For n = 13 this
    // stores eight at once and the loop below adds five.
    for (; i + 8 <= n; i += 8) std::memcpy(p + i, &eight, sizeof eight);
    for (; i < n; ++i) p[i] = v;
}

void clear_rows(const void* context, unsigned phase, unsigned step) {
    const ClearJob& j = *static_cast<const ClearJob*>(context);
    Board& b = g_board;
    // The first row at or below the clip top that belongs to this phase. With clip_miny 10, step 4
    // and phase 1 it is 10 + (1 + 4 - 2) % 4 = 13, and 13 % 4 is 1 again.
    const int first = b.rs.clip_miny + int((phase + step - unsigned(b.rs.clip_miny) % step) % step);
    // In locals: the stores could alias the job's and the board's fields,
    // which would then be read again for every pixel.
    const int x0 = b.rs.clip_minx, y1 = b.rs.clip_maxy, cols = b.rs.clip_maxx - x0;
    // An empty clip window clears nothing; a negative count would become a huge size_t.
    if (cols <= 0) return;
    const uint16_t color = j.color, depth = j.depth;
    uint16_t* const colour_rows = j.dst + x0;
    // The depth buffer is cleared along with the colour, whatever the depth mask says, and skipped
    // if the window has none.
    uint16_t* const depth_rows = b.has_aux ? b.depth.data() + x0 : nullptr;
    for (int y = first; y < y1; y += int(step)) {
        const size_t row = size_t(y) * BOARD_STRIDE;
        fill16(colour_rows + row, size_t(cols), color);
        if (depth_rows) fill16(depth_rows + row, size_t(cols), depth);
    }
}

}  // namespace

// Clears the clip window of the current render buffer, not the whole screen. Without a buffer it
// does nothing.
BOARD_API void grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU16 depth) {
    Board& b = g_board;
    uint16_t* dst = board_buffer(b.rs.render_buffer);
    if (!dst) return;
    board_flush();
    (void)alpha;  // no alpha buffer beside the depth buffer
    int r, g, bl, a;
    // Uses the format given at window open; grLfbWriteColorFormat has no effect here.
    board_unpack(color, b.color_format, &r, &g, &bl, &a);
    const ClearJob job = {dst, board_565(r, g, bl), depth};
    board_parallel_rows(clear_rows, &job);
}

BOARD_API void grClipWindow(FxU32 minx, FxU32 miny, FxU32 maxx, FxU32 maxy) {
    Board& b = g_board;
    // The comparison is unsigned, so a negative number passed by the program arrives as a huge one
    // and is cut to the screen size.
    const auto lim = [](FxU32 v, int max) { return v > FxU32(max) ? max : int(v); };
    int x0 = lim(minx, b.width), x1 = lim(maxx, b.width), y0 = lim(miny, b.height), y1 = lim(maxy, b.height);
    // The buffers are stored top row first, so a lower-left window is turned over: on 480 lines,
    // 0..100 becomes 380..480.
    if (b.origin == GR_ORIGIN_LOWER_LEFT) {
        const int t = b.height - y1;
        y1 = b.height - y0;
        y0 = t;
    }
    // A reversed window becomes an empty one, which keeps minimum <= maximum for the code that
    // loops over it.
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    b.rs.clip_minx = x0;
    b.rs.clip_maxx = x1;
    b.rs.clip_miny = y0;
    b.rs.clip_maxy = y1;
}

// ---------------------------------------------------------------------------
// Frame buffer
// ---------------------------------------------------------------------------
BOARD_API FxBool grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t write_mode, GrOriginLocation_t origin,
                           FxBool pixel_pipeline, GrLfbInfo_t* info) {
    Board& b = g_board;
    (void)origin;
    (void)pixel_pipeline;  // writes go straight to the buffer
    // The caller must fill in the size field before the call.
    if (!info || info->size < GR_LFBINFO_SIZE) return FXFALSE;
    uint16_t* buf = board_buffer(buffer);
    if (!buf) return FXFALSE;
    board_flush();
    // Only the lowest bit tells reading from writing; other bits of type are ignored.
    if ((type & 1) == GR_LFB_READ_ONLY) {
        b.lock_read = true;
        // Readers get the colour buffer itself, with no copy, so the stride is in bytes of 16-bit
        // pixels.
        info->lfbPtr = buf;
        info->strideInBytes = BOARD_STRIDE * 2;
        info->writeMode = GR_LFBWRITEMODE_565;
        info->origin = GR_ORIGIN_UPPER_LEFT;
        return FXTRUE;
    }
    if (write_mode == GR_LFBWRITEMODE_565 || write_mode == GR_LFBWRITEMODE_ANY) {
        // Merges an earlier staged lock first; otherwise its pixels would land later, on top of
        // what is now written directly.
        flush_lfb();
        b.lock_direct_write = true;
        info->lfbPtr = buf;
        info->strideInBytes = BOARD_STRIDE * 2;
        info->writeMode = GR_LFBWRITEMODE_565;
        info->origin = GR_ORIGIN_UPPER_LEFT;
        return FXTRUE;
    }
    if (write_mode != GR_LFBWRITEMODE_8888 && write_mode != GR_LFBWRITEMODE_888) return FXFALSE;
    // The staging buffers are about to be reused, so writes still waiting in them must go out
    // first.
    flush_lfb();
    b.lfb_stage.resize(size_t(BOARD_STRIDE) * size_t(b.height));
    b.lfb_found.resize(b.lfb_stage.size());
    // The table is built here, before the workers start, so they only read it.
    const StageJob job = {buf, expand_table()};
    board_parallel_rows(stage_rows, &job);
    b.lfb_locked = true;
    b.lfb_buffer = buffer;
    info->lfbPtr = b.lfb_stage.data();
    info->strideInBytes = BOARD_STRIDE * 4;
    // Both the 8888 and the 888 mode use 32 bits per pixel, which the stride above reflects.
    info->writeMode = write_mode;
    info->origin = GR_ORIGIN_UPPER_LEFT;
    return FXTRUE;
}

BOARD_API FxBool grLfbUnlock(GrLock_t type, GrBuffer_t buffer) {
    Board& b = g_board;
    if (!b.open) return FXFALSE;
    board_flush();
    if ((type & 1) == GR_LFB_READ_ONLY) b.lock_read = false;
    else b.lock_direct_write = false;
    // Staged pixels reach the screen buffer here, and only when the buffer matches the one locked.
    // An unlock without a matching lock still returns FXTRUE.
    if ((type & 1) == GR_LFB_WRITE_ONLY && b.lfb_locked && b.lfb_buffer == buffer) flush_lfb();
    return FXTRUE;
}

BOARD_API void grLfbWriteColorFormat(GrColorFormat_t color_format) {
    // Applies to staged locks and to 32-bit grLfbWriteRegion data. An invalid format keeps the old
    // one.
    if (valid_color_format(color_format)) g_board.lfb_format = color_format;
}

namespace {

// The part of a w x h region at (x, y) that lies on the screen.
bool clip_region(FxU32 x, FxU32 y, FxU32 w, FxU32 h, int* x0, int* y0, int* cols, int* rows) {
    const Board& b = g_board;
    // A start beyond the screen leaves nothing to copy. The sums below use 64 bits so that a huge
    // width can't wrap: on a 640-wide screen, x = 600 and w = 100 give 40 columns.
    if (x >= FxU32(b.width) || y >= FxU32(b.height)) return false;
    *x0 = int(x);
    *y0 = int(y);
    *cols = int(uint64_t(x) + w > uint64_t(b.width) ? FxU32(b.width) - x : w);
    *rows = int(uint64_t(y) + h > uint64_t(b.height) ? FxU32(b.height) - y : h);
    // Also refuses a region of zero width or height.
    return *cols > 0 && *rows > 0;
}

}  // namespace

BOARD_API FxBool grLfbReadRegion(GrBuffer_t src_buffer, FxU32 src_x, FxU32 src_y, FxU32 src_width,
                                 FxU32 src_height, FxU32 dst_stride, void* dst_data) {
    const uint16_t* src = board_buffer(src_buffer);
    // The destination stride is in bytes and must hold a full requested row, even if part of it
    // will be clipped.
    if (!src || !dst_data || uint64_t(dst_stride) < uint64_t(src_width) * 2) return FXFALSE;
    int x0, y0, cols, rows;
    if (!clip_region(src_x, src_y, src_width, src_height, &x0, &y0, &cols, &rows)) return FXFALSE;
    board_flush();
    uint8_t* dst = static_cast<uint8_t*>(dst_data);
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + size_t(y) * dst_stride, src + size_t(y0 + y) * BOARD_STRIDE + size_t(x0), size_t(cols) * 2);
    // A region that reaches over the edge is copied as far as it is visible, yet the result is
    // FXFALSE.
    return FxU32(cols) == src_width && FxU32(rows) == src_height;
}

BOARD_API FxBool grLfbWriteRegion(GrBuffer_t dst_buffer, FxU32 dst_x, FxU32 dst_y, GrLfbSrcFmt_t src_format,
                                  FxU32 src_width, FxU32 src_height, FxI32 src_stride, void* src_data) {
    uint16_t* dst = board_buffer(dst_buffer);
    // 0 stands for an unsupported source format and is refused below.
    const int bytes = src_format == GR_LFB_SRC_FMT_565 ? 2 : src_format == GR_LFB_SRC_FMT_8888 ? 4 : 0;
    if (!dst || !src_data || !bytes || src_stride < 0 || uint64_t(src_stride) < uint64_t(src_width) * uint64_t(bytes))
        return FXFALSE;
    int x0, y0, cols, rows;
    if (!clip_region(dst_x, dst_y, src_width, src_height, &x0, &y0, &cols, &rows)) return FXFALSE;
    board_flush();
    const uint8_t* src = static_cast<const uint8_t*>(src_data);
    for (int y = 0; y < rows; ++y) {
        uint16_t* row = dst + size_t(y0 + y) * BOARD_STRIDE + size_t(x0);
        const uint8_t* s = src + size_t(y) * size_t(src_stride);
        // 565 rows match the buffer's own layout and are copied whole; 32-bit pixels are converted
        // one by one.
        if (bytes == 2) {
            std::memcpy(row, s, size_t(cols) * 2);
        } else {
            for (int x = 0; x < cols; ++x) {
                uint32_t c;
                // memcpy, because the program's data need not be aligned to four bytes.
                std::memcpy(&c, s + size_t(x) * 4, 4);
                int r, g, bl, a;
                board_unpack(c, g_board.lfb_format, &r, &g, &bl, &a);
                row[x] = board_565(r, g, bl);
            }
        }
    }
    return FxU32(cols) == src_width && FxU32(rows) == src_height;
}

BOARD_API void grGlideGetState(GrState* state) {
    if (!state) return;
    std::memset(state, 0, sizeof *state);
    // The state record is the board's own BoardRender, opaque to the program, with zeros behind
    // it. It must fit within GrState.
    std::memcpy(state, &g_board.rs, sizeof g_board.rs);
}

BOARD_API void grGlideSetState(const GrState* state) {
    if (!state) return;
    BoardRender rs;
    // Works on a copy, so the bounds are corrected before the board sees them. The other fields
    // are taken as they are.
    std::memcpy(&rs, state, sizeof rs);
    // The clip window is kept within the screen whatever the record holds.
    const Board& b = g_board;
    if (rs.clip_minx < 0 || rs.clip_maxx > b.width || rs.clip_minx > rs.clip_maxx || rs.clip_miny < 0 ||
        rs.clip_maxy > b.height || rs.clip_miny > rs.clip_maxy) {
        rs.clip_minx = rs.clip_miny = 0;
        rs.clip_maxx = b.width;
        rs.clip_maxy = b.height;
    }
    g_board.rs = rs;
}

// Combine settings, culling, clip window and depth function keep their values.
BOARD_API void grDisableAllEffects(void) {
    BoardRender& rs = g_board.rs;
    rs.blend_rgb_sf = rs.blend_a_sf = GR_BLEND_ONE;
    rs.blend_rgb_df = rs.blend_a_df = GR_BLEND_ZERO;
    rs.alpha_test = GR_CMP_ALWAYS;
    rs.chroma_mode = GR_CHROMAKEY_DISABLE;
    rs.depth_mode = GR_DEPTHBUFFER_DISABLE;
    rs.fog_mode = GR_FOG_DISABLE;
}

// ---------------------------------------------------------------------------
// Depth
// ---------------------------------------------------------------------------
BOARD_API void grDepthBufferMode(GrDepthBufferMode_t mode) {
    // A mode out of range is ignored, as in the other range-checked setters below.
    if (mode >= GR_DEPTHBUFFER_DISABLE && mode <= GR_DEPTHBUFFER_WBUFFER_COMPARE_TO_BIAS) g_board.rs.depth_mode = mode;
}
BOARD_API void grDepthBufferFunction(GrCmpFnc_t function) {
    if (function >= GR_CMP_NEVER && function <= GR_CMP_ALWAYS) g_board.rs.depth_func = function;
}
// Any nonzero value becomes FXTRUE.
BOARD_API void grDepthMask(FxBool mask) { g_board.rs.depth_mask = mask ? FXTRUE : FXFALSE; }
BOARD_API void grCullMode(GrCullMode_t mode) {
    if (mode >= GR_CULL_DISABLE && mode <= GR_CULL_POSITIVE) g_board.rs.cull = mode;
}
BOARD_API void grDepthBiasLevel(FxI16 level) { g_board.rs.depth_bias = level; }

// ---------------------------------------------------------------------------
// Colour and alpha
// ---------------------------------------------------------------------------
namespace {

// Sets the five fields together, so no part of an earlier combine function survives.
void color_combine(int function, int factor, int local, int other, int invert) {
    BoardRender& rs = g_board.rs;
    rs.cc_function = function;
    rs.cc_factor = factor;
    rs.cc_local = local;
    rs.cc_other = other;
    rs.cc_invert = invert;
}

}  // namespace

// Translates Glide's ready-made colour functions into settings of the general combine unit. An
// unknown function leaves the current one active.
BOARD_API void guColorCombineFunction(GrColorCombineFnc_t function) {
    constexpr int I = GR_COMBINE_LOCAL_ITERATED, C = GR_COMBINE_LOCAL_CONSTANT, T = GR_COMBINE_OTHER_TEXTURE;
    switch (function) {
    case GR_COLORCOMBINE_ZERO: color_combine(GR_COMBINE_FUNCTION_ZERO, GR_COMBINE_FACTOR_NONE, I, 0, 0); break;
    case GR_COLORCOMBINE_CCRGB: color_combine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, C, 0, 0); break;
    // The DELTA0 variants are handled exactly like the plain iterated colour.
    case GR_COLORCOMBINE_ITRGB:
    case GR_COLORCOMBINE_ITRGB_DELTA0:
        color_combine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, I, 0, 0);
        break;
    case GR_COLORCOMBINE_DECAL_TEXTURE:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, I, T, 0);
        break;
    // The factor is the local colour and other is the texture, so this is texture times constant.
    case GR_COLORCOMBINE_TEXTURE_TIMES_CCRGB:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, C, T, 0);
        break;
    case GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB:
    case GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB_DELTA0:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, I, T, 0);
        break;
    case GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB_ADD_ALPHA:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL_ALPHA, GR_COMBINE_FACTOR_LOCAL, I, T, 0);
        break;
    case GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL_ALPHA, I, T, 0);
        break;
    case GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA_ADD_ITRGB:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_LOCAL_ALPHA, I, T, 0);
        break;
    case GR_COLORCOMBINE_TEXTURE_ADD_ITRGB:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE, I, T, 0);
        break;
    case GR_COLORCOMBINE_TEXTURE_SUB_ITRGB:
        color_combine(GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL, GR_COMBINE_FACTOR_ONE, I, T, 0);
        break;
    // Texture alpha mixes the constant colour with the iterated one.
    case GR_COLORCOMBINE_CCRGB_BLEND_ITRGB_ON_TEXALPHA:
        color_combine(GR_COMBINE_FUNCTION_BLEND, GR_COMBINE_FACTOR_TEXTURE_ALPHA, I, GR_COMBINE_OTHER_CONSTANT, 0);
        break;
    // Zero, inverted, is full intensity in every component.
    case GR_COLORCOMBINE_ONE: color_combine(GR_COMBINE_FUNCTION_ZERO, GR_COMBINE_FACTOR_NONE, I, 0, 1); break;
    default: break;
    }
}

// Stored as given, without being unpacked here.
BOARD_API void grConstantColorValue(GrColor_t value) { g_board.rs.constant = value; }

BOARD_API void grAlphaBlendFunction(GrAlphaBlendFnc_t rgb_sf, GrAlphaBlendFnc_t rgb_df, GrAlphaBlendFnc_t alpha_sf,
                                    GrAlphaBlendFnc_t alpha_df) {
    BoardRender& rs = g_board.rs;
    const auto ok = [](int f) { return f >= GR_BLEND_ZERO && f <= GR_BLEND_ALPHA_SATURATE; };
    // All four factors are checked before any is stored, so one bad value leaves the whole blend
    // unchanged.
    if (!ok(rgb_sf) || !ok(rgb_df) || !ok(alpha_sf) || !ok(alpha_df)) return;
    rs.blend_rgb_sf = rgb_sf;
    rs.blend_rgb_df = rgb_df;
    rs.blend_a_sf = alpha_sf;
    rs.blend_a_df = alpha_df;
}

BOARD_API void grAlphaTestFunction(GrCmpFnc_t function) {
    if (function >= GR_CMP_NEVER && function <= GR_CMP_ALWAYS) g_board.rs.alpha_test = function;
}
BOARD_API void grAlphaTestReferenceValue(GrAlpha_t value) { g_board.rs.alpha_ref = value; }

// Unlike the blend factors, these values are stored without a range check.
BOARD_API void grAlphaCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                              GrCombineOther_t other, FxBool invert) {
    BoardRender& rs = g_board.rs;
    rs.ac_function = function;
    rs.ac_factor = factor;
    rs.ac_local = local;
    rs.ac_other = other;
    rs.ac_invert = invert ? 1 : 0;
}

BOARD_API void guAlphaSource(GrAlphaSource_t mode) {
    switch (mode) {
    case GR_ALPHASOURCE_CC_ALPHA:
        // With the local function the result is the local alpha alone, so the other input given
        // here plays no part.
        grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_CONSTANT,
                       GR_COMBINE_OTHER_ITERATED, FXFALSE);
        break;
    case GR_ALPHASOURCE_ITERATED_ALPHA:
        grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_ITERATED, FXFALSE);
        break;
    case GR_ALPHASOURCE_TEXTURE_ALPHA:
        grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_TEXTURE, FXFALSE);
        break;
    case GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA:
        // The local factor multiplies texture alpha by iterated alpha; the case above uses factor
        // one and so passes texture alpha unchanged.
        grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                       GR_COMBINE_OTHER_TEXTURE, FXFALSE);
        break;
    default: break;
    }
}

BOARD_API void grChromakeyMode(GrChromakeyMode_t mode) {
    // Anything but the enable value turns chroma keying off.
    g_board.rs.chroma_mode = mode == GR_CHROMAKEY_ENABLE ? GR_CHROMAKEY_ENABLE : GR_CHROMAKEY_DISABLE;
}
BOARD_API void grChromakeyValue(GrColor_t value) { g_board.rs.chroma_value = value; }

// ---------------------------------------------------------------------------
// Fog
// ---------------------------------------------------------------------------
BOARD_API void grFogMode(GrFogMode_t mode) {
    // An unknown mode turns fog off rather than keeping the previous mode.
    g_board.rs.fog_mode = (mode == GR_FOG_WITH_TABLE || mode == GR_FOG_WITH_ITERATED_ALPHA) ? mode : GR_FOG_DISABLE;
}
BOARD_API void grFogColorValue(GrColor_t color) { g_board.rs.fog_color = color; }

BOARD_API void guFogGenerateLinear(GrFog_t table[GR_FOG_TABLE_SIZE], float near_z, float far_z) {
    if (!table) return;
    for (int i = 0; i < GR_FOG_TABLE_SIZE; ++i) {
        const float w = board_fog_index_w(i);
        float f;
        // With near 10 and far 110, entry 24 has w = 64, so f is 0.54 and the stored value 137. If
        // far is not beyond near, the ramp becomes a hard step at far_z, which also avoids a
        // division by zero.
        if (far_z > near_z) f = (w - near_z) / (far_z - near_z);
        else f = w >= far_z ? 1.0f : 0.0f;
        // Written as a negated test so that a NaN also ends up as 0 before the conversion to an
        // integer.
        if (!(f > 0.0f)) f = 0.0f;
        if (f > 1.0f) f = 1.0f;
        table[i] = GrFog_t(f * 255.0f);
    }
}

BOARD_API void grFogTable(const GrFog_t table[GR_FOG_TABLE_SIZE]) {
    // Copied, so the program may change or free its table afterwards. The length is in bytes,
    // which takes one byte per entry.
    if (table) std::memcpy(g_board.rs.fog_table, table, GR_FOG_TABLE_SIZE);
}
