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

// Starts the table for a triangle of these gradients and texture stride
// and fills entries 0 .. count - 1 (held to the table).
void qz_fill_texel_offsets(int32_t dudx, int32_t dvdx, int32_t stride, int32_t count);
// Makes sure entries 0 .. count - 1 hold the current triangle's offsets;
// returns how many do (count, or fewer at the end of the table).
int32_t qz_texel_offsets_ready(int32_t count);
// The first entry of an unclipped span whose first `skipped` columns were
// cut at the target's left edge: the row goes on from entry `skipped` when
// the table holds the whole row from there, else it restarts at entry 0
// with u and v advanced past the cut by the table's gradients.
int32_t qz_texel_offsets_resume(int32_t skipped, int32_t count, int32_t* u, int32_t* v);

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
