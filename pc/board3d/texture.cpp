// The board's texture unit: texture memory, downloads, the palette and
// narrow-channel tables, the texels as the rasterizer reads them, and the
// .3DF file reader.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "pc/board3d/board.h"
#include "pc/texkit/texformat.h"

// Texture memory is handed out front to back as handles that index a list, and the raw bytes
// copied there are decoded to 32-bit ARGB when a texture is next drawn. A caller allocates a
// handle, downloads its texels and selects it as the source; board_texture_current then resolves
// the handle and describes the decoded levels. The palette and narrow-channel tables are shared,
// so a generation counter tells when decoded texels are out of date. Waiting triangles may point
// into decoded texels, so code that remakes or drops them flushes first. The .3DF reader at the
// end only fills the caller's buffers and touches no texture memory.
#define BOARD_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t MAX_MIPS = 65536;

// Clamps each channel to 0..255 before packing. yiq depends on this, since its sums can leave the
// range: 250 + 20 packs as 255 instead of spilling into the next channel.
inline uint32_t argb(int a, int r, int g, int b) {
    const auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}
// These widen a field by repeating its bits, so 0 stays 0 and the largest value becomes exactly
// 255. For example, bits3(5) is 160 | 20 | 2 = 182, and bits3(7) is 255.
inline int bits3(unsigned v) { return int((v << 5) | (v << 2) | (v >> 1)); }
inline int bits2(unsigned v) { return int(v * 0x55); }
inline int bits4(unsigned v) { return int(v * 0x11); }

uint32_t yiq(const GuNccTable& t, unsigned v) {
    const int y = t.yRGB[(v >> 4) & 15];
    const unsigned i = (v >> 2) & 3, q = v & 3;
    return argb(255, y + t.iRGB[i][0] + t.qRGB[q][0], y + t.iRGB[i][1] + t.qRGB[q][1],
                y + t.iRGB[i][2] + t.qRGB[q][2]);
}

// Turns one texel into ARGB. Formats without alpha come out opaque, and an unknown format gives
// opaque white. pal is indexed by a whole byte, so it needs 256 entries.
uint32_t decode(const BoardMip& m, const uint8_t* p, const GuNccTable& ncc, const FxU32* pal) {
    unsigned v = p[0];
    if (tex_texel_bytes(m.format) == 2) {
        uint16_t v16;
        // Two-byte texels are read in the host's byte order, the order gu3dfLoad leaves them in;
        // memcpy avoids an unaligned access.
        std::memcpy(&v16, p, 2);
        v = v16;
    }
    switch (m.format) {
    case GR_TEXFMT_RGB_332: return argb(255, bits3(v >> 5), bits3((v >> 2) & 7), bits2(v & 3));
    case GR_TEXFMT_YIQ_422: return yiq(ncc, v);
    case GR_TEXFMT_ALPHA_8: return argb(int(v), int(v), int(v), int(v));
    case GR_TEXFMT_INTENSITY_8: return argb(255, int(v), int(v), int(v));
    case GR_TEXFMT_ALPHA_INTENSITY_44: return argb(bits4(v >> 4), bits4(v & 15), bits4(v & 15), bits4(v & 15));
    // The palette entry's top byte is dropped: here alpha is full, and in AP_88 it comes from the
    // texel's own high byte.
    case GR_TEXFMT_P_8: return 0xFF000000u | (pal[v] & 0xFFFFFF);
    case GR_TEXFMT_ARGB_8332:
        return argb(int(v >> 8), bits3((v >> 5) & 7), bits3((v >> 2) & 7), bits2(v & 3));
    case GR_TEXFMT_AYIQ_8422: return (yiq(ncc, v & 255) & 0xFFFFFF) | uint32_t(v >> 8) << 24;
    case GR_TEXFMT_RGB_565:
        return argb(255, board_expand5(v >> 11), board_expand6((v >> 5) & 63), board_expand5(v & 31));
    case GR_TEXFMT_ARGB_1555:
        return argb((v & 0x8000) ? 255 : 0, board_expand5((v >> 10) & 31), board_expand5((v >> 5) & 31),
                    board_expand5(v & 31));
    case GR_TEXFMT_ARGB_4444: return argb(bits4(v >> 12), bits4((v >> 8) & 15), bits4((v >> 4) & 15), bits4(v & 15));
    case GR_TEXFMT_ALPHA_INTENSITY_88: return argb(int(v >> 8), int(v & 255), int(v & 255), int(v & 255));
    case GR_TEXFMT_AP_88: return uint32_t(v >> 8) << 24 | (pal[v & 255] & 0xFFFFFF);
    default: return 0xFFFFFFFFu;
    }
}

