// The board's specialised spans, written once for any vector width: the
// rasterizer includes this inside a namespace that first defines NL (pixels
// a step), the vector types VF and VI and the helpers that depend on the
// width (splat, splat_i, to_int, to_float, pick, pick_i, lanes, ALL,
// clamp255_v, min_v, max_v, abs_v, load_u16, store_u16). Only raster.cpp
// includes it, once per width; with RASTER_SPAN_COMBINE_ONLY defined, only
// the compares, combines and blend factors, which the one-pixel path shares
// (VF float, VI int).
// ---------------------------------------------------------------------------
// Spans specialised by state, NL pixels at a time. Each step is
// fragment's, in the same order and precision: a vector holds one channel
// of NL neighbouring pixels and every lane is worked as fragment works
// that pixel, so the pixels are the same bits. The planes are still
// evaluated per pixel (row + dx * fx, fx exact); pixels a test rejects
// drop out of the lanes' live mask.
// ---------------------------------------------------------------------------
INLINE VI compare_v(int func, VI a, VI b) {
    switch (func) {
    case GR_CMP_NEVER: return splat_i(0);
    case GR_CMP_LESS: return a < b;
    case GR_CMP_EQUAL: return a == b;
    case GR_CMP_LEQUAL: return a <= b;
    case GR_CMP_GREATER: return a > b;
    case GR_CMP_NOTEQUAL: return a != b;
    case GR_CMP_GEQUAL: return a >= b;
    default: return splat_i(-1);
    }
}

INLINE VF factor_v(int factor, VF local, VF local_alpha, VF other_alpha, VF tex_alpha) {
    const VF k = splat(255.0f), one = splat(1.0f);
    switch (factor) {
    case GR_COMBINE_FACTOR_ZERO: return splat(0.0f);
    case GR_COMBINE_FACTOR_LOCAL: return local / k;
    case GR_COMBINE_FACTOR_OTHER_ALPHA: return other_alpha / k;
    case GR_COMBINE_FACTOR_LOCAL_ALPHA: return local_alpha / k;
    case GR_COMBINE_FACTOR_TEXTURE_ALPHA: return tex_alpha / k;
    case GR_COMBINE_FACTOR_ONE: return one;
    case GR_COMBINE_FACTOR_ONE_MINUS_LOCAL: return one - local / k;
    case GR_COMBINE_FACTOR_ONE_MINUS_OTHER_ALPHA: return one - other_alpha / k;
    case GR_COMBINE_FACTOR_ONE_MINUS_LOCAL_ALPHA: return one - local_alpha / k;
    case GR_COMBINE_FACTOR_ONE_MINUS_TEXTURE_ALPHA: return one - tex_alpha / k;
    default: return splat(0.0f);
    }
}

INLINE VF combine_v(int function, VF f, VF local, VF local_alpha, VF other, int invert) {
    VF v;
    switch (function) {
    case GR_COMBINE_FUNCTION_ZERO: v = splat(0.0f); break;
    case GR_COMBINE_FUNCTION_LOCAL: v = local; break;
    case GR_COMBINE_FUNCTION_LOCAL_ALPHA: v = local_alpha; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER: v = f * other; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL: v = f * other + local; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL_ALPHA: v = f * other + local_alpha; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL: v = f * (other - local); break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL: v = f * (other - local) + local; break;
    case GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL_ALPHA: v = f * (other - local) + local_alpha; break;
    case GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL: v = local - f * local; break;
    case GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL_ALPHA: v = local_alpha - f * local; break;
    default: v = local; break;
    }
    v = clamp255_v(v);
    return invert ? splat(255.0f) - v : v;
}

