// Invariants of the rasterizer families over random triangles (fixed
// seed): the lit families at the neutral shade draw their unshaded
// counterparts' pixels, the translucent family with the identity table
// draws the plain one's, and every clipped routine given a window holding
// the triangle draws what the plain routine draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/soft/qzperspwalk.h"
#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

constexpr int TW = 64, TH = 48;  // the target; the window is all of it
constexpr int NEUTRAL = 16;      // the shade row drawn as the identity
constexpr int TRIANGLES = 150;

using Draw = void (*)(QzPolygon* p, const KbxBlock* texture, const uint8_t* shade_row, const uint8_t* table);

// Routines in one form: the shade row (identity at NEUTRAL) for the
// flat-shaded ones, the whole table for the Gouraud-shaded and translucent
// ones. Every polygon of the Gouraud routines has its three shades at
// NEUTRAL.
template <void (*R)(QzPolygon*, const KbxBlock*)>
void unshaded(QzPolygon* p, const KbxBlock* t, const uint8_t*, const uint8_t*) {
    R(p, t);
}
template <void (*R)(QzPolygon*, const KbxBlock*, const uint8_t*)>
void with_row(QzPolygon* p, const KbxBlock* t, const uint8_t* row, const uint8_t*) {
    R(p, t, row);
}
template <void (*R)(QzPolygon*, const KbxBlock*, const uint8_t*)>
void with_table(QzPolygon* p, const KbxBlock* t, const uint8_t*, const uint8_t* table) {
    R(p, t, table);
}

// How a routine's picture relates to its counterpart's, row by row.
enum Relation {
    SAME,
    // The translucent right end (moved left by 1535 or 1536 / 65536 of a
    // pixel) can leave the counterpart's last column of a row undrawn;
    // every other pixel is the same.
    RIGHT_END_CUT,
    // Offset-table rows: the unshaded span takes its first column at
    // (xl + 1) >> 16, the lit spans at (xl + 64000) >> 16, both from entry
    // 0 of the table; a row is the same or the counterpart's row moved one
    // column right (its last pixel falling off the right end).
    START_BIAS,
    // Perspective translucent rows: the same, or, where the right end cut
    // takes the last column, one column shorter (the run steps then come
    // from the shorter span, so its texels differ). Opaque modes only.
    SAME_OR_SHORTER,
};

struct Pair {
    const char* name;
    Draw lit, counterpart;
    Relation relation;
    bool wrap_modes;  // also compared in the wrapping modes
};

struct Invariants : Lit {
    std::mt19937 rng{20261226};
    std::vector<uint8_t> copy_table = std::vector<uint8_t>(65536);  // (d, t) -> t

    void SetUp() override {
        Lit::SetUp();
        make_target(TW, TH);
        // Every row but the neutral one moves colours, so a wrong row shows.
        fill_table([](int r, int t) { return r == NEUTRAL ? t : (t * 7 + r + 1) & 255; });
        for (int d = 0; d < 256; d++)
            for (int t = 0; t < 256; t++) copy_table[d * 256 + t] = (uint8_t)t;
    }

    int32_t between(int32_t lo, int32_t hi) { return lo + (int32_t)(rng() % (uint32_t)(hi - lo + 1)); }

    // A triangle inside the target with u, v (16.16) either inside the
    // texture with a margin or anywhere from -300 to 600 texels. Triangles
    // of no area (a line, where the Parts' two walks pick their left edge
    // by different rules) are drawn again.
    QzPolygon random_triangle(int th, bool inside) {
        QzPolygon p{};
        do {
            p = random_vertices(th, inside);
        } while ((int64_t)(p.v[1].x - p.v[0].x) * (p.v[2].y - p.v[0].y) ==
                 (int64_t)(p.v[2].x - p.v[0].x) * (p.v[1].y - p.v[0].y));
        return p;
    }
    QzPolygon random_vertices(int th, bool inside) {
        QzPolygon p{};
        for (int i = 0; i < 3; i++) {
            QzPolygonVertex& v = p.v[i];
            v.x = between(0, TW - 1);
            v.y = between(0, TH - 1);
            v.u = inside ? between(FIX(4), FIX(250)) : between(FIX(-300), FIX(600));
            v.v = inside ? between(FIX(4), FIX(th - 5)) : between(FIX(-300), FIX(600));
            v.ooz = 0.2f + (float)between(0, 800) / 1000.0f;
            v.shade = FIX(NEUTRAL);
        }
        return p;
    }

