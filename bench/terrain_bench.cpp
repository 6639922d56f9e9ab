// The whole software frame on the VESA device: a terrain of 8,192 triangles
// (a 64 x 64-cell height field, one 64 x 64 texture tiled once per cell,
// light per vertex, the camera low over the hills, about two layers over each
// pixel) drawn through the public road (clear, begin the frame, update and
// draw the instance, draw the polygon list, show the page) at 640 x 480 and
// 1024 x 768, in ms per frame. Counters split the frame: road_ms (begin,
// lights, transform and submission), sort_ms (the key sort), raster_ms (the
// list drawing less its sort), clear_show_ms, and spans (drawn a frame);
// loop_ms, the frame's pixels at the cost they have in a bare 16.16 loop over
// the frame's own spans, its pixels of the frame's kind (bare_spans and
// bare_pixels: those the bench's own walk found, to set beside spans and the
// frame's pixels), and setup_share, the rest of the drawing (triangle and
// span set-up, and the perspective runs) over the frame; for the
// Gouraud-shaded methods setup_share_one_row, the same with the bare loop
// through one fixed shade row; pixel_ms and setup_share_rows, the same with
// the pixels at the cost they have in rows of the whole screen width (two
// triangles filling it), which also charges every short span's loop entry and
// exit to set-up. For the perspective methods also runs_ms, the frame's
// runs priced by their own divisions and roundings alone (a bare pass over
// the frame's spans cut into runs), and setup_share_less_runs, the frame
// split three ways: what is left once its pixels (loop_ms) and its runs'
// arithmetic are taken off, over the frame. Where OSMesa is built in, the
// same screen triangles are drawn by llvmpipe on one thread (nearest
// texels, depth test) in the same process, a frame after each of the
// engine's (and a fill and the bare passes), so that drift in the machine's
// speed moves both: llvmpipe_ms, and x_llvmpipe = its time over the
// engine's frame (above 1: the engine is faster). Pin the run to one core
// (taskset -c N) for per-core figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "toolkit/kbx.h"

#include "bench/llvmpipe.h"

namespace {

constexpr int CELLS = 64;
constexpr float CELL = 40.0f;
constexpr int TEX = 64;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

float height(int c, int r) {
    return 270.0f * std::sin(c * 0.45f) * std::cos(r * 0.3f) + 180.0f * std::sin((c + r) * 0.21f);
}

// A shade row from a fixed sun, for the methods that take the face's
// shades as they are.
int32_t baked_shade(const QzVertex& v) {
    const float light = (v.normal[0] * 0.4f + v.normal[1] * 0.8f - v.normal[2] * 0.45f) / 1024.0f;
    return (int32_t)((8.0f + 40.0f * std::fmax(0.0f, light)) * 65536.0f);
}

// The height field: vertex normals from the neighbouring heights, each
// cell's texture corners at 0 and 64 texels so that the texture tiles.
QzObject* make_terrain(bool baked) {
    QzObject* o = qz_alloc_object();
    o->segment_count = 1;
    o->segments = static_cast<QzSegment*>(calloc(1, sizeof(QzSegment)));
    QzSegment& s = o->segments[0];
    qz_identity_matrix(&s.local);
    const int side = CELLS + 1, vc = side * side;
    s.vertex_count = vc;
    s.vertices = static_cast<QzVertex*>(calloc(vc, sizeof(QzVertex)));
    s.view_vertices = static_cast<QzViewVertex*>(calloc(vc, sizeof(QzViewVertex)));
    for (int r = 0; r <= CELLS; r++)
        for (int c = 0; c <= CELLS; c++) {
            QzVertex& v = s.vertices[r * side + c];
            v.x = (c - CELLS * 0.5f) * CELL;
            v.z = (r - CELLS * 0.5f) * CELL;
            v.y = height(c, r);
            const float nx = height(c - 1, r) - height(c + 1, r), nz = height(c, r - 1) - height(c, r + 1),
                        ny = 2.0f * CELL;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            v.normal[0] = (int16_t)(nx / len * 1024.0f);
            v.normal[1] = (int16_t)(ny / len * 1024.0f);
            v.normal[2] = (int16_t)(nz / len * 1024.0f);
            v.view = &s.view_vertices[r * side + c];
        }
    s.face_count = CELLS * CELLS * 2;
    s.faces = static_cast<QzFace*>(calloc(s.face_count, sizeof(QzFace)));
    constexpr int32_t T = TEX << 16;
    int f = 0;
    for (int r = 0; r < CELLS; r++)
        for (int c = 0; c < CELLS; c++) {
            QzVertex* a = &s.vertices[r * side + c];
            QzVertex *b = a + 1, *d = a + side, *e = d + 1;
            struct Corner {
                QzVertex* v;
                int32_t u, t;
            };
            const Corner tri[2][3] = {{{a, 0, 0}, {d, 0, T}, {e, T, T}}, {{a, 0, 0}, {e, T, T}, {b, T, 0}}};
            for (const auto& t : tri) {
                QzFace& q = s.faces[f++];
                for (int k = 0; k < 3; k++) {
                    q.corners[k] = t[k].v;
                    q.u[k] = t[k].u;
                    q.v[k] = t[k].t;
                    q.shade[k] = baked ? baked_shade(*t[k].v) : 0;
                }
                q.front_material = 1;
                q.back_material = 1;
                q.flags = QZ_FACE_FRONT | QZ_FACE_BACK;
                qz_compute_face_normal(&t[0].v->x, &t[1].v->x, &t[2].v->x, &q.normal[0], &q.normal[1], &q.normal[2]);
            }
        }
    s.flags = QZ_SEG_NEVER_CULL;
    qz_compute_segment_bounds(&s);
    return o;
}

uint8_t texel(int x, int y) { return (uint8_t)(1 + ((x ^ y) * 7 + (x * y >> 3)) % 200); }

struct Split {
    double road = 0, sort = 0, draw = 0, show = 0;
};

struct Terrain {
    int width, height;
    QzViewport viewport{};
    QzCamera* camera = nullptr;
    QzObject* object = nullptr;
    QzInstance* instance = nullptr;
    QzLightList lights{};
    KbxBlock* texture = nullptr;