INLINE VF blend_factor_v(int f, VF src, VF src_a, VF dst, bool is_src) {
    const VF k = splat(255.0f), one = splat(1.0f);
    constexpr float dst_a = 255.0f;  // RGB 565 keeps no alpha
    switch (f) {
    case GR_BLEND_ZERO: return splat(0.0f);
    case GR_BLEND_SRC_ALPHA: return src_a / k;
    case GR_BLEND_SRC_COLOR: return (is_src ? dst : src) / k;  // as a source factor: the destination colour
    case GR_BLEND_DST_ALPHA: return splat(dst_a / 255.0f);
    case GR_BLEND_ONE: return one;
    case GR_BLEND_ONE_MINUS_SRC_ALPHA: return one - src_a / k;
    case GR_BLEND_ONE_MINUS_SRC_COLOR: return one - (is_src ? dst : src) / k;
    case GR_BLEND_ONE_MINUS_DST_ALPHA: return splat(1.0f - dst_a / 255.0f);
    case GR_BLEND_ALPHA_SATURATE:
        // fmin(a, 0) is 0 for every a but a negative one, as min(a, 0) is.
        return is_src ? min_v(src_a, splat(255.0f - dst_a)) / k : one;
    default: return splat(0.0f);
    }
}

#ifndef RASTER_SPAN_COMBINE_ONLY
// board_w_depth lane by lane.
INLINE VI w_depth_v(VF w) {
    const VI bits = VI(w);  // the floats' bits
    const VI d = ((bits >> 23 & 255) - 127) << 12 | (bits & 0x7FFFFF) >> 11;
    const VI near = ~(w >= splat(1.0f)), far = w >= splat(65535.0f);
    return pick_i(near, splat_i(0), pick_i(far, splat_i(0xFFFF), d));
}

// board_fog_at lane by lane, from the table's entries as floats. Entry
// 4k + j of the table's w's is exactly 2^k times entry j (and entry 4 is 2),
// so the entry at or below w is 4k plus the count of entries 1..3 at or
// below w's mantissa, and both ends of its interval are exact scalings of
// entries 0..4: the same operands, so the same bits.
INLINE VF fog_at_v(const float* entry, VF w) {
    const float* W = board_fog_w;
    const VI bits = VI(w);
    const VI e = bits >> 23 & 255;
    const VF m = VF((bits & 0x7FFFFF) | (127 << 23));
    const VI j = -((m >= splat(W[1])) + (m >= splat(W[2])) + (m >= splat(W[3])));  // true lanes are -1
    const VF scale = VF(e << 23);                                                 // 2^k
    const VI j0 = j == 0, j1 = j == 1, j2 = j == 2;
    const VF w_lo = scale * pick(j0, splat(W[0]), pick(j1, splat(W[1]), pick(j2, splat(W[2]), splat(W[3]))));
    const VF w_hi = scale * pick(j0, splat(W[1]), pick(j1, splat(W[2]), pick(j2, splat(W[3]), splat(W[4]))));
    const VI below = ~(w > splat(W[0])), above = w >= splat(W[GR_FOG_TABLE_SIZE - 1]);
    const VI lo = pick_i(below | above, splat_i(0), (e - 127) * 4 + j);
    const VF t_lo = gather_f(entry, lo), t_hi = gather_f(entry, lo + 1);
    const VF f = (w - w_lo) / (w_hi - w_lo);
    const VF v = t_lo + (t_hi - t_lo) * f;
    return pick(below, splat(entry[0]), pick(above, splat(entry[GR_FOG_TABLE_SIZE - 1]), v));
}

// x / 255 for 0 <= x < 65535 (the dither's sums stay below 16,306).
INLINE VI div255(VI x) { return (x + 1 + (x >> 8)) >> 8; }

// The texels at (s, t) of NL pixels, from a texture of one level (sides
// powers of two) whose filter does not depend on the level of detail:
// sample's steps for level 0, lane by lane, channel by channel.
struct Texels {
    VF r, g, b, a;
};

INLINE VI wrap_v(VI v, int n, int clamp) {
    if (clamp == GR_TEXTURECLAMP_CLAMP) return pick_i(v < 0, splat_i(0), pick_i(v >= n, splat_i(n - 1), v));
    return v & (n - 1);
}

// floor_int lane by lane (|v| <= 2^23).
INLINE VI floor_v(VF v) {
    const VI i = to_int(v);
    return i + (to_float(i) > v);  // true lanes are -1
}

