// Lighting sums and matrix work on realistic sizes: one 1,000-vertex
// segment lit by 8 active lights (4 directional, 4 point).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/qz.h"

namespace {

// Times lighting sums, light directions and matrix work on computed data. Scene lays vertices
// along a curve, joins them into a strip of faces and describes the lights in a list of its own.
// activate() then appends that list to the global active lights and computes their directions for
// the segment, which must happen before any vertex or face is lit. The two lighting benchmarks do
// this once ahead of the loop, while the directions benchmark times it. The transform and matrix
// benchmarks do not call it.
constexpr int kVertices = 1000;
constexpr int kLights = 8;

struct Scene {
    // Faces point into vertices, and vertices into views, so neither vector may be resized after
    // the constructor.
    std::vector<QzVertex> vertices;
    std::vector<QzViewVertex> views;
    std::vector<QzFace> faces;
    QzLightList lights = {};
    QzSegment segment = {};

    Scene()
    {
        vertices.resize(kVertices);
        views.resize(kVertices);
        for (int i = 0; i < kVertices; i++) {
            // Two different steps keep the angles from moving together, which spreads the normals
            // over many directions.
            const float a = i * 0.0137f, b = i * 0.0071f;
            QzVertex& v = vertices[i];
            v.x = 100 * std::cos(a);
            v.y = 100 * std::sin(b);
            v.z = 100 * std::sin(a);
            // The three parts form a unit vector times 1024, so each fits an int16_t; the casts
            // cut off the fraction.
            v.normal[0] = (int16_t)(1024 * std::cos(a) * std::cos(b));
            v.normal[1] = (int16_t)(1024 * std::sin(b));
            v.normal[2] = (int16_t)(1024 * std::sin(a) * std::cos(b));
            v.view = &views[i];
            views[i].view_x = v.x;
            views[i].view_y = v.y;
            // No matrix is applied: the view position is the vertex moved 400 along z, which puts
            // z between 300 and 500.
            views[i].z = v.z + 400;
        }
        // A strip of n vertices gives n - 2 faces, here 998: face 0 uses vertices 0, 1, 2 and face
        // 1 uses 1, 2, 3.
        faces.resize(kVertices - 2);
        for (int i = 0; i + 2 < kVertices; i++) {
            QzFace& f = faces[i];
            f.corners[0] = &vertices[i];
            f.corners[1] = &vertices[i + 1];
            f.corners[2] = &vertices[i + 2];
            // The face borrows the normal of its first corner instead of computing one from its
            // edges.
            f.normal[0] = vertices[i].normal[0];
            f.normal[1] = vertices[i].normal[1];
            f.normal[2] = vertices[i].normal[2];
        }
        qz_init_light_list(&lights, kLights);
        lights.count = kLights;
        for (int i = 0; i < kLights; i++) {
            // Odd lights are points and even ones directional, four of each.
            const bool point = i % 2 == 1;
            qz_set_light_type(&lights, i, point ? QZ_LIGHT_POINT : QZ_LIGHT_DIRECTIONAL);
            qz_set_light_position(&lights, i, 300.0f * (i - 4), 150.0f, 350.0f + 20 * i);
            qz_set_light_intensity(&lights, i, 0.4f);
            qz_set_light_range(&lights, i, 600);
            qz_enable_light(&lights, i);
        }
        qz_init_light_list(&qz_active_lights, 60);
        qz_rotation_matrix(&segment.world, 10, 20, 30);
        qz_set_ambient_light(0.1f);
    }

    void activate()
    {
        // Without this, each call would add eight more lights; the eighth would need 64 places in
        // a list set up for 60.
        qz_active_lights.count = 0;
        qz_append_active_lights(&lights);
        qz_compute_light_directions_at(&segment, 0, 0, 0);
    }
};

void BM_LightVertices(benchmark::State& state)
{
    Scene s;
    s.activate();
    for (auto _ : state) {
        int32_t sum = 0;
        for (int i = 0; i < kVertices; i++)
            sum += qz_light_vertex(&s.vertices[i], &s.views[i]);
        // Uses the sum, so the compiler cannot drop the lighting calls.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_LightVertices);

void BM_LightFaces(benchmark::State& state)
{
    Scene s;
    s.activate();
    for (auto _ : state) {
        int32_t sum = 0;
        for (const QzFace& f : s.faces)
            sum += qz_light_face(&f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)s.faces.size());
}
BENCHMARK(BM_LightFaces);

void BM_LightDirections(benchmark::State& state)
{
    Scene s;
    for (auto _ : state) {
        // Activation is the work measured here, so it sits inside the loop and includes refilling
        // the active list.
        s.activate();
        benchmark::DoNotOptimize(qz_active_lights.items[0].direction[0]);
    }
    state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_LightDirections);

void BM_TransformVertices(benchmark::State& state)
{
    Scene s;
    QzMatrix world, view, m;
    qz_rotation_matrix(&world, 15, 30, 45);
    // Written after the rotation call, which fills the matrix, so that the offsets are kept.
    world.m[12] = 10;
    world.m[14] = 500;
    qz_rotation_matrix(&view, -5, 0, 0);
    // World and view are joined once ahead of the loop, leaving one transform per vertex.
    qz_multiply_matrix(&view, &world, &m);
    for (auto _ : state) {
        for (int i = 0; i < kVertices; i++) {
            const QzVertex& v = s.vertices[i];
            // qz_point is a global that carries the input in and the result out, so it must be
            // read back before the next vertex. The source vertices stay unchanged, and every pass
            // does the same work.
            qz_point = {v.x, v.y, v.z};
            qz_transform_point(&m);
            s.views[i].view_x = qz_point.x;
            s.views[i].view_y = qz_point.y;
            s.views[i].z = qz_point.z;
        }
        benchmark::DoNotOptimize(s.views.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_TransformVertices);

// One segment hierarchy's worth of matrix building: rotation, products,
// re-orthonormalisation.
void BM_MatrixChain(benchmark::State& state)
{
    QzMatrix acc, r, t;
    qz_identity_matrix(&acc);
    float angle = 0;
    for (auto _ : state) {
        qz_rotation_matrix(&r, angle, angle * 0.5f, angle * 0.25f);
        qz_translation_matrix(&t, 1, 2, 3);
        // The result goes back into r, one of the operands; the next line does the same with acc.
        qz_multiply_matrix(&t, &r, &r);
        qz_multiply_matrix(&r, &acc, &acc);
        // acc carries over from pass to pass, and this stops rounding errors from building up in
        // its rotation part.
        qz_orthonormalize_matrix(&acc);
        angle += 0.1f;
        benchmark::DoNotOptimize(acc.m[0]);
    }
}
BENCHMARK(BM_MatrixChain);

}  // namespace
