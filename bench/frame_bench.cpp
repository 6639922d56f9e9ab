// One frame's polygon road without rasterizing: instance update (transform,
// clip codes, projection), face submission (shading, clipping, keys) and the
// key sort, for 20 instances of a 1,000-face object and a 64x64-cell ground.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/qz.h"
#include "pc/pc.h"

namespace {

// Builds one scene and times the stages of a frame on it, singly and together. The Scene
// constructor sets up engine, material, fog, camera, lights and instances, and scene() hands the
// same object to every benchmark before its timed loop. A frame runs begin(), then the instance
// updates and draws, which pass faces to qz_add_faces through the device hook, then sort() over
// the polygon count. The clip-window hook is empty, since nothing is rasterized.
void no_clip(int32_t, int32_t, int32_t, int32_t) {}

// A grid of cols x rows quads (two faces each) in the x-z plane, gently
// waved so that normals and depths vary.
QzObject* make_grid(int cols, int rows, float cell) {
    QzObject* o = qz_alloc_object();
    o->segment_count = 1;
    o->segments = static_cast<QzSegment*>(calloc(1, sizeof(QzSegment)));
    QzSegment& s = o->segments[0];
    qz_identity_matrix(&s.local);
    // A grid has one more vertex than cells each way: 25 x 20 cells need 26 x 21 = 546 vertices.
    const int vc = (cols + 1) * (rows + 1);
    s.vertex_count = vc;
    // calloc leaves the fields that are not set below at zero.
    s.vertices = static_cast<QzVertex*>(calloc(vc, sizeof(QzVertex)));
    s.view_vertices = static_cast<QzViewVertex*>(calloc(vc, sizeof(QzViewVertex)));
    for (int r = 0; r <= rows; r++)
        for (int c = 0; c <= cols; c++) {
            QzVertex& v = s.vertices[r * (cols + 1) + c];
            // Centres the grid on the origin: 25 columns of 4.0 run from x = -50 to 50.
            v.x = (c - cols * 0.5f) * cell;
            v.z = (r - rows * 0.5f) * cell;
            v.y = std::sin(c * 0.7f) * std::cos(r * 0.4f) * cell * 0.5f;
            v.normal[1] = 1024;
            // Ties each vertex to its own slot for transformed values, so neither array may move
            // after this.
            v.view = &s.view_vertices[r * (cols + 1) + c];
        }
    s.face_count = cols * rows * 2;
    s.faces = static_cast<QzFace*>(calloc(s.face_count, sizeof(QzFace)));
    int f = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            QzVertex* a = &s.vertices[r * (cols + 1) + c];
            QzVertex* b = a + 1;
            // The next row starts cols + 1 vertices on, 26 for a grid 25 cells wide.
            QzVertex* d = a + (cols + 1);
            QzVertex* e = d + 1;
            // Both triangles share the diagonal a-e and run the same way round, so they face the
            // same side.
            QzVertex* tri[2][3] = {{a, b, e}, {a, e, d}};
            for (auto& t : tri) {
                QzFace& q = s.faces[f++];
                q.corners[0] = t[0];
                q.corners[1] = t[1];
                q.corners[2] = t[2];
                // Index 1 is the material that the Scene constructor fills in.
                q.front_material = 1;
                q.back_material = 1;
                q.flags = QZ_FACE_FRONT | QZ_FACE_BACK;
                q.normal[1] = 1024;
                for (int k = 0; k < 3; k++) {
                    // Values are 16.16 fixed point: u is 0, 31, 62, v is 0, 17, 34 and shade is 8,
                    // 9, 10 at the three corners.
                    q.u[k] = (k * 31) << 16;
                    q.v[k] = (k * 17) << 16;
                    q.shade[k] = (8 + k) << 16;
                }
            }
        }
    s.flags = QZ_SEG_NEVER_CULL;
    // Needs the vertices in place, so it follows the loops.
    qz_compute_segment_bounds(&s);
    return o;
}

struct Scene {
    QzViewport viewport{};
    QzCamera* camera = nullptr;
    QzObject* thing = nullptr;
    QzObject* ground = nullptr;
    std::vector<QzInstance*> things;
    QzInstance* ground_instance = nullptr;
    QzLightList lights{};
    int32_t faces = 0;