INLINE void gather(const uint32_t* texels, VI index, VF* r, VF* g, VF* b, VF* a) {
    const VI t = gather_i(texels, index);
    *r = to_float(t >> 16 & 255);
    *g = to_float(t >> 8 & 255);
    *b = to_float(t & 255);
    *a = to_float(t >> 24 & 255);
}

template <bool BILINEAR>
INLINE Texels sample_level0(const BoardTexture& t, int w_shift, VF s, VF tt) {
    const int w = t.w[0], h = t.h[0];
    const float k = t.scale / float(1 << 0);
    VF u = s * splat(k), v = tt * splat(k);
    const uint32_t* texels = t.levels[0];
    // !isfinite(x) || fabs(x) > 1e6 is !(fabs(x) <= 1e6).
    const VF limit = splat(1.0e6f);
    const VI bad = ~(abs_v(u) <= limit) | ~(abs_v(v) <= limit);
    u = pick(bad, splat(0.0f), u);
    v = pick(bad, splat(0.0f), v);
    Texels out;
    if (!BILINEAR) {
        const VI x = wrap_v(floor_v(u), w, t.s_clamp), y = wrap_v(floor_v(v), h, t.t_clamp);
        gather(texels, y << w_shift | x, &out.r, &out.g, &out.b, &out.a);
        return out;
    }
    u = u - splat(0.5f);
    v = v - splat(0.5f);
    const VI iu = floor_v(u), iv = floor_v(v);
    const VF du = u - to_float(iu), dv = v - to_float(iv);
    const VI x0 = wrap_v(iu, w, t.s_clamp), x1 = wrap_v(iu + 1, w, t.s_clamp);
    const VI y0 = wrap_v(iv, h, t.t_clamp) << w_shift, y1 = wrap_v(iv + 1, h, t.t_clamp) << w_shift;
    VF ar, ag, ab, aa, br, bg, bb, ba, cr, cg, cb, ca, dr, dg, db, da;
    gather(texels, y0 | x0, &ar, &ag, &ab, &aa);
    gather(texels, y0 | x1, &br, &bg, &bb, &ba);
    gather(texels, y1 | x0, &cr, &cg, &cb, &ca);
    gather(texels, y1 | x1, &dr, &dg, &db, &da);
    const auto lerp2 = [&](VF a, VF b, VF c, VF d) {
        const VF top = a + (b - a) * du, bottom = c + (d - c) * du;
        return top + (bottom - top) * dv;
    };
    out.r = lerp2(ar, br, cr, dr);
    out.g = lerp2(ag, bg, cg, dg);
    out.b = lerp2(ab, bb, cb, db);
    out.a = lerp2(aa, ba, ca, da);
    return out;
}