    Terrain(int w, int h, int32_t method) : width(w), height(h) {
        PcSettings settings;
        settings.vbe = "2.0";
        std::string error;
        if (!pc_boot(settings, &error)) std::abort();
        qz_init_engine(12000);
        if (qz_probe_vesa() != QZ_DEVICE_VESA) std::abort();
        qz_bind_vesa_device();
        if (qz_device.set_mode(w, h, 60) != 1) std::abort();
        qz_open_viewport(&viewport, 0, 0, w - 1, h - 1, 0);
        qz_select_viewport(&viewport);
        qz_device.select_page(1);
        qz_device.set_clip_window(0, 0, w - 1, h - 1);

        qz_alloc_textures(1);
        // The wrapping loops read 256-texel rows: the 64 x 64 image four
        // times across.
        texture = kbx_new_block(256, TEX);
        uint8_t* px = kbx_block_pixels(texture);
        for (int y = 0; y < TEX; y++)
            for (int x = 0; x < 256; x++) px[y * 256 + x] = texel(x % TEX, y);
        const int32_t texture_index = qz_add_texture("ground", texture);

        qz_alloc_shade_tables(1);
        uint8_t* table = static_cast<uint8_t*>(malloc(64 * 256));
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 256; c++) table[r * 256 + c] = (uint8_t)((c * (r + 8)) / 40);
        qz_add_shade_table("light", QZ_SHADE_KIND_SHADING, 64, table);
        qz_shade_tables[0].base_row = 32 << 16;

        qz_alloc_materials(2);
        QzMaterial m{};
        qz_set_material_name(&m, "ground");
        m.method = method;
        m.texture = texture_index;
        m.base_colour = 32;
        m.shades = 48;
        m.shade_table = 0;
        qz_add_material(&m);  // slot 0
        qz_set_material_name(&m, "ground2");
        qz_add_material(&m);  // slot 1, the faces' material

        camera = qz_new_camera();
        qz_set_camera_defaults(camera);
        camera->flags = QZ_CAMERA_TARGET;
        // Just off the near edge, above the hills, looking down across
        // them: about two layers of terrain over each pixel.
        qz_set_camera_position(camera, 0.0f, 550.0f, -1500.0f);
        qz_set_camera_target(camera, 0.0f, -100.0f, 0.0f);
        camera->far_z = 4000.0f;
        camera->aspect = (float)w / (float)h;
        qz_init_light_list(&qz_active_lights, 4);
        qz_init_light_list(&lights, 1);
        lights.count = 1;
        qz_set_light_position(&lights, 0, 700.0f, 1000.0f, -400.0f);
        qz_enable_light(&lights, 0);
        qz_ambient_level = 200;