    KbxBlock* pattern(int th) {
        // 256 texels wide (the wrapping modes' width); no texel is the
        // background, every 11th is 0 for the transparent modes.
        return texture(256, th, [](int x, int y) { return (x * 3 + y * 5) % 11 == 0 ? 0 : 1 + (x * 7 + y * 13) % 200; });
    }

    // Each pair over random triangles on both heights and in every mode it
    // has (the offset-table methods have no wrapping mode; the perspective
    // translucent rows are compared in the opaque modes); the comparisons
    // made.
    int compare_pairs(const std::vector<Pair>& pairs);

    std::vector<uint8_t> draw(Draw d, QzPolygon p, const KbxBlock* t) {
        clear();
        d(&p, t, shade_row(NEUTRAL), table.data());
        return std::vector<uint8_t>(kbx_block_pixels(page), kbx_block_pixels(page) + TW * TH);
    }
};

// b is a with at most its last drawn column left undrawn.
bool right_end_cut(const uint8_t* a, const uint8_t* b) {
    int diff = -1;
    for (int x = 0; x < TW; x++)
        if (a[x] != b[x]) {
            if (diff >= 0 || b[x] != BACKGROUND) return false;
            diff = x;
        }
    if (diff < 0) return true;
    for (int x = diff + 1; x < TW; x++)
        if (a[x] != BACKGROUND) return false;
    return true;
}

bool rows_relate(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Relation r, int* bad_row) {
    for (int y = 0; y < TH; y++) {
        const uint8_t* ra = a.data() + y * TW;
        const uint8_t* rb = b.data() + y * TW;
        bool ok = std::equal(ra, ra + TW, rb);
        if (!ok && r == RIGHT_END_CUT) ok = right_end_cut(ra, rb);
        if (!ok && r == SAME_OR_SHORTER) {
            int la = TW - 1, lb = TW - 1;
            while (la >= 0 && ra[la] == BACKGROUND) la--;
            while (lb >= 0 && rb[lb] == BACKGROUND) lb--;
            int fa = 0, fb = 0;
            while (fa < TW && ra[fa] == BACKGROUND) fa++;
            while (fb < TW && rb[fb] == BACKGROUND) fb++;
            ok = lb < 0 ? la == fa : lb == la - 1 && fb == fa;
        }
        if (!ok && r == START_BIAS) {
            uint8_t moved[TW];
            moved[0] = BACKGROUND;
            std::copy(ra, ra + TW - 1, moved + 1);
            ok = right_end_cut(moved, rb);
        }
        if (!ok) {
            *bad_row = y;
            return false;
        }
    }
    return true;
}

int Invariants::compare_pairs(const std::vector<Pair>& pairs) {
    int compared = 0;
    for (int th : {64, 48}) {
        const KbxBlock* t = pattern(th);
        for (int mode = 0; mode < 4; mode++) {
            qz_span.mode = mode;
            for (int i = 0; i < TRIANGLES; i++) {
                const QzPolygon p = random_triangle(th, false);
                for (const Pair& pair : pairs) {
                    if ((mode & QZ_RASTER_WRAP) && !pair.wrap_modes) continue;
                    if ((mode & QZ_RASTER_TRANSPARENT) && pair.relation == SAME_OR_SHORTER) continue;
                    const std::vector<uint8_t> want = draw(pair.counterpart, p, t);
                    const std::vector<uint8_t> got = draw(pair.lit, p, t);
                    int row = -1;
                    EXPECT_TRUE(rows_relate(want, got, pair.relation, &row))
                        << pair.name << ", height " << th << ", mode " << mode << ", triangle " << i << ", row "
                        << row;
                    if (row >= 0) return compared;
                    compared++;
                }
            }
        }
    }
    return compared;
}