// Decodes all levels in one run, in the order they lie in texture memory; board_texture_current
// relies on that order when it works out the level pointers.
void make_argb(BoardMip& m) {
    board_flush();  // waiting triangles may read the texels remade here
    const Board& b = g_board;
    const int bytes = tex_texel_bytes(m.format);
    const size_t texels = m.size / size_t(bytes);
    // Resizing can move the buffer, which leaves pointers from an earlier board_texture_current
    // dangling.
    m.argb.resize(texels);
    // A table that came with the texture's own download wins over the shared one.
    const GuNccTable& ncc = m.has_ncc ? m.ncc : b.ncc[0];
    const uint8_t* p = b.tmem.data() + m.start;
    for (size_t i = 0; i < texels; ++i) m.argb[i] = decode(m, p + i * size_t(bytes), ncc, b.palette);
    // Recorded last, so the texels count as current until a table download raises the board's
    // generation.
    m.argb_generation = b.table_generation;
}

// The pointer is good only until the list grows or is cleared, so callers look it up afresh from
// the handle. An id past the end, such as the null handle, gives nullptr.
BoardMip* mip(GrMipMapId_t id) { return id < g_board.mips.size() ? &g_board.mips[id] : nullptr; }

}  // namespace

void board_textures_reset() {
    board_flush();
    Board& b = g_board;
    // Swapping with an empty vector gives the storage back, which clear() would not do.
    std::vector<BoardMip>().swap(b.mips);
    b.tmem.assign(board_texture_memory(), 0);
    b.tmem_used = 0;
    b.rs.source = GR_NULL_MIPMAP_HANDLE;
}

// Returns false, with out untouched, when the source handle names no texture or its texels were
// never downloaded. The level pointers lead into the texture's own buffer and are not copies.
bool board_texture_current(BoardTexture* out) {
    Board& b = g_board;
    BoardMip* m = mip(b.rs.source);
    if (!m || !m->loaded) return false;
    // Decoding waits until the texture is used, so several table downloads in a row cost one
    // decode.
    if (m->argb_generation != b.table_generation || m->argb.empty()) make_argb(*m);
    size_t offset = 0;
    out->count = 0;
    // A larger LOD number means a smaller level, so this walks from the largest level down, and
    // offset counts the texels of the levels already passed.
    for (GrLOD_t lod = m->large; lod <= m->small; ++lod) {
        int w, h;
        tex_level_size(lod, m->aspect, &w, &h);
        out->levels[out->count] = m->argb.data() + offset;
        out->w[out->count] = w;
        out->h[out->count] = h;
        ++out->count;
        offset += size_t(w) * size_t(h);
    }
    // Texture coordinates span 256 along the longest side whatever the texture's size. With a
    // largest side of 64, large is 2 and the scale is 64 / 256 = 0.25, so coordinate 128 falls on
    // texel 32.
    out->scale = float(256 >> m->large) / 256.0f;
    out->s_clamp = m->s_clamp;
    out->t_clamp = m->t_clamp;
    out->bilinear_min = m->min_filter == GR_TEXTUREFILTER_BILINEAR;
    out->bilinear_mag = m->mag_filter == GR_TEXTUREFILTER_BILINEAR;
    out->lod_bias = m->lod_bias;
    return true;
}

BOARD_API void grTexMipMapMode(GrChipID_t tmu, GrMipMapMode_t mode, FxBool lod_blend) {
    // A call for another unit or with a mode out of range leaves the state as it was.
    if (tmu != GR_TMU0 || mode < GR_MIPMAP_DISABLE || mode > GR_MIPMAP_NEAREST_DITHER) return;
    g_board.rs.mipmap_mode = mode;
    g_board.rs.lod_blend = lod_blend ? 1 : 0;
}