        object = make_terrain((qz_render_method_flags(method) & QZ_RM_LIT) == 0);
        instance = qz_create_instance(object, "terrain");
    }
    ~Terrain() {
        qz_free_instance(instance);
        qz_free_object(object);
        qz_free_light_list(&lights);
        qz_free_light_list(&qz_active_lights);
        qz_free_camera(camera);
        qz_close_viewport(&viewport);
        qz_free_materials();
        qz_free_shade_tables();
        qz_free_textures();
        qz_shutdown_engine();
        qz_close_vesa_device();
    }

    void road() {
        qz_begin_frame();
        qz_set_current_camera(camera);
        qz_transform_light_list(&lights);
        qz_update_instance(instance);
        qz_draw_instance(instance);
    }

    // One frame; the list drawing sorts again, so the sort's time is taken
    // off the drawing's.
    void frame(Split* split) {
        Clock::time_point t = Clock::now();
        qz_device.set_colour(0);
        qz_device.clear_screen();
        split->show += ms_since(t);
        t = Clock::now();
        road();
        split->road += ms_since(t);
        t = Clock::now();
        qz_sort_keys_16(qz_polygon_list.count);
        split->sort += ms_since(t);
        t = Clock::now();
        qz_device.draw_polygon_list();
        split->draw += ms_since(t);
        t = Clock::now();
        qz_device.show_page(0);
        split->show += ms_since(t);
    }

    // The screen filled by two triangles of the method, rows of the whole
    // width (perspective: 1/z from 1 at the top to 1/4 at the bottom), so
    // that the spans' pixels are nearly all of the time. Gives the pixels.
    int64_t fill() {
        qz_begin_frame();
        const int32_t X = width - 1, Y = height - 1, U = (4 * TEX) << 16, V = (3 * TEX) << 16;
        auto at = [](int32_t x, int32_t y, int32_t u, int32_t v, float ooz, int32_t row) {
            return QzPolygonVertex{x, y, u, v, 0.0f, 0.0f, 0.0f, ooz, row << 16, 0};
        };
        const QzPolygonVertex a = at(0, 0, 0, 0, 1.0f, 24), b = at(X, 0, U, 0, 1.0f, 24),
                              c = at(0, Y, 0, V, 0.25f, 40), d = at(X, Y, U, V, 0.25f, 40);
        for (const QzPolygon& p : {QzPolygon{{a, c, d}, 1, 0}, QzPolygon{{a, d, b}, 1, 0}}) {
            *qz_next_polygon() = p;
            qz_polygon_list.keys[qz_polygon_list.count++] = 100;
        }
        qz_span_pixel_count = 0;
        qz_device.draw_polygon_list();
        return qz_span_pixel_count;
    }
};

// The frame's own spans drawn by a bare loop: a plain 16.16 loop with no
// set-up of its own, as the span bench's, its pixels of the frame's kind
// (the texel itself, or for the Gouraud-shaded methods the texel through
// the shade row of an 8.8 level stepped every pixel, as the engine's
// are). A short span's loop entry and exit belong to its pixels, so this
// prices the frame's pixels at the lengths its spans come in, where the
// fill prices them at whole rows. The spans are found once, by a walk of
// the bench's own over the drawn list (16.16 edges, the rasterizers'
// column rule, the target's bounds).
struct BareSpan {
    int32_t at, n;   // first byte in the target, pixels
    uint32_t u, v;   // 8.24 u on 256 columns, 6.26 v on 64 rows
    uint32_t level;  // 8.8 shade level
};
struct BareTriangle {
    int32_t spans;
    uint32_t du, dv, dlevel;
};
// A perspective span for the bare runs: 1/z, u/z and v/z at its first
// pixel (u and v in texels, as the engine's), and its pixels; its
// triangle's are the per-pixel changes of the three.
struct BareRunSpan {
    float ooz, uoz, voz;
    int32_t n;
};
struct BareRunTriangle {
    int32_t spans;
    float dooz, duoz, dvoz;
};
struct BareSpans {
    std::vector<BareSpan> spans;
    std::vector<BareTriangle> triangles;
    std::vector<BareRunSpan> run_spans;
    std::vector<BareRunTriangle> run_triangles;
    int64_t pixels = 0;
};