TEST_F(Invariants, LitFamiliesAtTheNeutralShadeDrawTheirUnshadedCounterparts) {
    qz_set_clip_rect(0, 0, TW - 1, TH - 1);
    const std::vector<Pair> pairs = {
        // Flat-shaded, identity row.
        {"affine flat-shaded", with_row<qz_raster_flat_textured>, unshaded<qz_raster_textured>, SAME, true},
        {"perspective flat-shaded", with_row<qz_raster_pflat_textured>, unshaded<qz_raster_ptextured>, SAME, true},
        {"offset flat-shaded", with_row<qz_raster_lflat_textured>, unshaded<qz_raster_ltextured>, START_BIAS, false},
        // Gouraud-shaded, three shades at the identity row. The affine and
        // perspective loops fetch before they step: in the stepped modes that
        // is the unshaded order.
        {"affine Gouraud-shaded", with_table<qz_raster_gouraud_textured>, unshaded<qz_raster_textured>, SAME, false},
        {"perspective Gouraud-shaded", with_table<qz_raster_pgouraud_textured>, unshaded<qz_raster_ptextured>, SAME,
         false},
        {"offset Gouraud-shaded", with_table<qz_raster_lgouraud_textured>, with_row<qz_raster_lflat_textured>, SAME,
         false},
    };
    const int compared = compare_pairs(pairs);
    EXPECT_EQ(compared, 2 * TRIANGLES * (4 * 2 + 2 * 4));
}

// The Gouraud-shaded wrapping loops fetch before they step, the unshaded
// ones after: the affine Gouraud-shaded wrap draws the unshaded wrap of
// the same triangle with every vertex moved back one pixel's step (the
// triangle's own gradients), on either height. The perspective one shows
// each run's exact start at its first pixel, which the unshaded stepped
// span does too: on a power-of-two height, with coordinates inside the
// texture, wrapping and stepping read the same texels.
TEST_F(Invariants, GouraudShadedWrapLoopsAreTheUnshadedOnesOneStepEarlier) {
    qz_set_clip_rect(0, 0, TW - 1, TH - 1);
    int compared = 0;
    for (int th : {64, 48}) {
        const KbxBlock* t = pattern(th);
        for (int mode : {QZ_RASTER_WRAP, QZ_RASTER_WRAP | QZ_RASTER_TRANSPARENT}) {
            for (int i = 0; i < TRIANGLES; i++) {
                const QzPolygon p = random_triangle(th, true);
                QzWalkVertex v[3];
                qz_walk_vertices(&p, v);
                QzTriangleSetup s;
                if (!qz_setup_triangle(v, 2, &s)) continue;
                if (std::abs(s.gradient[0]) > FIX(3) || std::abs(s.gradient[1]) > FIX(3)) continue;  // slivers
                QzPolygon earlier = p;
                for (QzPolygonVertex& e : earlier.v) {
                    e.u -= s.gradient[0];
                    e.v -= s.gradient[1];
                }
                qz_span.mode = mode;
                const std::vector<uint8_t> want = draw(unshaded<qz_raster_textured>, earlier, t);
                const std::vector<uint8_t> got = draw(with_table<qz_raster_gouraud_textured>, p, t);
                int row = -1;
                ASSERT_TRUE(rows_relate(want, got, SAME, &row))
                    << "affine, height " << th << ", mode " << mode << ", triangle " << i << ", row " << row;
                if (th == 64) {
                    const std::vector<uint8_t> lit = draw(with_table<qz_raster_pgouraud_textured>, p, t);
                    qz_span.mode = mode & QZ_RASTER_TRANSPARENT;
                    const std::vector<uint8_t> stepped = draw(unshaded<qz_raster_ptextured>, p, t);
                    ASSERT_TRUE(rows_relate(stepped, lit, SAME, &row))
                        << "perspective, mode " << mode << ", triangle " << i << ", row " << row;
                }
                compared++;
            }
        }
    }
    EXPECT_GT(compared, 200);
}