BOARD_API void grTexCombineFunction(GrChipID_t tmu, GrTextureCombineFnc_t function) {
    if (tmu == GR_TMU0) g_board.rs.tex_combine = function;
}

// The handle is stored unchecked; board_texture_current looks it up when it is needed, and a bad
// one then means no texture.
BOARD_API void guTexSource(GrMipMapId_t mmid) { g_board.rs.source = mmid; }

BOARD_API void grTexDownloadTable(GrChipID_t tmu, GrTexTable_t type, void* data) {
    Board& b = g_board;
    if (tmu != GR_TMU0 || !data) return;
    if (type == GR_TEXTABLE_PALETTE) std::memcpy(b.palette, data, sizeof b.palette);
    else if (type == GR_TEXTABLE_NCC0 || type == GR_TEXTABLE_NCC1) std::memcpy(&b.ncc[type], data, sizeof(GuNccTable));
    else return;
    // Makes every decoded texture stale, whatever its format. No flush is needed here, because
    // waiting triangles use texels already decoded and make_argb flushes before replacing those.
    ++b.table_generation;
}

BOARD_API FxU32 grTexTextureMemRequired(FxU32 even_odd, GrTexInfo* info) {
    if (!info) return 0;
    return tex_memory(info->smallLod, info->largeLod, info->aspectRatio, info->format, even_odd);
}

// Takes the next free stretch of texture memory and returns its index in the list as the handle.
// There is no way to free one texture: guTexMemReset drops them all. Any refusal returns the null
// handle and changes nothing.
BOARD_API GrMipMapId_t guTexAllocateMemory(GrChipID_t tmu, FxU8 even_odd_mask, int width, int height,
                                           GrTextureFormat_t format, GrMipMapMode_t mipmap_mode, GrLOD_t small_lod,
                                           GrLOD_t large_lod, GrAspectRatio_t aspect, GrTextureClampMode_t s_clamp,
                                           GrTextureClampMode_t t_clamp, GrTextureFilterMode_t min_filter,
                                           GrTextureFilterMode_t mag_filter, float lod_bias, FxBool trilinear) {
    Board& b = g_board;
    (void)width, (void)height, (void)mipmap_mode, (void)trilinear;
    if (!b.inited || tmu != GR_TMU0 || b.mips.size() >= MAX_MIPS) return GR_NULL_MIPMAP_HANDLE;
    // The board keeps every level; the mask only has to name some.
    if (!(even_odd_mask & GR_MIPMAPLEVELMASK_BOTH)) return GR_NULL_MIPMAP_HANDLE;
    const FxU32 size = tex_memory(small_lod, large_lod, aspect, format);
    if (!size) return GR_NULL_MIPMAP_HANDLE;
    // Rounds up to a multiple of 8: with 13 bytes used, the texture starts at 16.
    const uint32_t start = (b.tmem_used + 7u) & ~7u;
    // Added in 64 bits, so a huge size cannot wrap round and seem to fit.
    if (uint64_t(start) + size > b.tmem.size()) return GR_NULL_MIPMAP_HANDLE;
    board_flush();  // the list of textures may move
    BoardMip m{};
    m.start = start;
    m.size = size;
    m.format = format;
    m.small = small_lod;
    m.large = large_lod;
    m.aspect = aspect;
    m.s_clamp = s_clamp;
    m.t_clamp = t_clamp;
    m.min_filter = min_filter;
    m.mag_filter = mag_filter;
    m.lod_bias = lod_bias;
    b.mips.push_back(std::move(m));
    b.tmem_used = start + size;
    return GrMipMapId_t(b.mips.size() - 1);
}

// src must hold m->size bytes, every level with the largest first. The copy stays within the space
// reserved at allocation.
BOARD_API void guTexDownloadMipMap(GrMipMapId_t mmid, const void* src, const GuNccTable* ncc_table) {
    BoardMip* m = mip(mmid);
    if (!m || !src) return;
    std::memcpy(g_board.tmem.data() + m->start, src, m->size);
    m->loaded = true;
    // Differs from any nonzero table generation, so the next use decodes the new bytes.
    m->argb_generation = 0;
    // Without a table here, one from an earlier download of this texture stays in force.
    if ((m->format == GR_TEXFMT_YIQ_422 || m->format == GR_TEXFMT_AYIQ_8422) && ncc_table) {
        m->ncc = *ncc_table;
        m->has_ncc = true;
    }
}