BareSpans bare_spans() {
    BareSpans b;
    const QzPolygonList& l = qz_polygon_list;
    const int w = kbx_screen.width, h = kbx_screen.height;
    for (int i = 0; i < l.count; i++) {
        const QzPolygon& p = l.records[l.order[i]];
        const QzPolygonVertex* v[3] = {&p.v[0], &p.v[1], &p.v[2]};
        std::sort(v, v + 3, [](const QzPolygonVertex* a, const QzPolygonVertex* c) { return a->y < c->y; });
        const QzPolygonVertex &t = *v[0], &m = *v[1], &e = *v[2];
        const double x1 = m.x - t.x, y1 = m.y - t.y, x2 = e.x - t.x, y2 = e.y - t.y;
        const double det = x1 * y2 - x2 * y1;
        if (e.y == t.y || det == 0) continue;
        // u and v per pixel across and down the screen.
        auto plane = [&](double a0, double a1, double a2, double* dx, double* dy) {
            *dx = ((a1 - a0) * y2 - (a2 - a0) * y1) / det;
            *dy = ((a2 - a0) * x1 - (a1 - a0) * x2) / det;
        };
        double dudx, dudy, dvdx, dvdy, dsdx, dsdy;
        plane(t.u, m.u, e.u, &dudx, &dudy);
        plane(t.v, m.v, e.v, &dvdx, &dvdy);
        plane(t.shade, m.shade, e.shade, &dsdx, &dsdy);
        BareTriangle tri{0, (uint32_t)(int64_t)dudx << 8, (uint32_t)(int64_t)dvdx << 10,
                         (uint32_t)((int64_t)dsdx >> 8)};
        // 1/z, u/z and v/z, for the bare runs.
        auto uoz = [](const QzPolygonVertex& a) { return (double)a.u / 65536.0 * a.ooz; };
        auto voz = [](const QzPolygonVertex& a) { return (double)a.v / 65536.0 * a.ooz; };
        double dzdx, dzdy, duzdx, duzdy, dvzdx, dvzdy;
        plane(t.ooz, m.ooz, e.ooz, &dzdx, &dzdy);
        plane(uoz(t), uoz(m), uoz(e), &duzdx, &duzdy);
        plane(voz(t), voz(m), voz(e), &dvzdx, &dvzdy);
        BareRunTriangle run_tri{0, (float)dzdx, (float)duzdx, (float)dvzdx};
        auto edge_at = [](const QzPolygonVertex& a, const QzPolygonVertex& c, int y) {
            return ((int64_t)a.x << 16) + ((int64_t)(c.x - a.x) << 16) / (c.y - a.y) * (y - a.y);
        };
        for (int y = std::max(t.y, 0); y < std::min(e.y, h); y++) {
            const int64_t x_long = edge_at(t, e, y), x_short = y < m.y ? edge_at(t, m, y) : edge_at(m, e, y);
            const int first = std::max((int)((std::min(x_long, x_short) + QZ_SPAN_BIAS) >> 16), 0);
            const int last = std::min((int)(std::max(x_long, x_short) >> 16), w - 1);
            if (last < first) continue;
            const double u = t.u + dudx * (first - t.x) + dudy * (y - t.y);
            const double vv = t.v + dvdx * (first - t.x) + dvdy * (y - t.y);
            const double sh = t.shade + dsdx * (first - t.x) + dsdy * (y - t.y);
            b.spans.push_back({y * w + first, last - first + 1, (uint32_t)(int64_t)u << 8, (uint32_t)(int64_t)vv << 10,
                               (uint32_t)((int64_t)sh >> 8)});
            b.pixels += last - first + 1;
            tri.spans++;
            const double across = first - t.x, down = y - t.y;
            b.run_spans.push_back({(float)(t.ooz + dzdx * across + dzdy * down),
                                   (float)(uoz(t) + duzdx * across + duzdy * down),
                                   (float)(voz(t) + dvzdx * across + dvzdy * down), last - first + 1});
            run_tri.spans++;
        }
        if (tri.spans) b.triangles.push_back(tri);
        if (run_tri.spans) b.run_triangles.push_back(run_tri);
    }
    return b;
}