template <int TEX, int DEPTH, bool FOG, bool BLEND>
void span(const Tri& t, int py, int lo, int hi) {
    const Prim& p = t.p;
    const BoardRender& rs = *p.rs;
    const Fast& f = t.fast;
    constexpr bool fog_on = FOG, blend_on = BLEND;
    const int cc = f.cc_kind;
    const bool need_w = TEX != TEX_NONE || DEPTH == DEPTH_W || fog_on;
    const float fy = float(py) + 0.5f - t.ref_y;
    VF row[A_COUNT], dx[A_COUNT];
    for (int k = 0; k < A_COUNT; ++k) {
        row[k] = splat(p.p[k].v0 + p.p[k].dy * fy);
        dx[k] = splat(p.p[k].dx);
    }
    uint16_t* const dst = p.dst + size_t(py) * BOARD_STRIDE;
    uint16_t* const depth = DEPTH != DEPTH_NONE ? g_board.depth.data() + size_t(py) * BOARD_STRIDE : nullptr;
    const int* bayer = BAYER[py & 3];
    VI dither, lane;
    for (int k = 0; k < NL; ++k) {
        dither[k] = bayer[(lo + k) & 3] * 16;
        lane[k] = k;
    }
    const VF k255 = splat(255.0f);
    // fx steps by whole pixels exactly: it and ref_x are sixteenths below 2^17.
    const float fx0 = float(lo) + 0.5f - t.ref_x;
    VF fx;
    for (int k = 0; k < NL; ++k) fx[k] = fx0 + float(k);
    for (int px = lo; px <= hi; px += NL, fx = fx + splat(float(NL))) {
        const int n = std::min(NL, hi - px + 1);
        VI live = lane < splat_i(n);
        const VF ir = clamp255_v(row[A_R] + dx[A_R] * fx), ig = clamp255_v(row[A_G] + dx[A_G] * fx),
                 ib = clamp255_v(row[A_B] + dx[A_B] * fx), ia = clamp255_v(row[A_A] + dx[A_A] * fx);
        VF w = splat(0.0f);
        VF tr = splat(f.tex_const), tg = tr, tb = tr, ta = tr;
        if (need_w) {
            const VF oow = row[A_OOW] + dx[A_OOW] * fx;
            w = pick(oow > splat(0.0f), splat(1.0f) / oow, splat(65535.0f));
            if constexpr (TEX != TEX_NONE) {
                const VF s = (row[A_SOW] + dx[A_SOW] * fx) / oow, tt = (row[A_TOW] + dx[A_TOW] * fx) / oow;
                const Texels x = sample_level0<TEX == TEX_BILINEAR>(p.tex, f.tex_w_shift, s, tt);
                const VI sampled = oow != splat(0.0f);  // else the white of no texel
                tr = pick(sampled, x.r, tr);
                tg = pick(sampled, x.g, tg);
                tb = pick(sampled, x.b, tb);
                ta = pick(sampled, x.a, ta);
            }
        }

        // Alpha combine.
        const VF a_local = f.ac_local_const ? splat(f.constant[3]) : ia;
        VF alpha;
        if (f.ac_simple) {
            alpha = combine_v(GR_COMBINE_FUNCTION_LOCAL, a_local, a_local, a_local, a_local, rs.ac_invert);
        } else {
            const VF a_other = rs.ac_other == GR_COMBINE_OTHER_TEXTURE    ? ta
                               : rs.ac_other == GR_COMBINE_OTHER_CONSTANT ? splat(f.constant[3])
                                                                          : ia;
            alpha = combine_v(rs.ac_function, factor_v(rs.ac_factor, a_local, a_local, a_other, ta), a_local, a_local,
                              a_other, rs.ac_invert);
        }

        // Colour combine.
        VF lr = ir, lg = ig, lb = ib;
        if (f.cc_local_const) lr = splat(f.constant[0]), lg = splat(f.constant[1]), lb = splat(f.constant[2]);
        VF orr = ir, og = ig, ob = ib, oa = ia;
        if (f.cc_other == GR_COMBINE_OTHER_TEXTURE)
            orr = tr, og = tg, ob = tb, oa = ta;
        else if (f.cc_other == GR_COMBINE_OTHER_CONSTANT)
            orr = splat(f.constant[0]), og = splat(f.constant[1]), ob = splat(f.constant[2]), oa = splat(f.constant[3]);
        // The chroma key compares the combine's other colour.
        if (f.chroma) {
            const VF half = splat(0.5f);
            live &= ~((to_int(orr + half) == splat_i(p.kr)) & (to_int(og + half) == splat_i(p.kg)) &
                      (to_int(ob + half) == splat_i(p.kb)));
        }
        VF r, g, bl;
        if (cc == CC_LOCAL) {
            r = lr, g = lg, bl = lb;  // within 0..255 already: clamping keeps them
        } else if (cc == CC_SCALE_BY_LOCAL) {
            r = clamp255_v(lr / k255 * orr);
            g = clamp255_v(lg / k255 * og);
            bl = clamp255_v(lb / k255 * ob);
        } else {
            const int fn = rs.cc_function, fc = rs.cc_factor, inv = rs.cc_invert;
            r = combine_v(fn, factor_v(fc, lr, a_local, oa, ta), lr, a_local, orr, inv);
            g = combine_v(fn, factor_v(fc, lg, a_local, oa, ta), lg, a_local, og, inv);
            bl = combine_v(fn, factor_v(fc, lb, a_local, oa, ta), lb, a_local, ob, inv);
        }

        if (f.alpha_test) live &= compare_v(rs.alpha_test, to_int(alpha), splat_i(rs.alpha_ref));
        if (!lanes(live)) continue;

        if constexpr (DEPTH != DEPTH_NONE) {
            VI d;
            if constexpr (DEPTH == DEPTH_W) {
                d = w_depth_v(w);
            } else {
                const VF z = row[A_OOZ] + dx[A_OOZ] * fx;  // finite: fmin and fmax as min and max
                d = to_int(min_v(max_v(z, splat(0.0f)), splat(65535.0f)));
            }
            d = d + rs.depth_bias;
            d = pick_i(d < 0, splat_i(0), pick_i(d > 0xFFFF, splat_i(0xFFFF), d));
            const VI old = load_u16(depth + px, n);
            live &= compare_v(rs.depth_func, d, old);
            const int m = lanes(live);
            if (!m) continue;
            if (rs.depth_mask) store_u16(depth + px, pick_i(live, d, old), n == NL ? ALL : m);
        }

        if (fog_on) {
            VF fog = ia;
            if (rs.fog_mode == GR_FOG_WITH_TABLE) fog = fog_at_v(f.fog_entry, w);
            fog = fog / k255;
            r = r + (splat(f.fog[0]) - r) * fog;
            g = g + (splat(f.fog[1]) - g) * fog;
            bl = bl + (splat(f.fog[2]) - bl) * fog;
        }

        if (blend_on) {
            const VI old = load_u16(dst + px, n);
            const VI o5r = old >> 11, o6g = old >> 5 & 63, o5b = old & 31;
            const VF dr = to_float(o5r << 3 | o5r >> 2), dg = to_float(o6g << 2 | o6g >> 4),
                     db = to_float(o5b << 3 | o5b >> 2);
            if (f.blend_alpha) {  // the usual translucency: the same two factors for every channel
                const VF sa = alpha / k255, one_minus = splat(1.0f) - alpha / k255;
                r = clamp255_v(r * sa + dr * one_minus);
                g = clamp255_v(g * sa + dg * one_minus);
                bl = clamp255_v(bl * sa + db * one_minus);
            } else {
                const int sf = rs.blend_rgb_sf, df = rs.blend_rgb_df;
                r = clamp255_v(r * blend_factor_v(sf, r, alpha, dr, true) +
                               dr * blend_factor_v(df, r, alpha, dr, false));
                g = clamp255_v(g * blend_factor_v(sf, g, alpha, dg, true) +
                               dg * blend_factor_v(df, g, alpha, dg, false));
                bl = clamp255_v(bl * blend_factor_v(sf, bl, alpha, db, true) +
                                db * blend_factor_v(df, bl, alpha, db, false));
            }
        }

        // The dither: (v x 31 + t) / 255 and (v x 63 + t) / 255.
        const VI vr = to_int(r), vg = to_int(g), vb = to_int(bl);
        const VI r5 = div255((vr << 5) - vr + dither), g6 = div255((vg << 6) - vg + dither),
                 b5 = div255((vb << 5) - vb + dither);
        store_u16(dst + px, r5 << 11 | g6 << 5 | b5, lanes(live));
    }
}

template <int TEX, int DEPTH>
SpanProc span_by_effects(bool fog, bool blend) {
    if (fog) return blend ? span<TEX, DEPTH, true, true> : span<TEX, DEPTH, true, false>;
    return blend ? span<TEX, DEPTH, false, true> : span<TEX, DEPTH, false, false>;
}

template <int TEX>
SpanProc span_by_depth(int depth, bool fog, bool blend) {
    switch (depth) {
    case DEPTH_W: return span_by_effects<TEX, DEPTH_W>(fog, blend);
    case DEPTH_Z: return span_by_effects<TEX, DEPTH_Z>(fog, blend);
    default: return span_by_effects<TEX, DEPTH_NONE>(fog, blend);
    }
}
#endif  // RASTER_SPAN_COMBINE_ONLY
