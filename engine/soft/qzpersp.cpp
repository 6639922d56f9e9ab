// The perspective textured family: edges carry 1/z, u/z and v/z; a row is
// drawn in runs that are exact at their first pixel and affine within,
// one division per run, through the affine texel loops.
#include "engine/soft/qzpersp.h"

#include "engine/soft/qzperspwalk.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "engine/qzframe.h"
#include "engine/qzglobals.h"
#include "engine/qzmath.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwrap.h"

namespace {

using namespace qzwrap;

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

// A triangle of one mode and clip form in one piece.
template <bool Wrap, bool Transparent, bool Clipped>
void walk_mode(const QzPolygon* polygon) {
    qzpersp::triangle<false, qzlit::MakeCopy, 0, true, Wrap, Transparent, Clipped>(polygon);
}

void row_covered(const QzPerspectiveRow* r, void*) {
    const QzPerspective &a = r->left, &b = r->right;
    qz_span_ptextured_covered(r->row, r->xl, r->xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz, r->y);
}

void draw_ptextured(const QzPolygon* polygon, const KbxBlock* texture, bool clipped) {
    if (!polygon || !texture) return;
    qz_span_set_texture(texture);
    if (qz_front_to_back) {
        qz_walk_perspective(polygon, clipped, row_covered, nullptr);
        return;
    }
    // The mode is chosen once for the triangle.
    using Walk = void (*)(const QzPolygon*);
    static const Walk walks[2][4] = QZ_WALKS_BY_MODE(walk_mode);
    walks[clipped ? 1 : 0][qz_span.mode & 3](polygon);
}

}  // namespace

float qz_perspective_texel_scale() { return std::bit_cast<float>(0x37800001u); }

namespace {

// A finite non-zero float's magnitude as m x 2^(e - 24), m of 24 bits with
// the top one set: frexp's mantissa taken to 24 bits and its exponent, read
// from the bits for a normal float.
void split_float(float x, uint64_t* m, int* e) {
    const uint32_t bits = std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu;
    const int biased = (int)(bits >> 23);
    if (biased == 0) {  // below the normal range: frexp normalises
        const float f = std::frexp(std::fabs(x), e);
        *m = (uint64_t)std::ldexp(f, 24);
        return;
    }
    *m = (1u << 23) | (bits & 0x7FFFFFu);
    *e = biased - 126;
}

}  // namespace

float qz_perspective_scaled_wide(int32_t coordinate, float ooz) {
    const float k = qz_perspective_texel_scale();
    if (coordinate == 0 || ooz == 0.0f || !std::isfinite(ooz)) return (float)coordinate * k * ooz;
    int ek, eo;
    uint64_t ik, io;
    split_float(k, &ik, &ek);
    split_float(ooz, &io, &eo);
    const uint64_t iu = coordinate < 0 ? (uint64_t)(-(int64_t)coordinate) : (uint64_t)coordinate;
    const unsigned __int128 product = (unsigned __int128)(iu * ik) * io;  // below 2^80
    int exponent = ek + eo - 48;                                           // value = product x 2^exponent
    const uint64_t high = (uint64_t)(product >> 64), low = (uint64_t)product;
    const int bits = high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(low);
    int cut = bits - 24;
    if (exponent + cut < -149) cut = -149 - exponent;  // below the normal range
    uint64_t mantissa;
    if (cut <= 0) {
        mantissa = low;
    } else if (cut >= 128) {
        mantissa = 0;
        exponent += cut;
    } else {
        const unsigned __int128 kept = product >> cut;
        const unsigned __int128 rest = product - (kept << cut);
        const unsigned __int128 half = (unsigned __int128)1 << (cut - 1);
        mantissa = (uint64_t)kept + ((rest > half || (rest == half && (kept & 1))) ? 1 : 0);
        exponent += cut;
    }
    // A 24-bit mantissa of a normal result is the float's bits; ldexp
    // takes the rest (a carry to 2^24, results out of the normal range).
    const int biased = exponent + 150;
    float r;
    if (mantissa >> 23 == 1 && biased >= 1 && biased <= 254)
        r = std::bit_cast<float>(((uint32_t)biased << 23) | ((uint32_t)mantissa & 0x7FFFFFu));
    else
        r = std::ldexp((float)mantissa, exponent);
    if (r > FLT_MAX) r = FLT_MAX;
    const bool negative = (coordinate < 0) != (ooz < 0.0f);
    return negative ? -r : r;
}