// Every span through (texel, level) -> pixel(texel, level), the loop
// alone, out of line on lines of its own (the build aligns the bench's
// loops) so that where the rest of the code falls does not move it.
template <class Pixel>
[[gnu::noinline, gnu::aligned(64)]] void bare_draw(const BareSpans& b, uint8_t* target, const uint8_t* texels,
                                                   Pixel pixel) {
    const BareSpan* s = b.spans.data();
    for (const BareTriangle& tri : b.triangles) {
        const uint32_t du = tri.du, dv = tri.dv, dlevel = tri.dlevel;
        for (const BareSpan* end = s + tri.spans; s < end; s++) {
            // In locals: the byte stores could alias the list.
            uint8_t* const d = target + s->at;
            const int n = s->n;
            uint32_t u = s->u, v = s->v, level = s->level;
            for (int k = 0; k < n; k++) {
                d[k] = pixel(texels[((v >> 26) << 8) | (u >> 24)], level);
                u += du;
                v += dv;
                level += dlevel;
            }
        }
    }
}

// The frame's perspective runs, their arithmetic alone: every span cut
// into runs of 1 << shift pixels from its first, each run's start and end
// made exact (65536 / (1/z) times u/z and v/z, both ends in one vector
// division), rounded to 16.16 u and v, and its per-pixel steps (a whole
// run's change shifted down, a shorter one's times 1 / n), summed so that
// none is left out. No walk, no columns, no drawing: the divisions and
// roundings a perspective frame cannot do without, beside its pixels.
[[gnu::noinline, gnu::aligned(64)]] uint32_t bare_runs(const BareSpans& b, int shift) {
    typedef float F4 __attribute__((vector_size(16)));
    typedef int32_t I4 __attribute__((vector_size(16)));
    const int32_t run = 1 << shift;
    I4 sum{};
    const BareRunSpan* s = b.run_spans.data();
    for (const BareRunTriangle& tri : b.run_triangles) {
        const F4 d{tri.dooz, tri.duoz, tri.dvoz, 0.0f};
        for (const BareRunSpan* end = s + tri.spans; s < end; s++) {
            F4 at{s->ooz, s->uoz, s->voz, 0.0f};
            for (int32_t left = s->n; left > 0; left -= run) {
                const int32_t m = left < run ? left : run;
                const F4 next = at + d * (float)m;
                const F4 q = 65536.0f / __builtin_shuffle(at, next, I4{0, 0, 4, 4});
                const F4 uv = __builtin_shuffle(at, next, I4{1, 2, 5, 6}) * q;
                const F4 change = (__builtin_shuffle(uv, I4{2, 3, 0, 1}) - uv) * (m == run ? 1.0f : qz_reciprocal(m));
#if defined(__SSE2__)
                const I4 starts = (I4)_mm_cvtps_epi32((__m128)uv), steps = (I4)_mm_cvtps_epi32((__m128)change);
#else
                const I4 starts{qz_round_i32(uv[0]), qz_round_i32(uv[1]), qz_round_i32(uv[2]), qz_round_i32(uv[3])};
                const I4 steps{qz_round_i32(change[0]), qz_round_i32(change[1]), qz_round_i32(change[2]),
                               qz_round_i32(change[3])};
#endif
                sum += starts ^ (m == run ? steps >> shift : steps);
                at = next;
            }
        }
    }
    return (uint32_t)(sum[0] ^ sum[1]);
}

// A pass that only reads the spans, taken off the loop's time so that the
// loop is not charged for streaming a list the engine never builds.
[[gnu::noinline]] uint32_t bare_read(const BareSpans& b) {
    uint32_t sum = 0;
    for (const BareTriangle& tri : b.triangles) sum += tri.du ^ tri.dv;
    for (const BareSpan& s : b.spans) sum += (uint32_t)s.at ^ (uint32_t)s.n ^ s.u ^ s.v ^ s.level;
    return sum;
}

#ifdef QZ_HAVE_OSMESA
// The frame's screen triangles as llvmpipe draws them: clip coordinates
// with w = view z for the perspective methods (w = 1 for the affine ones),
// texture coordinates in repeats, a grey level from the shade.
struct GlFrame {
    std::vector<float> xyzw, st, rgb;
    Llvmpipe gl;