// Handles start again from 0 afterwards, so an old handle may come to name a new texture. The
// memory keeps its size and its bytes.
BOARD_API void guTexMemReset(void) {
    board_flush();
    Board& b = g_board;
    b.mips.clear();
    b.tmem_used = 0;
    b.rs.source = GR_NULL_MIPMAP_HANDLE;
}

// ---------------------------------------------------------------------------
// .3DF files: four text lines, then the table of the format (big-endian),
// then the texels of every level, largest first (16-bit texels big-endian):
//   3df v1.0
//   <format name>
//   lod range: <largest side> <smallest side>
//   aspect ratio: <w> <h>
// ---------------------------------------------------------------------------
namespace {

struct FormatName {
    const char* name;
    GrTextureFormat_t format;
};
// Names are in lower case because read_line lowers each line before the comparison.
constexpr FormatName FORMAT_NAMES[] = {
    {"rgb332", GR_TEXFMT_RGB_332},     {"yiq", GR_TEXFMT_YIQ_422},          {"a8", GR_TEXFMT_ALPHA_8},
    {"i8", GR_TEXFMT_INTENSITY_8},     {"ai44", GR_TEXFMT_ALPHA_INTENSITY_44}, {"p8", GR_TEXFMT_P_8},
    {"argb8332", GR_TEXFMT_ARGB_8332}, {"ayiq8422", GR_TEXFMT_AYIQ_8422},   {"rgb565", GR_TEXFMT_RGB_565},
    {"argb1555", GR_TEXFMT_ARGB_1555}, {"argb4444", GR_TEXFMT_ARGB_4444},   {"ai88", GR_TEXFMT_ALPHA_INTENSITY_88},
    {"ap88", GR_TEXFMT_AP_88},
};

// Accepts only a whole line that ends in a newline, strips LF or CRLF, and lowers the case so that
// headers match however they are written.
bool read_line(FILE* f, char* out, size_t size) {
    if (!std::fgets(out, int(size), f)) return false;
    const size_t n = std::strlen(out);
    if (n == 0 || out[n - 1] != '\n') return false;  // too long or cut short
    out[n - 1] = 0;
    if (n >= 2 && out[n - 2] == '\r') out[n - 2] = 0;
    for (char* p = out; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
    return true;
}

// Opens through the host's own file function and gives nullptr without a host or a name. The
// caller closes the file.
FILE* open_3df(const char* name) {
    const PcModuleHost* host = g_board.host;
    if (!name || !*name || !host || !host->dos_fopen) return nullptr;
    return host->dos_fopen(name, "rb");
}

// Leaves the file at the first byte after the four lines, where read_table carries on. info is
// filled only once every check has passed.
bool read_header(FILE* f, Gu3dfInfo* info) {
    char line[128];
    if (!read_line(f, line, sizeof line) || std::strncmp(line, "3df v", 5) != 0) return false;
    if (!read_line(f, line, sizeof line)) return false;
    GrTextureFormat_t format = -1;
    for (const FormatName& n : FORMAT_NAMES)
        if (std::strcmp(line, n.name) == 0) format = n.format;
    if (format < 0) return false;
    int large_side, small_side, aw, ah;
    // Catches trailing text: "lod range: 256 1 x" converts three items instead of two and is
    // refused, while trailing blanks are allowed.
    char extra;
    if (!read_line(f, line, sizeof line) ||
        std::sscanf(line, "lod range: %d %d %c", &large_side, &small_side, &extra) != 2)
        return false;
    if (!read_line(f, line, sizeof line) || std::sscanf(line, "aspect ratio: %d %d %c", &aw, &ah, &extra) != 2)
        return false;
    const GrLOD_t large = tex_lod_of(large_side), small = tex_lod_of(small_side);
    // LOD numbers run against size, so small < large means the file gave its smallest side as
    // bigger than its largest.
    if (large < 0 || small < 0 || small < large || aw < 1 || ah < 1 || aw > 8 || ah > 8) return false;
    const GrAspectRatio_t aspect = tex_aspect_of(aw, ah);
    // One side of the ratio must be 1, so 4:2 is refused although it equals 2:1.
    if (aspect < 0 || (aw != 1 && ah != 1)) return false;
    const FxU32 mem = tex_memory(small, large, aspect, format);
    if (!mem) return false;
    int w, h;
    tex_level_size(large, aspect, &w, &h);
    info->header.width = FxU32(w);
    info->header.height = FxU32(h);
    info->header.small_lod = small;
    info->header.large_lod = large;
    info->header.aspect_ratio = aspect;
    info->header.format = format;
    info->mem_required = mem;
    return true;
}

// bytes may be at most 4, the size of the buffer. The bytes 0x12 0x34 give 0x1234; a short read
// returns false and leaves out alone.
bool read_be(FILE* f, int bytes, uint32_t* out) {
    uint8_t b[4];
    if (std::fread(b, 1, size_t(bytes), f) != size_t(bytes)) return false;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[i];
    *out = v;
    return true;
}

// Needs the header's format first, since that decides which table follows. Formats without a table
// read nothing and succeed, which leaves the file at the texels.
bool read_table(FILE* f, Gu3dfInfo* info) {
    const GrTextureFormat_t format = info->header.format;
    uint32_t v;
    if (format == GR_TEXFMT_YIQ_422 || format == GR_TEXFMT_AYIQ_8422) {
        GuNccTable& t = info->table.nccTable;
        std::memset(&t, 0, sizeof t);
        for (int i = 0; i < 16; ++i) {
            if (!read_be(f, 2, &v)) return false;
            // Each luminance takes 16 bits in the file, of which the low 8 are kept.
            t.yRGB[i] = FxU8(v);
        }
        for (auto* vec : {&t.iRGB, &t.qRGB})
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 3; ++c) {
                    if (!read_be(f, 2, &v)) return false;
                    (*vec)[i][c] = FxI16(int16_t(uint16_t(v)));
                }
    } else if (format == GR_TEXFMT_P_8 || format == GR_TEXFMT_AP_88) {
        for (FxU32& e : info->table.palette.data)
            if (!read_be(f, 4, &e)) return false;
    }
    return true;
}

}  // namespace