TEST_F(Invariants, TranslucentWithTheIdentityTableDrawsThePlainFamily) {
    qz_set_clip_rect(0, 0, TW - 1, TH - 1);
    const std::vector<uint8_t> saved = table;
    table = copy_table;  // entry (d, t) = t
    const std::vector<Pair> pairs = {
        {"affine", with_table<qz_raster_translucent>, unshaded<qz_raster_textured>, RIGHT_END_CUT, true},
        {"perspective", with_table<qz_raster_ptranslucent>, unshaded<qz_raster_ptextured>, SAME_OR_SHORTER, true},
        // Against the flat-shaded offset family, whose spans share its left
        // end rounding (the flat-shaded row is the copy table's row 16: the
        // identity).
        {"offset", with_table<qz_raster_ltranslucent>, with_row<qz_raster_lflat_textured>, RIGHT_END_CUT, false},
    };
    EXPECT_EQ(compare_pairs(pairs), 2 * TRIANGLES * (4 + 2 + 2));
    table = saved;
}

TEST_F(Invariants, ClippedRoutinesInsideTheWindowDrawThePlainOnes) {
    qz_set_clip_rect(0, 0, TW - 1, TH - 1);
    struct Case {
        const char* name;
        Draw plain, clipped;
        bool textured;
    };
    static const Case cases[] = {
        {"wireframe", [](QzPolygon* p, const KbxBlock*, const uint8_t*, const uint8_t*) { qz_raster_wireframe(p, 3); },
         [](QzPolygon* p, const KbxBlock*, const uint8_t*, const uint8_t*) { qz_raster_wireframe_clipped(p, 3); },
         false},
        {"flat", [](QzPolygon* p, const KbxBlock*, const uint8_t*, const uint8_t*) { qz_raster_flat(p); },
         [](QzPolygon* p, const KbxBlock*, const uint8_t*, const uint8_t*) { qz_raster_flat_clipped(p, 0x0F); },
         false},
        {"Gouraud", [](QzPolygon* p, const KbxBlock*, const uint8_t*, const uint8_t*) { qz_raster_gouraud(p); },
         [](QzPolygon* p, const KbxBlock*, const uint8_t*, const uint8_t*) { qz_raster_gouraud_clipped(p); }, false},
        {"source transform",
         [](QzPolygon* p, const KbxBlock*, const uint8_t* row, const uint8_t*) { qz_raster_source_transform(p, row); },
         [](QzPolygon* p, const KbxBlock*, const uint8_t* row, const uint8_t*) {
             qz_raster_source_transform_clipped(p, row);
         },
         false},
        {"affine", unshaded<qz_raster_textured>, unshaded<qz_raster_textured_clipped>, true},
        {"offset", unshaded<qz_raster_ltextured>, unshaded<qz_raster_ltextured_clipped>, true},
        {"perspective", unshaded<qz_raster_ptextured>, unshaded<qz_raster_ptextured_clipped>, true},
        {"affine flat-shaded", with_row<qz_raster_flat_textured>, with_row<qz_raster_flat_textured_clipped>, true},
        {"offset flat-shaded", with_row<qz_raster_lflat_textured>, with_row<qz_raster_lflat_textured_clipped>, true},
        {"perspective flat-shaded", with_row<qz_raster_pflat_textured>, with_row<qz_raster_pflat_textured_clipped>,
         true},
        {"affine translucent", with_table<qz_raster_translucent>, with_table<qz_raster_translucent_clipped>, true},
        {"offset translucent", with_table<qz_raster_ltranslucent>, with_table<qz_raster_ltranslucent_clipped>, true},
        {"perspective translucent", with_table<qz_raster_ptranslucent>, with_table<qz_raster_ptranslucent_clipped>,
         true},
        {"affine Gouraud-shaded", with_table<qz_raster_gouraud_textured>,
         with_table<qz_raster_gouraud_textured_clipped>, true},
        {"offset Gouraud-shaded", with_table<qz_raster_lgouraud_textured>,
         with_table<qz_raster_lgouraud_textured_clipped>, true},
        {"perspective Gouraud-shaded", with_table<qz_raster_pgouraud_textured>,
         with_table<qz_raster_pgouraud_textured_clipped>, true},
    };
    const KbxBlock* t = pattern(64);
    for (int mode = 0; mode < 4; mode++) {
        qz_span.mode = mode;
        for (int i = 0; i < TRIANGLES; i++) {
            QzPolygon p = random_triangle(64, false);
            // Shades that vary (16.16 colours for the untextured families,
            // levels for the shaded ones); the low byte is the flat colour.
            for (int k = 0; k < 3; k++) p.v[k].shade = between(FIX(1), FIX(250));
            for (const Case& c : cases) {
                if (!c.textured && mode) continue;
                const std::vector<uint8_t> want = draw(c.plain, p, t);
                const std::vector<uint8_t> got = draw(c.clipped, p, t);
                int row = -1;
                ASSERT_TRUE(rows_relate(want, got, SAME, &row))
                    << c.name << ", mode " << mode << ", triangle " << i << ", row " << row;
            }
        }
    }
}