    GlFrame(int w, int h, bool perspective) : gl(w, h, 1) {
        const QzPolygonList& l = qz_polygon_list;
        float ooz_max = 0;
        for (int i = 0; i < l.count; i++)
            for (const QzPolygonVertex& v : l.records[i].v) ooz_max = std::fmax(ooz_max, v.ooz);
        for (int i = 0; i < l.count; i++)
            for (const QzPolygonVertex& v : l.records[i].v) {
                const float wv = perspective && v.ooz > 0 ? 1.0f / v.ooz : 1.0f;
                const float x = 2.0f * ((float)v.x + 0.5f) / (float)w - 1.0f,
                            y = 1.0f - 2.0f * ((float)v.y + 0.5f) / (float)h;
                const float z = 1.0f - 2.0f * v.ooz / ooz_max * 0.999f;
                const float p[4] = {x * wv, y * wv, z * wv, wv};
                xyzw.insert(xyzw.end(), p, p + 4);
                st.push_back((float)v.u / 65536.0f / TEX);
                st.push_back((float)v.v / 65536.0f / TEX);
                const float g = std::fmin(1.0f, std::fmax(0.0f, (float)v.shade / 65536.0f / 48.0f));
                rgb.insert(rgb.end(), {g, g, g});
            }
        std::vector<uint32_t> texels(TEX * TEX);
        for (int i = 0; i < TEX * TEX; i++) texels[i] = 0xFF000000u | texel(i % TEX, i / TEX) * 0x010101u;
        gl.load_texture(texels, TEX, false);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, xyzw.data());
        glColorPointer(3, GL_FLOAT, 0, rgb.data());
        glTexCoordPointer(2, GL_FLOAT, 0, st.data());
    }
    void frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(xyzw.size() / 4));
        glFinish();
    }
};
#endif