// The wide form's result for a normal 1/z and a normal or too large
// product, in one 128-bit multiplication and one conversion: with the
// scale k = 0x800001 x 2^-39 and 1/z = io x 2^(b - 150) (b its biased
// exponent), u k (1/z) is P x 2^(b - 189) for the integer P = |u| 0x800001
// io, below 2^79. P cut to 63 bits with the bits cut off kept as one sticky
// bit rounds to 24 bits (nearest, ties to even, the mode the engine runs
// in) exactly as P does: the sticky bit lies far below the rounding bit,
// and it is set just when a bit below it in P is. So the conversion to a
// float gives the once-rounded P' x 2^-shift; times the power of two (in
// double, exact) it is the result whenever that is at least FLT_MIN. A
// product that rounds to 24 bits at FLT_MIN or above rounds to the same
// float at the subnormal grain (it lies within 2^-151 of FLT_MIN or above
// it); below that the wide form rounds at the subnormal grain. One that
// rounds to 2^128 or above is held at FLT_MAX, as the wide form holds it.
float qz_perspective_scaled(int32_t coordinate, float ooz) {
    const uint32_t bits = std::bit_cast<uint32_t>(ooz);
    const uint32_t biased = (bits >> 23) & 0xFFu;
    // Zero, a subnormal or a non-finite 1/z.
    if (__builtin_expect(biased == 0 || biased == 0xFFu, 0)) return qz_perspective_scaled_wide(coordinate, ooz);
    if (coordinate == 0) return 0.0f * ooz;  // as 0 k (1/z): zero of 1/z's sign
    const uint64_t iu = coordinate < 0 ? (uint64_t)(-(int64_t)coordinate) : (uint64_t)coordinate;
    const uint64_t io = (1u << 23) | (bits & 0x7FFFFFu);
    const unsigned __int128 product = (unsigned __int128)(iu * 0x800001u) * io;
    const uint64_t high = (uint64_t)(product >> 64), low = (uint64_t)product;
    uint64_t m = low;
    int shift = 0;
    if (high != 0 || (int64_t)low < 0) {
        shift = high ? 65 - std::countl_zero(high) : 1;  // 1 .. 16
        m = (uint64_t)(product >> shift) | ((low & ((1ull << shift) - 1)) != 0 ? 1 : 0);
    }
    const float f = (float)(int64_t)m;
    const double r = (double)f * std::bit_cast<double>((uint64_t)(1023 + (int)biased - 189 + shift) << 52);
    if (__builtin_expect(r < (double)FLT_MIN, 0)) return qz_perspective_scaled_wide(coordinate, ooz);
    const float magnitude = r > (double)FLT_MAX ? FLT_MAX : (float)r;
    const bool negative = (coordinate < 0) != (bits >> 31 != 0);
    return negative ? -magnitude : magnitude;
}

QzPerspective qz_perspective_of(const QzPolygonVertex* v) {
    return {v->ooz, qz_perspective_scaled(v->u, v->ooz), qz_perspective_scaled(v->v, v->ooz)};
}

bool qz_walk_perspective(const QzPolygon* polygon, bool clipped, QzPerspectiveRowProc proc, void* context) {
    return qz_walk_perspective_with(polygon, clipped, qz_perspective_of, false, proc, context);
}

bool qz_walk_perspective_with(const QzPolygon* polygon, bool clipped, QzPerspectiveOfProc of, bool shaded,
                              QzPerspectiveRowProc proc, void* context) {
    if (!polygon || !of || !proc) return false;
    auto row = [&](const qzpersp::WalkBlock* blocks, int n, qzpersp::EdgeTracker* edges) {
        qzpersp::each_row(blocks, n, edges,
                          [&](uint8_t* line, int32_t y, int32_t xl, int32_t xr, int32_t shade, qzpersp::V4 l,
                              qzpersp::V4 r) {
            const QzPerspectiveRow w{line, y, xl, xr, qzpersp::perspective_of(l), qzpersp::perspective_of(r),
                                     shade, edges->shade_gradient};
            proc(&w, context);
        });
    };
    return shaded ? qzpersp::walk<true>(polygon, clipped, of, row) : qzpersp::walk<false>(polygon, clipped, of, row);
}

QZ_LIT_SPAN_FORMS(QZ_LIT_PERSPECTIVE_SPAN, qz_span_ptextured, qzlit::MakeCopy)

void qz_span_ptextured_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                               float r_ooz, float r_uoz, float r_voz, int32_t y) {
    qz_cover_span_by_mode(qz_span_ptextured_wrap_clipped, qz_span_ptextured_clipped, y, row, xl, xr, l_ooz, l_uoz,
                          l_voz, r_ooz, r_uoz, r_voz);
}

QzPerspectiveSpanProc qz_perspective_span_of_mode(int32_t mode) {
    static const QzPerspectiveSpanProc spans[4] = {qz_span_ptextured, qz_span_ptextured_wrap,
                                                   qz_span_ptextured_transparent, qz_span_ptextured_wrap_transparent};
    return spans[mode & 3];
}

QzPerspectiveSpanProc qz_perspective_clipped_span_of_mode(int32_t mode) {
    static const QzPerspectiveSpanProc spans[4] = {qz_span_ptextured_clipped, qz_span_ptextured_wrap_clipped,
                                                   qz_span_ptextured_transparent_clipped,
                                                   qz_span_ptextured_wrap_transparent_clipped};
    return spans[mode & 3];
}

void qz_raster_ptextured(QzPolygon* polygon, const KbxBlock* texture) { draw_ptextured(polygon, texture, false); }
void qz_raster_ptextured_clipped(QzPolygon* polygon, const KbxBlock* texture) {
    draw_ptextured(polygon, texture, true);
}