// A perspective triangle drawn whole draws what its rows drawn one by one
// through the family's span routine of the mode draw, and leaves the same
// span state and counts: the triangle holds its texture, edges and counts
// for all its rows, takes the column rule without its cuts where that
// holds every span (about two thirds of the unclipped ones here; the rest
// reach the target's first column or the clip window's right side) and
// writes the state once at the end. Over a power-of-two height, one that
// is not, and one of 512 rows (above the offset's row byte), in both clip
// forms and two run lengths, on a target tall enough for triangles of more
// runs than the run plan holds at once.
struct PerspectiveFamily {
    const char* name;
    Draw triangle, clipped_triangle;
    QzPerspectiveSpanProc spans[4], clipped_spans[4];  // by mode (unshaded)
    QzPerspectiveGouraudSpanProc gouraud[4], clipped_gouraud[4];
    int32_t right_cut;
    bool lookup_is_row;
};

struct RowByRow {
    const PerspectiveFamily* family;
    bool clipped;
};

void span_row(const QzPerspectiveRow* r, void* context) {
    const RowByRow* c = static_cast<const RowByRow*>(context);
    const PerspectiveFamily& f = *c->family;
    const int32_t mode = qz_span.mode & 3;
    const int32_t xr = r->xr - f.right_cut;
    const QzPerspective &a = r->left, &b = r->right;
    if (f.gouraud[0])
        (c->clipped ? f.clipped_gouraud : f.gouraud)[mode](r->row, r->xl, xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz,
                                                           b.voz, r->shade, r->shade_gradient);
    else
        (c->clipped ? f.clipped_spans : f.spans)[mode](r->row, r->xl, xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz);
}

// The span state a caller can read after drawing, and the counts.
std::vector<uint8_t> left_state() {
    const QzSpanState& s = qz_span;
    const float floats[] = {s.persp1, s.persp2, s.persp3};
    const int32_t ints[] = {s.pixels_left,   s.u_frac_step,   s.v_frac_step,  s.u_int_step,        s.v_int_step,
                            s.u_step_int,    s.v_step_int,    s.step_carry,   s.step_no_carry,     s.shade_start,
                            s.shade_step,    qz_span_pixel_count, qz_span_span_count};
    std::vector<uint8_t> out(sizeof floats + sizeof ints);
    memcpy(out.data(), floats, sizeof floats);
    memcpy(out.data() + sizeof floats, ints, sizeof ints);
    return out;
}