void terrain(benchmark::State& state, int32_t method) {
    const int w = (int)state.range(0), h = (int)state.range(1);
    Terrain t(w, h, method);
    const bool perspective = (qz_render_method_flags(method) & QZ_RM_PERSPECTIVE) != 0;
    Split warm;
    t.frame(&warm);
#ifdef QZ_HAVE_OSMESA
    // The same triangles, from the warm-up frame's list.
    GlFrame gl(w, h, perspective);
    gl.frame();
    double gl_ms = 0.0;
#endif
    const BareSpans bare = bare_spans();
    // A shade table of 256 rows: the frame's levels reach the rows its own
    // table has, so the loop touches as many of its lines.
    std::vector<uint8_t> shades(65536);
    for (int i = 0; i < 65536; i++) shades[i] = (uint8_t)(i * 3 + (i >> 8));
    const uint8_t* const shade = shades.data();
    const uint8_t* const shade_row = shade + 9 * 256;
    const bool shaded = method != T_WTEXTURED;
    auto bare_frame = [&] {
        const uint8_t* texels = kbx_block_pixels(t.texture);
        if (shaded)
            bare_draw(bare, kbx_screen.pixels, texels,
                      [shade](uint8_t c, uint32_t level) { return shade[(level & 0xFF00u) | c]; });
        else
            bare_draw(bare, kbx_screen.pixels, texels, [](uint8_t c, uint32_t) { return c; });
    };
    // The shaded frames' pixels also at one fixed shade row, as the span
    // bench's plain shade loop draws them.
    auto bare_row_frame = [&] {
        bare_draw(bare, kbx_screen.pixels, kbx_block_pixels(t.texture),
                  [shade_row](uint8_t c, uint32_t) { return shade_row[c]; });
    };
    bare_frame();
    if (shaded) bare_row_frame();
    t.fill();
    Split split;
    int64_t pixels = 0, spans = 0, polygons = 0, fill_pixels = 0;
    double fill_ms = 0.0, bare_ms = 0.0, bare_row_ms = 0.0, runs_ms = 0.0;
    uint32_t read_sum = 0;
    // Each engine frame is followed by a fill, the bare loop and llvmpipe's
    // frame, so that all four see the machine at the same speed however it
    // drifts.
    for (auto _ : state) {
        const Split before = split;
        qz_span_pixel_count = 0;
        qz_span_span_count = 0;
        t.frame(&split);
        pixels += qz_span_pixel_count;
        spans += qz_span_span_count;
        polygons += qz_polygon_list.count;
        state.SetIterationTime((split.road + split.draw + split.show - before.road - before.draw - before.show) / 1000.0);
        Clock::time_point at = Clock::now();
        fill_pixels += t.fill();
        fill_ms += ms_since(at);
        at = Clock::now();
        bare_frame();
        bare_ms += ms_since(at);
        at = Clock::now();
        read_sum += bare_read(bare);
        const double read_ms = ms_since(at);
        bare_ms -= read_ms;
        if (shaded) {
            at = Clock::now();
            bare_row_frame();
            bare_row_ms += ms_since(at) - read_ms;
        }
        if (perspective) {
            at = Clock::now();
            read_sum += bare_runs(bare, qz_perspective_run_shift());
            runs_ms += ms_since(at);
        }
#ifdef QZ_HAVE_OSMESA
        at = Clock::now();
        gl.frame();
        gl_ms += ms_since(at);
#endif
    }
    const double n = (double)state.iterations();
    const double road = split.road / n, sort = split.sort / n, raster = (split.draw - split.sort) / n,
                 show = split.show / n;
    const double engine_ms = road + sort + raster + show;
    state.counters["road_ms"] = road;
    state.counters["sort_ms"] = sort;
    state.counters["raster_ms"] = raster;
    state.counters["clear_show_ms"] = show;
    state.counters["overdraw"] = (double)pixels / n / ((double)w * h);
    state.counters["triangles"] = (double)polygons / n;
    state.counters["spans"] = (double)spans / n;
    // The frame's pixels at the fill's cost per pixel; the rest of the
    // drawing is the triangles' and spans' set-up (share of the frame).
    const double pixel_ms = (double)pixels / n * (fill_ms / (double)fill_pixels);
    state.counters["pixel_ms"] = pixel_ms;
    state.counters["setup_share_rows"] = (raster - pixel_ms) / engine_ms;
    // The same at the bare loop's cost per pixel over the frame's spans
    // (ms for all the frame's pixels at a bare loop's time).
    auto at_bare_cost = [&](double ms) { return (double)pixels / n * (ms / n / (double)bare.pixels); };
    const double loop_ms = at_bare_cost(bare_ms);
    state.counters["loop_ms"] = loop_ms;
    state.counters["setup_share"] = (raster - loop_ms) / engine_ms;
    if (shaded) state.counters["setup_share_one_row"] = (raster - at_bare_cost(bare_row_ms)) / engine_ms;
    // A perspective frame's split as the frame's work divides: its pixels
    // (the bare loop), its runs' own divisions and roundings (the bare
    // runs), and the triangles' and spans' set-up, all the rest (every run's
    // cutting, planning and loop entry among it).
    if (perspective) {
        state.counters["runs_ms"] = runs_ms / n;
        state.counters["setup_share_less_runs"] = (raster - loop_ms - runs_ms / n) / engine_ms;
    }
    state.counters["bare_spans"] = (double)bare.spans.size();
    state.counters["bare_pixels"] = (double)bare.pixels;
    benchmark::DoNotOptimize(read_sum);
#ifdef QZ_HAVE_OSMESA
    state.counters["llvmpipe_ms"] = gl_ms / n;
    state.counters["x_llvmpipe"] = gl_ms / n / engine_ms;
#endif
}

void BM_TerrainAffineWrap(benchmark::State& s) { terrain(s, T_WTEXTURED); }
void BM_TerrainAffineGouraud(benchmark::State& s) { terrain(s, T_WCGOURAUD_TEXTURED8); }
void BM_TerrainPerspectiveGouraud(benchmark::State& s) { terrain(s, T_PWCGOURAUD_TEXTURED); }
void BM_TerrainPerspectiveLit(benchmark::State& s) { terrain(s, T_PWGOURAUD_TEXTURED); }

#define TERRAIN_SIZES ->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK(BM_TerrainAffineWrap) TERRAIN_SIZES;
BENCHMARK(BM_TerrainAffineGouraud) TERRAIN_SIZES;
BENCHMARK(BM_TerrainPerspectiveGouraud) TERRAIN_SIZES;
BENCHMARK(BM_TerrainPerspectiveLit) TERRAIN_SIZES;

}  // namespace
