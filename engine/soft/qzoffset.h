// T_LTEXTURED and T_LXTEXTURED: affine textured triangles whose rows fetch
// texel i from the row's start texel plus entry i of a per-triangle offset
// table, with no stepping per pixel.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"
#include "toolkit/ktarget.h"

// The offset table shared by every offset-table family: entry i is the
// byte offset from a span's start texel to the texel of its pixel i. It
// has room for the widest row any target can have (widths are signed
// 16-bit, so 32,767 pixels) and the two pixels a span may hold beyond its
// triangle's widest measure; the entries a span needs are always those of
// the current triangle, filled when first needed.
constexpr int32_t QZ_TEXEL_OFFSET_ENTRIES = 32767 + 3;
extern int32_t qz_texel_offsets[QZ_TEXEL_OFFSET_ENTRIES];

// How far the table holds the current triangle's offsets, and the
// accumulators for the next entry.
struct QzTexelOffsetFill {
    int32_t filled;      // entries computed for the current triangle
    int32_t dudx, dvdx;  // its gradients
    int32_t stride;
    int32_t a_u, a_v;    // the accumulators for entry `filled`
};
extern QzTexelOffsetFill qz_texel_offset_fill;
// Smallest and largest of entries 0 .. i of the current triangle.
extern int32_t qz_texel_offsets_low[QZ_TEXEL_OFFSET_ENTRIES];
extern int32_t qz_texel_offsets_high[QZ_TEXEL_OFFSET_ENTRIES];

// Starts the table for a triangle of these gradients and texture stride
// and fills entries 0 .. count - 1 (held to the table).
void qz_fill_texel_offsets(int32_t dudx, int32_t dvdx, int32_t stride, int32_t count);
// Computes entries up to count - 1 (held to the table).
void qz_extend_texel_offsets(int32_t count);
// Makes sure entries 0 .. count - 1 hold the current triangle's offsets;
// returns how many do (count, or fewer at the end of the table).
inline int32_t qz_texel_offsets_ready(int32_t count) {
    if (count <= 0) return 0;
    if (count > qz_texel_offset_fill.filled) qz_extend_texel_offsets(count);
    return count < qz_texel_offset_fill.filled ? count : qz_texel_offset_fill.filled;
}
// The first entry of an unclipped span whose first `skipped` columns were
// cut at the target's left edge: the row goes on from entry `skipped` when
// the table holds the whole row from there, else it restarts at entry 0
// with u and v advanced past the cut by the table's gradients.
inline int32_t qz_texel_offsets_resume(int32_t skipped, int32_t count, int32_t* u, int32_t* v) {
    if (skipped <= 0 || (int64_t)skipped + count <= QZ_TEXEL_OFFSET_ENTRIES) return skipped > 0 ? skipped : 0;
    *u = (int32_t)((uint32_t)*u + (uint32_t)qz_texel_offset_fill.dudx * (uint32_t)skipped);
    *v = (int32_t)((uint32_t)*v + (uint32_t)qz_texel_offset_fill.dvdx * (uint32_t)skipped);
    return 0;
}
// True when every texel start + table[0 .. n - 1] lies in 0 .. texel_count
// - 1. Entries entry .. entry + n - 1 the current triangle holds are
// bounded by the smallest and largest entry up to the last one; any other
// table is read through.
bool qz_texel_offsets_scan_inside(int64_t start, const int32_t* table, int32_t n, int64_t texel_count);
inline bool qz_texel_offsets_entries_inside(int64_t start, int32_t entry, int32_t n, int64_t texel_count) {
    const int32_t last = entry + n - 1;
    return start + qz_texel_offsets_low[last] >= 0 && start + qz_texel_offsets_high[last] < texel_count;
}
inline bool qz_texel_offsets_inside(int64_t start, const int32_t* table, int32_t n, int64_t texel_count) {
    if (n < 1 || !table) return false;
    const uintptr_t base = (uintptr_t)qz_texel_offsets, at = (uintptr_t)table;
    if (at >= base && (at - base) % sizeof(int32_t) == 0) {
        const uint64_t entry = (at - base) / sizeof(int32_t);
        if (entry + (uint64_t)n <= (uint64_t)qz_texel_offset_fill.filled)
            return qz_texel_offsets_entries_inside(start, (int32_t)entry, n, texel_count);
    }
    return qz_texel_offsets_scan_inside(start, table, n, texel_count);
}

void qz_raster_ltextured(QzPolygon* polygon, const KbxBlock* texture);
void qz_raster_ltextured_clipped(QzPolygon* polygon, const KbxBlock* texture);

// Rows: xl, xr 16.16, u and v (16.16) at xl; the clipped span takes the
// gradients for its left-clip advance only. Each picks its loop by
// QZ_RASTER_TRANSPARENT.
void qz_span_ltextured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v);
void qz_span_ltextured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                               int32_t dvdx);
void qz_span_ltextured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                               int32_t dvdx, int32_t y);

// Pixel i = the texel at start offset + table[i] (start offset counted from
// the current texture's first texel). A texel outside the texture is never
// read: such a pixel takes the nearest texel inside it.
void qz_loop_offsets_texel(uint8_t* dst, int64_t start, const int32_t* table, int32_t count);
void qz_loop_offsets_texel_transparent(uint8_t* dst, int64_t start, const int32_t* table, int32_t count);