// Fills in only the header and the size needed, so the caller can allocate data before gu3dfLoad.
// On failure info is unchanged.
BOARD_API FxBool gu3dfGetInfo(const char* filename, Gu3dfInfo* info) {
    if (!info) return FXFALSE;
    FILE* f = open_3df(filename);
    if (!f) return FXFALSE;
    Gu3dfInfo got{};
    const bool ok = read_header(f, &got);
    std::fclose(f);
    if (!ok) return FXFALSE;
    info->header = got.header;
    info->mem_required = got.mem_required;
    return FXTRUE;
}

// Expects data to point to at least info->mem_required bytes. A failure part way through may leave
// data partly overwritten, but the rest of info is changed only on success.
BOARD_API FxBool gu3dfLoad(const char* filename, Gu3dfInfo* info) {
    if (!info || !info->data) return FXFALSE;
    FILE* f = open_3df(filename);
    if (!f) return FXFALSE;
    Gu3dfInfo got{};
    // The caller's buffer was sized by gu3dfGetInfo; a file that changed
    // since then must not be read past it.
    bool ok = read_header(f, &got) && got.mem_required <= info->mem_required && read_table(f, &got);
    if (ok) {
        uint8_t* dst = static_cast<uint8_t*>(info->data);
        if (tex_texel_bytes(got.header.format) == 1) {
            ok = std::fread(dst, 1, got.mem_required, f) == got.mem_required;
        } else {
            // Swaps each 16-bit texel from big-endian to the host's order, which decode expects;
            // single bytes need no swap and are read in one go above.
            for (FxU32 i = 0; ok && i < got.mem_required; i += 2) {
                uint32_t v;
                ok = read_be(f, 2, &v);
                const uint16_t v16 = uint16_t(v);
                if (ok) std::memcpy(dst + i, &v16, 2);
            }
        }
    }
    std::fclose(f);
    if (!ok) return FXFALSE;
    // Copied field by field so that the caller's data pointer survives; got has none of its own.
    info->header = got.header;
    info->table = got.table;
    info->mem_required = got.mem_required;
    return FXTRUE;
}
