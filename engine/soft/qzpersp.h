// T_PTEXTURED, T_PWTEXTURED, T_PXTEXTURED and T_PXWTEXTURED: perspective
// textured triangles. The edges carry 1/z, u/z and v/z; each row is cut
// into runs of qz_perspective_run pixels, exact at every run start and
// drawn by the affine texel loops.
#pragma once

#include <cstdint>

#include "engine/qzframe.h"
#include "engine/qzmath.h"
#include "engine/qzpoly.h"
#include "engine/soft/qzspan.h"
#include "toolkit/ktarget.h"

// 1/z, u/z and v/z of one end of a row (u/z in texels per unit of z).
struct QzPerspective {
    float ooz, uoz, voz;
};

// The run length and shift the spans use: qz_perspective_shift held to
// 0 .. 30 and the run 1 << shift, so a shift set out of range cannot make
// a span shift by a negative or too large count.
inline int32_t qz_perspective_run_shift() {
    const int32_t shift = qz_perspective_shift;
    return shift < 0 ? 0 : shift > 30 ? 30 : shift;
}

// 1 / n as a float for a count n >= 1: the quotient itself, from a table
// for the counts spans and runs have (a division is dearer than the load).
// The entries are the quotients the division gives (IEEE, to nearest).
constexpr int32_t QZ_RECIPROCALS = 4096;
struct QzReciprocals {
    float of[QZ_RECIPROCALS];
    constexpr QzReciprocals() : of{} {
        for (int32_t n = 1; n < QZ_RECIPROCALS; n++) of[n] = 1.0f / (float)n;
    }
};
inline constexpr QzReciprocals qz_reciprocals{};
inline float qz_reciprocal(int64_t n) { return n < QZ_RECIPROCALS ? qz_reciprocals.of[n] : 1.0f / (float)n; }

// The float the texture coordinates are scaled by: one unit in the last
// place above 1/65536 (bit pattern 0x37800001).
float qz_perspective_texel_scale();
// A vertex's perspective values: 1/z, and u/z and v/z as the exact product
// of the 16.16 integer, the texel scale and 1/z rounded once to a float
// (every perspective family forms them so).
QzPerspective qz_perspective_of(const QzPolygonVertex* v);
// That product for one coordinate: qz_perspective_scaled takes a cheaper
// road for the usual operands; qz_perspective_scaled_wide forms it in 128
// bits for every operand. Both give the same float.
float qz_perspective_scaled(int32_t coordinate, float ooz);
float qz_perspective_scaled_wide(int32_t coordinate, float ooz);

void qz_raster_ptextured(QzPolygon* polygon, const KbxBlock* texture);
void qz_raster_ptextured_clipped(QzPolygon* polygon, const KbxBlock* texture);

// Rows: xl, xr 16.16, then both ends' perspective values.
using QzPerspectiveSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                       float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,
                       float r_uoz, float r_voz);
void qz_span_ptextured_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                               float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured_wrap(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                            float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                    float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                   float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                           float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                        float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                                float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_ptextured_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                               float r_ooz, float r_uoz, float r_voz, int32_t y);

QzPerspectiveSpanProc qz_perspective_span_of_mode(int32_t mode);
QzPerspectiveSpanProc qz_perspective_clipped_span_of_mode(int32_t mode);

// ---------------------------------------------------------------------------
// Walking with perspective values: the shared triangle walking hands out
// the rows and x ends; this tracks 1/z, u/z and v/z on both edges beside it
// (per-row steps from one reciprocal per edge, the lower short edge carrying
// on from the upper one, the clipped walk's advance past the top row) and
// gives each row its left and right values. The perspective families of the
// shaded and translucent methods walk with it too, carrying the shade.
// ---------------------------------------------------------------------------
struct QzPerspectiveRow {
    uint8_t* row;
    int32_t y;
    int32_t xl, xr;
    QzPerspective left, right;
    int32_t shade;           // the left edge's 16.16 shade (0 when not carried)
    int32_t shade_gradient;  // ds/dx of the triangle (0 when not carried)
};
using QzPerspectiveRowProc = void (*)(const QzPerspectiveRow* row, void* context);
// How a walk forms a vertex's perspective values.
using QzPerspectiveOfProc = QzPerspective (*)(const QzPolygonVertex* v);

// Walks the polygon's triangle, clipped (clip window rows) or not, with
// qz_perspective_of and no shade; false when it has no height.
bool qz_walk_perspective(const QzPolygon* polygon, bool clipped, QzPerspectiveRowProc proc, void* context);
// The same walk with the vertices' values from `of`, and with `shaded` the
// vertices' shade carried as the walk's one 16.16 value.
bool qz_walk_perspective_with(const QzPolygon* polygon, bool clipped, QzPerspectiveOfProc of, bool shaded,
                              QzPerspectiveRowProc proc, void* context);