TEST_F(Invariants, PerspectiveTrianglesDrawWhatTheirRowsDrawThroughTheSpans) {
    static const PerspectiveFamily families[] = {
        {"unshaded",
         unshaded<qz_raster_ptextured>,
         unshaded<qz_raster_ptextured_clipped>,
         {qz_span_ptextured, qz_span_ptextured_wrap, qz_span_ptextured_transparent, qz_span_ptextured_wrap_transparent},
         {qz_span_ptextured_clipped, qz_span_ptextured_wrap_clipped, qz_span_ptextured_transparent_clipped,
          qz_span_ptextured_wrap_transparent_clipped},
         {},
         {},
         0,
         false},
        {"flat-shaded",
         with_row<qz_raster_pflat_textured>,
         with_row<qz_raster_pflat_textured_clipped>,
         {qz_span_pflat_textured, qz_span_pflat_textured_wrap, qz_span_pflat_textured_transparent,
          qz_span_pflat_textured_wrap_transparent},
         {qz_span_pflat_textured_clipped, qz_span_pflat_textured_wrap_clipped,
          qz_span_pflat_textured_transparent_clipped, qz_span_pflat_textured_wrap_transparent_clipped},
         {},
         {},
         0,
         true},
        {"translucent",
         with_table<qz_raster_ptranslucent>,
         with_table<qz_raster_ptranslucent_clipped>,
         {qz_span_ptranslucent, qz_span_ptranslucent_wrap, qz_span_ptranslucent_transparent,
          qz_span_ptranslucent_wrap_transparent},
         {qz_span_ptranslucent_clipped, qz_span_ptranslucent_wrap_clipped, qz_span_ptranslucent_transparent_clipped,
          qz_span_ptranslucent_wrap_transparent_clipped},
         {},
         {},
         1536,
         false},
        {"Gouraud-shaded",
         with_table<qz_raster_pgouraud_textured>,
         with_table<qz_raster_pgouraud_textured_clipped>,
         {},
         {},
         {qz_span_pgouraud_textured, qz_span_pgouraud_textured_wrap, qz_span_pgouraud_textured_transparent,
          qz_span_pgouraud_textured_wrap_transparent},
         {qz_span_pgouraud_textured_clipped, qz_span_pgouraud_textured_wrap_clipped,
          qz_span_pgouraud_textured_transparent_clipped, qz_span_pgouraud_textured_wrap_transparent_clipped},
         0,
         false},
    };
    constexpr int TALL = 160;
    make_target(TW, TALL);
    // A clip window inside the target, so that the clipped forms cut.
    qz_set_clip_rect(5, 3, TW - 7, TALL - 4);
    auto picture = [&] { return std::vector<uint8_t>(kbx_block_pixels(page), kbx_block_pixels(page) + TW * TALL); };
    int compared = 0;
    for (int th : {64, 48, 512})
        for (int32_t step : {4, 2}) {
            qz_set_perspective_step(step);
            const KbxBlock* t = pattern(th);
            for (int mode = 0; mode < 4; mode++) {
                qz_span.mode = mode;
                for (int i = 0; i < TRIANGLES / 3; i++) {
                    QzPolygon p = random_triangle(th, false);
                    for (int k = 0; k < 3; k++) {
                        p.v[k].y = between(-10, TALL + 10);
                        p.v[k].shade = between(FIX(1), FIX(250));
                    }
                    for (const PerspectiveFamily& f : families)
                        for (bool clipped : {false, true}) {
                            SCOPED_TRACE(std::string(f.name) + (clipped ? " clipped" : "") + ", height " +
                                         std::to_string(th) + ", step " + std::to_string(step) + ", mode " +
                                         std::to_string(mode) + ", triangle " + std::to_string(i));
                            const uint8_t* lookup = f.lookup_is_row ? shade_row(NEUTRAL) : table.data();
                            qz_span_pixel_count = qz_span_span_count = 0;
                            clear();
                            (clipped ? f.clipped_triangle : f.triangle)(&p, t, shade_row(NEUTRAL), table.data());
                            const std::vector<uint8_t> whole = picture();
                            const std::vector<uint8_t> whole_state = left_state();
                            clear();
                            qz_span_pixel_count = qz_span_span_count = 0;
                            qz_span.lookup = lookup;
                            qz_span_set_texture(t);
                            RowByRow context{&f, clipped};
                            qz_walk_perspective_with(&p, clipped, qz_perspective_of, f.gouraud[0] != nullptr,
                                                     span_row, &context);
                            ASSERT_EQ(whole, picture());
                            ASSERT_EQ(whole_state, left_state());
                            compared++;
                        }
                }
            }
        }
    qz_set_perspective_step(4);
    EXPECT_EQ(compared, 3 * 2 * 4 * (TRIANGLES / 3) * 4 * 2);
}

// The perspective walk's rows: the integer rows of the procedure-pointer
// walk over the same set-up, and ends stepped as the edge tracker steps
// them row by row (a stretch steps its ends by its half's fixed steps),
// bit for bit. Shaded and not, both clip forms, with rows above, below and
// beside the clip window and flat-topped and flat-bottomed triangles.
struct WalkedRow {
    int32_t y, xl, xr, shade;
    float ends[6];
};

void add_walked(std::vector<WalkedRow>* out, int32_t y, int32_t xl, int32_t xr, int32_t shade, qzpersp::V4 l,
                qzpersp::V4 r) {
    out->push_back({y, xl, xr, shade, {l[0], l[1], l[2], r[0], r[1], r[2]}});
}

