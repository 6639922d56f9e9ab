// One frame of a small scene down the whole polygon road: a camera made
// current, a point and a directional light, two instances of a two-segment
// object (an arm hung under a body), each updated and drawn in turn, then
// the key sort. Every expected record is worked out here, in double
// precision, from the pipeline's own rules: the view matrix of the camera,
// world = rotation x scale x translation, local = T(-pivot) R T(pivot)
// T(offset) under the parent, projection by the viewport, the lighting sums,
// the shading handlers with fog and mip levels, keys and the stable sort.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/engine/frame_fixture.h"

namespace {

using namespace frame_fixture;

// ---------------------------------------------------------------------------
// Reference arithmetic: 4x4 matrices of doubles, row vectors, p' = p A B.
// ---------------------------------------------------------------------------
struct M4 {
    double m[16];
};

M4 identity() {
    M4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0;
    return r;
}

// a x b: a acts first.
M4 operator*(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) r.m[i * 4 + j] += a.m[i * 4 + k] * b.m[k * 4 + j];
    return r;
}

M4 translate(double x, double y, double z) {
    M4 r = identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

M4 scale(double x, double y, double z) {
    M4 r = identity();
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// Rx x Ry x Rz from degrees, with the single-axis matrices of the engine's
// math library.
M4 rotation(double x, double y, double z) {
    const double k = 3.141592653589793 * 0.005555555555555555;
    M4 rx = identity(), ry = identity(), rz = identity();
    rx.m[5] = std::cos(x * k), rx.m[6] = std::sin(x * k), rx.m[9] = -std::sin(x * k), rx.m[10] = std::cos(x * k);
    ry.m[0] = std::cos(y * k), ry.m[2] = -std::sin(y * k), ry.m[8] = std::sin(y * k), ry.m[10] = std::cos(y * k);
    rz.m[0] = std::cos(z * k), rz.m[1] = std::sin(z * k), rz.m[4] = -std::sin(z * k), rz.m[5] = std::cos(z * k);
    return rx * ry * rz;
}

struct D3 {
    double x, y, z;
};

D3 apply(const M4& m, D3 p) {
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
            p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

D3 sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 cross3(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(D3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
D3 unit(D3 a) {
    const double l = length(a);
    return {a.x / l, a.y / l, a.z / l};
}

// Round to nearest, refusing scene values so close to a tie that single
// and double precision could round them apart.
int32_t round_clear(double v) {
    const double f = v - std::floor(v);
    EXPECT_GT(std::fabs(f - 0.5), 2e-3) << "scene value " << v << " lies on a rounding tie";
    return (int32_t)std::lrint(v);
}

// Truncate toward zero, likewise away from integer edges.
int32_t trunc_clear(double v) {
    const double f = std::fabs(v - std::round(v));
    EXPECT_GT(f, 2e-3) << "scene value " << v << " lies on an integer edge";
    return (int32_t)std::trunc(v);
}

// ---------------------------------------------------------------------------
// The scene's numbers.
// ---------------------------------------------------------------------------
constexpr double kFogStart = 196.0, kFogEnd = 452.0;
constexpr int32_t kFogLevel = 63 << 16;
constexpr double kAmbient = 0.125;

const D3 kCameraPos = {8, -4, -200};
const D3 kCameraTarget = {8, -4, 0};

const D3 kPointPos = {0, 0, -50};
constexpr double kPointIntensity = 0.25, kPointRange = 400.0;
const D3 kSunPos = {0, 120, -150};
constexpr double kSunIntensity = 0.5;

// Body: one triangle, drawn from both sides (front material 1, back 2).
const D3 kBody[3] = {{-20, -20, -8}, {0, 20, 0}, {20, -20, 8}};
const int16_t kBodyNormals[3][3] = {{0, 0, -1024}, {0, 724, -724}, {724, 0, -724}};
// Arm: hangs under the body at offset (24, 6, -10), turning about its pivot.
const D3 kArmPivot = {0, 20, 0};
const D3 kArmOffset = {24, 6, -10};
const D3 kArm[4] = {{0, 20, 0}, {6, 40, 2}, {12, 20, -2}, {6, 10, 2}};

struct FaceData {
    int corner[3];
    int32_t u[3], v[3], shade[3];
    int16_t normal[3];
};
const FaceData kBodyFace = {{0, 1, 2},
                            {0x00021234, 0x00280000, 0x003F8000},
                            {0x003C0000, 0x00020000, 0x001E4000},
                            {8 << 16, (10 << 16) | 0x4000, 12 << 16},
                            {0, 0, -1024}};
const FaceData kArmFaces[2] = {
    {{0, 1, 2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, -300, -979}},
    {{0, 2, 3},
     {0x00008000, 0x00100000, 0x00200001},
     {0x00030000, 0x00000000, 0x00108000},
     {20 << 16, 21 << 16, (22 << 16) | 0x8000},
     {0, 0, -1024}},
};

// Materials: 1 lit Gouraud textured, 2 lit Gouraud (the body's back), 3 lit
// flat, 4 Gouraud textured with mip level 1 = material 5 (shift 1) beyond
// distance 300.
constexpr int32_t kShades1 = 32;
constexpr int32_t kBase2 = 32, kShades2 = 16;
constexpr int32_t kBase3 = 10, kShades3 = 240;
constexpr float kMipDistance = 300.0f;
constexpr int kMipShift = 1;

struct Placement {
    D3 position;
    D3 angles;       // instance rotation
    D3 scale;
    D3 arm_angles;   // the arm's own rotation
};
const Placement kA = {{-60, 0, 0}, {0, 0, 0}, {1, 1.5, 1}, {0, 0, -90}};
const Placement kB = {{60, 10, 250}, {0, 180, 0}, {1, 1, 1}, {0, 180, 0}};

// ---------------------------------------------------------------------------
// The reference frame.
// ---------------------------------------------------------------------------
struct RefLight {
    bool point;
    D3 position, view;
    double intensity, range, falloff;
    int32_t dir[3];
};

struct RefCorner {
    int32_t x, y;
    double view_z, ooz;
    int32_t u, v, shade;
};

struct RefPolygon {
    RefCorner c[3];
    int32_t material;
    uint8_t flags;
    int32_t key;
    bool textured, shaded;
};

struct Reference {
    M4 view;
    std::vector<RefLight> lights;
    double cx, cy, hw, hh;
    std::vector<RefPolygon> polygons;

    // The camera's view matrix: look direction D, right R = U x D, up -V
    // with V = R x D, columns R, -V, D, then the field-of-view scale, then
    // the translation by -position.
    void build_view(float fov, float aspect) {
        const D3 d = unit(sub(kCameraTarget, kCameraPos));
        const D3 up = {0, 1, 0};
        const D3 r = unit(cross3(up, d));
        const D3 v = unit(cross3(r, d));
        M4 m{};
        const double rc[3] = {r.x, r.y, r.z}, vc[3] = {v.x, v.y, v.z}, dc[3] = {d.x, d.y, d.z};
        for (int j = 0; j < 3; j++) {
            m.m[4 * j + 0] = rc[j];
            m.m[4 * j + 1] = -vc[j];
            m.m[4 * j + 2] = dc[j];
        }
        const double k = 1.0 / std::tan((double)fov * 0.5);
        m = m * scale(k, (double)aspect * k, 1.0);
        const double p[3] = {kCameraPos.x, kCameraPos.y, kCameraPos.z};
        for (int i = 0; i < 3; i++) {
            double t = 0;
            for (int j = 0; j < 3; j++) t += -p[j] * m.m[4 * j + i];
            m.m[12 + i] = t;
        }
        m.m[15] = 0.0;  // the point transform does not read it
        view = m;
    }

    void set_lights() {
        RefLight p{true, kPointPos, apply(view, kPointPos), kPointIntensity, kPointRange,
                   (double)(float)(kPointIntensity * 1024.0 / kPointRange), {0, 0, 0}};
        RefLight s{false, kSunPos, apply(view, kSunPos), kSunIntensity, 1.0, 0.0, {0, 0, 0}};
        lights = {p, s};
    }

    // Directions of the directional lights for a segment whose world matrix
    // is w and whose origin is the instance position plus the segment's
    // offset: d turned by the rows of w, scaled to length 1024.
    void directions(const M4& w, D3 origin) {
        for (RefLight& l : lights) {
            if (l.point) continue;
            const D3 d = sub(l.position, origin);
            const D3 t = {w.m[0] * d.x + w.m[1] * d.y + w.m[2] * d.z, w.m[4] * d.x + w.m[5] * d.y + w.m[6] * d.z,
                          w.m[8] * d.x + w.m[9] * d.y + w.m[10] * d.z};
            const double k = 1024.0 / length(t);
            l.dir[0] = round_clear(t.x * k);
            l.dir[1] = round_clear(t.y * k);
            l.dir[2] = round_clear(t.z * k);
        }
    }

    // The lighting sum of a normal at a view position.
    int32_t light(const int16_t* n, D3 at, bool one_sided) const {
        int32_t acc = (int32_t)(kAmbient * 1024.0);
        for (const RefLight& l : lights) {
            if (l.point) {
                const double dist = length(sub(l.view, at));
                if (dist < l.range) {
                    double add = (l.range - dist) * l.falloff;
                    if (add < 0) add = 0;
                    acc = trunc_clear(acc + add);
                }
            } else {
                int32_t dot = (n[0] * l.dir[0] + n[1] * l.dir[1] + n[2] * l.dir[2]) >> 10;
                if (dot < 0) dot = one_sided ? 0 : -dot;
                acc = (int32_t)std::trunc(dot * l.intensity + acc);
            }
        }
        return acc > 1023 ? 1023 : acc < -1023 ? -1023 : acc;
    }

    static int32_t fog(int32_t shade, double z, uint8_t* flags) {
        if (z > kFogEnd) {
            *flags |= QZ_POLY_FOG;
            return kFogLevel;
        }
        if (z > kFogStart) {
            *flags |= QZ_POLY_FOG;
            const double delta = (z - kFogStart) * (double)(kFogLevel - shade) * (1.0 / (kFogEnd - kFogStart));
            return shade + round_clear((double)(float)delta);
        }
        return shade;
    }

    static int32_t clamp_shade(int64_t s, int32_t shades) {
        const int64_t max = (int64_t)shades * 65536;
        if (s > max) s = max;
        if (s < 65536) s = 65536;
        return (int32_t)s;
    }

    struct Vertex {
        D3 view;
        double sx, sy;
        int16_t normal[3];
    };

    Vertex project(const M4& sv, D3 p, const int16_t* normal) const {
        Vertex v;
        v.view = apply(sv, p);
        const double ooz = 1.0 / v.view.z;
        EXPECT_LE(std::fabs(v.view.x), v.view.z);  // the scene stays inside the view volume
        EXPECT_LE(std::fabs(v.view.y), v.view.z);
        v.sx = cx + v.view.x * ooz * hw;
        v.sy = cy - v.view.y * ooz * hh;
        for (int i = 0; i < 3; i++) v.normal[i] = normal ? normal[i] : 0;
        return v;
    }

    // One face through submission and its shading handler.
    void submit(const FaceData& f, const Vertex* verts, int32_t front, int32_t back) {
        const Vertex* c[3] = {&verts[f.corner[0]], &verts[f.corner[1]], &verts[f.corner[2]]};
        RefPolygon p{};
        double depth = c[0]->view.z;
        for (int i = 1; i < 3; i++) depth = std::max(depth, c[i]->view.z);  // farthest
        int32_t material = front;
        int shift = 0;
        if (front == 4 && depth > kMipDistance) {
            material = 5;
            shift = kMipShift;
        }
        const double crs =
            (c[1]->sx - c[0]->sx) * (c[2]->sy - c[0]->sy) - (c[2]->sx - c[0]->sx) * (c[1]->sy - c[0]->sy);
        if (crs < 0) material = back;
        ASSERT_GE(material, 0) << "a face of the scene is not drawn";
        p.material = material;
        p.key = round_clear(depth);
        for (int i = 0; i < 3; i++) {
            p.c[i].x = round_clear(c[i]->sx);
            p.c[i].y = round_clear(c[i]->sy);
            p.c[i].view_z = c[i]->view.z;
            p.c[i].ooz = 1.0 / c[i]->view.z;
        }
        const bool back_open = back >= 0;  // the face's flags hold the back bit
        const int16_t* fn = f.normal;
        switch (material) {
        case 1:  // lit Gouraud textured: face shade + light x shades x 64, clamped, fog
            for (int i = 0; i < 3; i++) {
                const int32_t l = light(c[i]->normal, c[i]->view, !back_open);
                p.c[i].shade = fog(clamp_shade((int64_t)f.shade[i] + (int64_t)l * kShades1 * 64, kShades1),
                                   c[i]->view.z, &p.flags);
            }
            p.textured = p.shaded = true;
            break;
        case 2:  // lit Gouraud: light x shades x 64 clamped, + base, fog
            for (int i = 0; i < 3; i++) {
                const int32_t l = light(c[i]->normal, c[i]->view, !back_open);
                p.c[i].shade = fog(clamp_shade((int64_t)l * kShades2 * 64, kShades2) + kBase2 * 65536,
                                   c[i]->view.z, &p.flags);
            }
            p.shaded = true;
            break;
        case 3: {  // lit flat: base + (face light x shades) >> 10, the light at corner 0
            const int32_t l = light(fn, c[0]->view, !back_open);
            for (int i = 0; i < 3; i++) p.c[i].shade = kBase3 + ((l * kShades3) >> 10);
            p.shaded = true;
            break;
        }
        case 4:
        case 5:  // Gouraud textured: face shades, fog
            for (int i = 0; i < 3; i++) p.c[i].shade = fog(f.shade[i], c[i]->view.z, &p.flags);
            p.textured = p.shaded = true;
            break;
        default: FAIL() << material;
        }
        if (p.textured) {
            for (int i = 0; i < 3; i++) {
                int32_t u = f.u[i], v = f.v[i];
                if (shift > 0) {
                    u = std::max(u >> shift, 65536);
                    v = std::max(v >> shift, 65536);
                }
                p.c[i].u = u;
                p.c[i].v = v;
            }
        }
        polygons.push_back(p);
    }

    // One instance: its world matrix, the body and the arm below it, each
    // segment's light directions, then the faces in segment order.
    void instance(const Placement& at) {
        const M4 world = rotation(at.angles.x, at.angles.y, at.angles.z) * scale(at.scale.x, at.scale.y, at.scale.z) *
                         translate(at.position.x, at.position.y, at.position.z);
        const M4 body_world = world;  // pivot 0, no rotation, offset 0
        const M4 arm_local = translate(-kArmPivot.x, -kArmPivot.y, -kArmPivot.z) *
                             rotation(at.arm_angles.x, at.arm_angles.y, at.arm_angles.z) *
                             translate(kArmPivot.x, kArmPivot.y, kArmPivot.z) *
                             translate(kArmOffset.x, kArmOffset.y, kArmOffset.z);
        const M4 arm_world = arm_local * body_world;
        const M4 body_sv = body_world * view;  // the scene matrix is the identity
        const M4 arm_sv = arm_world * view;

        Vertex body[3], arm[4];
        for (int i = 0; i < 3; i++) body[i] = project(body_sv, kBody[i], kBodyNormals[i]);
        for (int i = 0; i < 4; i++) arm[i] = project(arm_sv, kArm[i], nullptr);

        directions(body_world, at.position);
        submit(kBodyFace, body, 1, 2);
        directions(arm_world, {at.position.x + kArmOffset.x, at.position.y + kArmOffset.y, at.position.z + kArmOffset.z});
        submit(kArmFaces[0], arm, 3, -1);
        submit(kArmFaces[1], arm, 4, -1);
    }
};

// ---------------------------------------------------------------------------
// The engine's side of the scene.
// ---------------------------------------------------------------------------
struct Scene : Pipeline {
    QzObject* object = nullptr;
    QzInstance* a = nullptr;
    QzInstance* b = nullptr;
    QzLightList lights{};

    static void put_face(QzFace* q, QzSegment* s, const FaceData& f, uint16_t front, uint16_t back, uint8_t flags) {
        for (int i = 0; i < 3; i++) {
            q->corners[i] = &s->vertices[f.corner[i]];
            q->u[i] = f.u[i];
            q->v[i] = f.v[i];
            q->shade[i] = f.shade[i];
            q->normal[i] = f.normal[i];
        }
        q->front_material = front;
        q->back_material = back;
        q->flags = flags;
    }

    void SetUp() override {
        Pipeline::SetUp();
        ASSERT_EQ(qz_alloc_materials(8), 0);
        qz_materials[1].method = T_LGOURAUD_TEXTURED;
        qz_materials[1].shades = kShades1;
        qz_materials[2].method = T_GOURAUD;
        qz_materials[2].base_colour = kBase2;
        qz_materials[2].shades = kShades2;
        qz_materials[3].method = T_FLAT;
        qz_materials[3].base_colour = kBase3;
        qz_materials[3].shades = kShades3;
        qz_materials[4].method = T_LCGOURAUD_TEXTURED;
        qz_materials[4].mip_flag = 1;
        qz_materials[4].mip_materials[0] = 5;
        qz_materials[4].mip_shifts[0] = kMipShift;
        qz_materials[5].method = T_LCGOURAUD_TEXTURED;
        qz_set_mip_mapping(1);
        qz_set_mip_distance(1, kMipDistance);
        for (int k = 2; k <= 4; k++) qz_set_mip_distance(k, 1e6f);

        qz_fog_on = 1;
        qz_fog_start = (float)kFogStart;
        qz_fog_end = (float)kFogEnd;
        qz_fog_scale = (float)(1.0 / (kFogEnd - kFogStart));
        qz_fog_shade_level = kFogLevel;
        qz_set_ambient_light((float)kAmbient);

        qz_init_light_list(&lights, 2);
        lights.count = 2;
        qz_set_light_type(&lights, 0, QZ_LIGHT_POINT);
        qz_set_light_position(&lights, 0, (float)kPointPos.x, (float)kPointPos.y, (float)kPointPos.z);
        qz_set_light_range(&lights, 0, (float)kPointRange);
        qz_set_light_intensity(&lights, 0, (float)kPointIntensity);
        qz_enable_light(&lights, 0);
        qz_set_light_type(&lights, 1, QZ_LIGHT_DIRECTIONAL);
        qz_set_light_position(&lights, 1, (float)kSunPos.x, (float)kSunPos.y, (float)kSunPos.z);
        qz_set_light_intensity(&lights, 1, (float)kSunIntensity);
        qz_enable_light(&lights, 1);

        // The object: segment 0 the body, segment 1 the arm linked under it.
        object = make_object(2);
        QzSegment* body = &object->segments[0];
        QzSegment* arm = &object->segments[1];
        set_vertices(body, {{(float)kBody[0].x, (float)kBody[0].y, (float)kBody[0].z},
                            {(float)kBody[1].x, (float)kBody[1].y, (float)kBody[1].z},
                            {(float)kBody[2].x, (float)kBody[2].y, (float)kBody[2].z}});
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) body->vertices[i].normal[k] = kBodyNormals[i][k];
        set_vertices(arm, {{(float)kArm[0].x, (float)kArm[0].y, (float)kArm[0].z},
                           {(float)kArm[1].x, (float)kArm[1].y, (float)kArm[1].z},
                           {(float)kArm[2].x, (float)kArm[2].y, (float)kArm[2].z},
                           {(float)kArm[3].x, (float)kArm[3].y, (float)kArm[3].z}});
        body->face_count = 1;
        body->faces = static_cast<QzFace*>(calloc(1, sizeof(QzFace)));
        put_face(&body->faces[0], body, kBodyFace, 1, 2, QZ_FACE_FRONT | QZ_FACE_BACK);
        arm->face_count = 2;
        arm->faces = static_cast<QzFace*>(calloc(2, sizeof(QzFace)));
        put_face(&arm->faces[0], arm, kArmFaces[0], 3, 0, QZ_FACE_FRONT);
        put_face(&arm->faces[1], arm, kArmFaces[1], 4, 0, QZ_FACE_FRONT);
        body->child = arm;
        arm->flags |= QZ_SEG_LINKED;
        arm->pivot[0] = (float)kArmPivot.x;
        arm->pivot[1] = (float)kArmPivot.y;
        arm->pivot[2] = (float)kArmPivot.z;
        arm->local.m[12] = (float)kArmOffset.x;
        arm->local.m[13] = (float)kArmOffset.y;
        arm->local.m[14] = (float)kArmOffset.z;

        a = place("a", kA);
        b = place("b", kB);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }

    QzInstance* place(const char* name, const Placement& at) {
        QzInstance* i = qz_create_instance(object, name);
        if (!i) return nullptr;
        qz_set_instance_position(i, (float)at.position.x, (float)at.position.y, (float)at.position.z);
        qz_set_instance_rotation(i, (float)at.angles.x, (float)at.angles.y, (float)at.angles.z);
        qz_set_instance_scale(i, (float)at.scale.x, (float)at.scale.y, (float)at.scale.z);
        qz_set_instance_segment_rotation(i, 1, (float)at.arm_angles.x, (float)at.arm_angles.y, (float)at.arm_angles.z);
        return i;
    }

    void TearDown() override {
        qz_free_instance(a);
        qz_free_instance(b);
        qz_free_object(object);
        qz_free_light_list(&lights);
        qz_fog_on = 0;
        qz_set_mip_mapping(0);
        Pipeline::TearDown();
    }

    // One frame as a program runs it: begin, camera, lights, each instance
    // updated and drawn before the next, then the sort.
    void frame() {
        qz_begin_frame();
        qz_set_camera_position(camera, (float)kCameraPos.x, (float)kCameraPos.y, (float)kCameraPos.z);
        qz_set_camera_target(camera, (float)kCameraTarget.x, (float)kCameraTarget.y, (float)kCameraTarget.z);
        camera->flags = QZ_CAMERA_TARGET;
        camera->far_z = 1000.0f;
        qz_set_current_camera(camera);
        qz_transform_light_list(&lights);
        qz_update_instance(a);
        qz_draw_instance(a);
        qz_update_instance(b);
        qz_draw_instance(b);
        qz_sort_keys_16(qz_polygon_list.count);
    }

    Reference reference() {
        Reference r;
        r.build_view(camera->fov, camera->aspect);
        r.cx = qz_current_viewport.centre_x;
        r.cy = qz_current_viewport.centre_y;
        r.hw = qz_current_viewport.half_width;
        r.hh = qz_current_viewport.half_height;
        r.set_lights();
        r.instance(kA);
        r.instance(kB);
        return r;
    }
};

TEST_F(Scene, PolygonListHoldsTheExpectedScreenTriangles) {
    frame();
    const Reference ref = reference();
    for (int i = 0; i < 16; i++)
        ASSERT_NEAR(qz_view_matrix.m[i], ref.view.m[i], 1e-5) << "view matrix element " << i;

    // Three triangles an instance: the body and the arm's two faces. The
    // body of b is seen from behind and takes its back material; the far
    // arm face takes mip level 1.
    const QzPolygonList& list = qz_polygon_list;
    ASSERT_EQ(list.count, 6);
    ASSERT_EQ(ref.polygons.size(), 6u);
    EXPECT_EQ(qz_polygons_dropped, 0);
    const int32_t materials[6] = {1, 3, 4, 2, 3, 5};
    for (int n = 0; n < 6; n++) {
        const QzPolygon& got = list.records[n];
        const RefPolygon& want = ref.polygons[n];
        EXPECT_EQ(want.material, materials[n]) << n;
        EXPECT_EQ(got.material, want.material) << "record " << n;
        EXPECT_EQ(got.flags, want.flags) << "record " << n;
        EXPECT_EQ(list.keys[n], want.key) << "record " << n;
        for (int i = 0; i < 3; i++) {
            const QzPolygonVertex& g = got.v[i];
            const RefCorner& w = want.c[i];
            EXPECT_EQ(g.x, w.x) << "record " << n << " corner " << i;
            EXPECT_EQ(g.y, w.y) << "record " << n << " corner " << i;
            EXPECT_NEAR(g.view_z, w.view_z, 1e-4) << "record " << n << " corner " << i;
            EXPECT_NEAR(g.ooz, w.ooz, 1e-9) << "record " << n << " corner " << i;
            EXPECT_EQ(g.clip, 0);
            if (want.shaded) {
                EXPECT_EQ(g.shade, w.shade) << "record " << n << " corner " << i;
            }
            if (want.textured) {
                EXPECT_EQ(g.u, w.u) << "record " << n << " corner " << i;
                EXPECT_EQ(g.v, w.v) << "record " << n << " corner " << i;
            }
        }
    }
    // The fog reached a's body (two corners past its start), b's body (one
    // corner past its end) and b's mip face (all past the end); not a's arm.
    const uint8_t fogged[6] = {QZ_POLY_FOG, 0, 0, QZ_POLY_FOG, 0, QZ_POLY_FOG};
    for (int n = 0; n < 6; n++) EXPECT_EQ(ref.polygons[n].flags, fogged[n]) << n;

    // Farthest first; the arm faces of each instance share a key and keep
    // their submission order.
    std::vector<int32_t> order(list.order, list.order + 6);
    std::vector<int32_t> expected_order;
    {
        std::vector<int32_t> idx = {0, 1, 2, 3, 4, 5};
        std::stable_sort(idx.begin(), idx.end(),
                         [&](int32_t l, int32_t r) { return ref.polygons[l].key > ref.polygons[r].key; });
        expected_order = idx;
    }
    EXPECT_EQ(order, expected_order);
    EXPECT_EQ(expected_order, (std::vector<int32_t>{4, 5, 3, 0, 1, 2}));
}

TEST_F(Scene, ASecondFrameGivesTheSameList) {
    // Cached vertex lights and the light directions are rebuilt every
    // frame: drawing b in the first frame leaves nothing behind for a.
    frame();
    std::vector<QzPolygon> first(qz_polygon_list.records, qz_polygon_list.records + qz_polygon_list.count);
    frame();
    ASSERT_EQ(qz_polygon_list.count, (int32_t)first.size());
    for (size_t n = 0; n < first.size(); n++)
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(qz_polygon_list.records[n].v[i].x, first[n].v[i].x);
            EXPECT_EQ(qz_polygon_list.records[n].v[i].shade, first[n].v[i].shade) << n << " " << i;
        }
}

}  // namespace