    Scene() {
        pc_reset();
        qz_init_engine(40000);
        qz_init_light_list(&qz_active_lights, 8);
        qz_device.set_clip_window = no_clip;
        qz_device.draw_faces = qz_add_faces;
        qz_open_viewport(&viewport, 0, 0, 319, 199, 0);
        qz_select_viewport(&viewport);
        qz_alloc_materials(4);
        qz_materials[1].method = T_LGOURAUD_TEXTURED;
        qz_materials[1].shades = 32;
        qz_fog_on = 1;
        qz_fog_start = 500.0f;
        qz_fog_end = 1500.0f;
        // One over the fog's depth, 1500 - 500 = 1000; change it together with the start and end.
        qz_fog_scale = 1.0f / 1000.0f;
        qz_fog_shade_level = 63 << 16;
        camera = qz_new_camera();
        qz_set_camera_defaults(camera);
        // Set after the defaults so that they cannot overwrite it.
        camera->flags = QZ_CAMERA_TARGET;
        qz_set_camera_position(camera, 0, 300, -900);
        qz_set_camera_target(camera, 0, 0, 0);
        // Below 65,536, which makes sort() take the 16-bit keys.
        camera->far_z = 4000.0f;
        qz_init_light_list(&lights, 2);
        // The init call was given room for two lights; the number in use is set here.
        lights.count = 2;
        qz_set_light_position(&lights, 0, 1000, 2000, -500);
        qz_enable_light(&lights, 0);
        qz_set_light_type(&lights, 1, QZ_LIGHT_POINT);
        qz_set_light_range(&lights, 1, 800);
        qz_enable_light(&lights, 1);

        thing = make_grid(25, 20, 4.0f);  // 1,000 faces
        for (int i = 0; i < 20; i++) {
            QzInstance* in = qz_create_instance(thing, "thing");
            // Five columns, x from -320 to 320, by four rows, z from -200 to 340; i / 5 is a
            // whole-number division.
            qz_set_instance_position(in, (i % 5 - 2) * 160.0f, 40.0f, (i / 5) * 180.0f - 200.0f);
            qz_set_instance_rotation(in, 20.0f * i, 13.0f * i, 0);
            things.push_back(in);
        }
        ground = make_grid(64, 64, 40.0f);  // 8,192 faces
        ground_instance = qz_create_instance(ground, "ground");
        // 20 x 1,000 + 8,192 = 28,192 faces, the items counted per pass where whole frames are
        // updated.
        faces = 20 * thing->segments[0].face_count + ground->segments[0].face_count;
    }
    ~Scene() {
        // Instances go before the objects they share, and the engine is shut down last.
        for (QzInstance* in : things) qz_free_instance(in);
        qz_free_instance(ground_instance);
        qz_free_object(thing);
        qz_free_object(ground);
        qz_free_light_list(&lights);
        qz_free_camera(camera);
        qz_close_viewport(&viewport);
        qz_free_materials();
        qz_free_light_list(&qz_active_lights);
        qz_shutdown_engine();
    }
    void begin() {
        qz_begin_frame();
        qz_set_current_camera(camera);
        qz_transform_light_list(&lights);
    }
    // Each instance is drawn before the next instance of its object is
    // updated: the transformed vertices live in the shared object.
    void update_and_submit() {
        qz_update_instance(ground_instance);
        qz_draw_instance(ground_instance);
        for (QzInstance* in : things) {
            qz_update_instance(in);
            qz_draw_instance(in);
        }
    }
    // Instances of the same object overwrite each other's transformed vertices here, which is
    // harmless because nothing is drawn from them.
    void update_only() {
        qz_update_instance(ground_instance);
        for (QzInstance* in : things) qz_update_instance(in);
    }
    void sort() {
        // The far distance bounds the depths: under 65,536 they fit 16-bit keys, otherwise the
        // 32-bit sort is needed.
        if (camera->far_z < 65536.0f)
            qz_sort_keys_16(qz_polygon_list.count);
        else
            qz_sort_keys_32(qz_polygon_list.count);
    }
};

Scene& scene() {
    // Built on first use and kept until exit, so all benchmarks share its state, and each begins a
    // new frame before relying on it.
    static Scene s;
    return s;
}

void BM_FrameUpdate(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.begin();
        s.update_only();
    }
    state.SetItemsProcessed(state.iterations() * s.faces);
}
BENCHMARK(BM_FrameUpdate);

void BM_FrameUpdateAndSubmit(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.begin();
        s.update_and_submit();
        benchmark::DoNotOptimize(qz_polygon_list.count);
    }
    state.SetItemsProcessed(state.iterations() * s.faces);
    // The count left by the last pass, not a sum over passes.
    state.counters["polygons"] = qz_polygon_list.count;
}
BENCHMARK(BM_FrameUpdateAndSubmit);

void BM_FrameSort(benchmark::State& state) {
    Scene& s = scene();
    // One frame is built ahead of the loop, so only the sorting is timed.
    s.begin();
    s.update_and_submit();
    for (auto _ : state) {
        s.sort();
        // Makes the compiler treat the sorted memory as read, so the writes are not dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * qz_polygon_list.count);
}
BENCHMARK(BM_FrameSort);

void BM_FrameRoad(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.begin();
        s.update_and_submit();
        s.sort();
        benchmark::ClobberMemory();
    }
    // Items are the faces put in, while the polygons counter shows what came out after submission.
    state.SetItemsProcessed(state.iterations() * s.faces);
    state.counters["polygons"] = qz_polygon_list.count;
}
BENCHMARK(BM_FrameRoad);

}  // namespace