void add_setup_row(const QzWalkRow* r, void* context) {
    auto* out = static_cast<std::vector<WalkedRow>*>(context);
    out->push_back({r->y, r->xl, r->xr, r->value[0], {}});
}

TEST_F(Invariants, PerspectiveWalkRowsStepAsTheEdgeTrackerSteps) {
    constexpr int TALL = 160;
    make_target(TW, TALL);
    qz_set_clip_rect(5, 3, TW - 7, TALL - 4);
    int compared = 0;
    for (int i = 0; i < TRIANGLES * 2; i++) {
        QzPolygon p = random_triangle(64, false);
        for (int k = 0; k < 3; k++) {
            p.v[k].y = between(-20, TALL + 20);
            p.v[k].shade = between(FIX(1), FIX(250));
        }
        if (i % 4 == 1) p.v[1].y = p.v[0].y;  // a flat top or bottom
        for (bool shaded : {false, true})
            for (bool clipped : {false, true}) {
                SCOPED_TRACE(std::string(shaded ? "shaded" : "unshaded") + (clipped ? " clipped" : "") +
                             ", triangle " + std::to_string(i));
                std::vector<WalkedRow> walked, tracked;
                auto rows = [&](const qzpersp::WalkBlock* blocks, int n, qzpersp::EdgeTracker* edges) {
                    qzpersp::EdgeTracker one_by_one = *edges;
                    for (int b = 0; b < n; b++) {
                        uint8_t* line = blocks[b].line;
                        for (int32_t j = 0; j < blocks[b].count; j++) {
                            qzpersp::V4 l, r;
                            one_by_one.row(blocks[b].y + j, &l, &r);
                            add_walked(&tracked, blocks[b].y + j, 0, 0, 0, l, r);
                            EXPECT_EQ(line, kbx_screen.pixels + (ptrdiff_t)(blocks[b].y + j) * kbx_screen.width);
                            line += blocks[b].pitch;
                        }
                    }
                    qzpersp::each_row(blocks, n, edges,
                                      [&](uint8_t*, int32_t y, int32_t xl, int32_t xr, int32_t shade, qzpersp::V4 l,
                                          qzpersp::V4 r) { add_walked(&walked, y, xl, xr, shade, l, r); });
                };
                const bool walks = shaded ? qzpersp::walk<true>(&p, clipped, qz_perspective_of, rows)
                                          : qzpersp::walk<false>(&p, clipped, qz_perspective_of, rows);
                // The integer rows from the procedure-pointer walk.
                QzWalkVertex v[3];
                for (int k = 0; k < 3; k++) v[k] = {p.v[k].x, p.v[k].y, {shaded ? p.v[k].shade : 0, 0, 0}};
                QzTriangleSetup setup;
                std::vector<WalkedRow> want;
                ASSERT_EQ(walks, qz_setup_triangle(v, shaded ? 1 : 0, &setup));
                if (walks) (clipped ? qz_walk_triangle_clipped : qz_walk_triangle)(&setup, add_setup_row, &want);
                ASSERT_EQ(walked.size(), want.size());
                ASSERT_EQ(tracked.size(), want.size());
                for (size_t k = 0; k < want.size(); k++) {
                    SCOPED_TRACE("row " + std::to_string(want[k].y));
                    EXPECT_EQ(walked[k].y, want[k].y);
                    EXPECT_EQ(walked[k].xl, want[k].xl);
                    EXPECT_EQ(walked[k].xr, want[k].xr);
                    EXPECT_EQ(walked[k].shade, shaded ? want[k].shade : 0);
                    EXPECT_EQ(memcmp(walked[k].ends, tracked[k].ends, sizeof walked[k].ends), 0);
                }
                compared += (int)want.size();
            }
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace

namespace {

// The perspective spans take 1 / n from a table: bit for bit the quotient
// the division gives, so no pixel moves.
TEST(PerspectiveReciprocals, AreTheQuotientsOfTheDivision) {
    for (int64_t n = 1; n < QZ_RECIPROCALS + 16; n++) {
        const float want = 1.0f / (float)n, got = qz_reciprocal(n);
        ASSERT_EQ(memcmp(&want, &got, sizeof want), 0) << n;
    }
}

}  // namespace
