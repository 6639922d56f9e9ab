// Face submission: material and side choice, depth keys, mip levels, 3D
// clipping and the polygon list's capacity.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/engine/frame_fixture.h"

namespace {

using namespace frame_fixture;

// One segment whose view vertices the tests set by hand (screen x, y and
// view x, y, z), with three materials: 1 front (textured), 2 back, 3 mip.
struct Faces : Pipeline {
    QzObject* obj = nullptr;
    void SetUp() override {
        Pipeline::SetUp();
        ASSERT_EQ(qz_alloc_materials(8), 0);
        qz_materials[1].method = T_TEXTURED;
        qz_materials[2].method = T_CFLAT;
        qz_materials[2].base_colour = 22;
        qz_materials[3].method = T_TEXTURED;
        qz_materials[4].method = T_LIGHTMAP_ADD;
        obj = make_object(1);
        set_vertices(&obj->segments[0], {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    }
    void TearDown() override {
        qz_free_object(obj);
        Pipeline::TearDown();
    }
    QzSegment& seg() { return obj->segments[0]; }
    // View vertex i at view position (x, y, z), coded and projected as the
    // transform leaves it.
    void place(int i, float x, float y, float z) {
        QzViewVertex& v = seg().view_vertices[i];
        v.view_x = x;
        v.view_y = y;
        v.z = z;
        v.light = QZ_LIGHT_UNLIT;
        if (z < camera->near_z) {
            v.clip = QZ_CLIP_NEAR;
            return;
        }
        qz_compute_clip_code(&v, camera->far_z);
        if (v.clip == 0) {
            v.x = screen_x(x, z);
            v.y = screen_y(y, z);
        }
    }
    void submit(std::initializer_list<FaceSpec> faces) {
        free(seg().faces);
        set_faces(&seg(), faces);
        qz_add_faces(seg().faces, seg().vertices, seg().view_vertices, seg().face_count);
    }
    const QzPolygon& rec(int i) { return qz_polygon_list.records[i]; }
    int32_t count() { return qz_polygon_list.count; }
    static int64_t cross(const QzPolygon& p) {
        return (int64_t)(p.v[1].x - p.v[0].x) * (p.v[2].y - p.v[0].y) -
               (int64_t)(p.v[1].y - p.v[0].y) * (p.v[2].x - p.v[0].x);
    }
};

// A front-facing triangle at depth 10 (clockwise in view space with y up,
// so the screen cross product, y down, is positive).
void front_triangle(Faces& t) {
    t.place(0, -2, -2, 10);
    t.place(1, 0, 2, 10);
    t.place(2, 2, -2, 10);
}

TEST_F(Faces, SideFlagsChooseDrawingAndMaterial) {
    struct Case {
        uint8_t flags;
        bool back;
        bool drawn;
        int32_t material;
    } cases[] = {{0, false, false, 0}, {0, true, false, 0}, {2, false, true, 1}, {2, true, false, 0},
                 {4, false, false, 0}, {4, true, true, 2},  {6, false, true, 1}, {6, true, true, 2}};
    for (const Case& c : cases) {
        qz_begin_frame();
        front_triangle(*this);
        if (c.back) submit({{0, 2, 1, 1, 2, c.flags}});
        else submit({{0, 1, 2, 1, 2, c.flags}});
        ASSERT_EQ(count(), c.drawn ? 1 : 0) << (int)c.flags << " back " << c.back;
        if (c.drawn) {
            EXPECT_EQ(rec(0).material, c.material);
            EXPECT_EQ(rec(0).flags, 0);
        }
    }
}

TEST_F(Faces, UnclippedRecordHoldsRoundedScreenPositionsAndKey) {
    place(0, -2, -2, 10);
    place(1, 2, -2, 12);
    place(2, 0, 2, 11.6f);
    seg().faces = nullptr;
    submit({{0, 2, 1, 1, 2, QZ_FACE_FRONT}});
    ASSERT_EQ(count(), 1);
    const int corner[3] = {0, 2, 1};
    for (int i = 0; i < 3; i++) {
        const QzViewVertex& v = seg().view_vertices[corner[i]];
        EXPECT_EQ(rec(0).v[i].x, (int32_t)std::lrint(v.x));
        EXPECT_EQ(rec(0).v[i].y, (int32_t)std::lrint(v.y));
        EXPECT_FLOAT_EQ(rec(0).v[i].view_z, v.z);
        EXPECT_FLOAT_EQ(rec(0).v[i].ooz, v.oow);
    }
    EXPECT_EQ(qz_polygon_list.keys[0], 12);  // farthest
    struct Mode {
        int32_t mode, key;
    } modes[] = {{QZ_SORT_NEAREST, 10}, {QZ_SORT_AVERAGE, (int32_t)std::lrint((10 + 12 + 11.6f) * 0.3333333f)},
                 {0, 0}};
    for (const Mode& m : modes) {
        qz_begin_frame();
        qz_sort_mode = m.mode;
        submit({{0, 2, 1, 1, 2, QZ_FACE_FRONT}});
        EXPECT_EQ(qz_polygon_list.keys[0], m.key) << m.mode;
    }
}

TEST_F(Faces, DegenerateFaceIsFront) {
    place(0, 0, 0, 10);
    place(1, 0, 0, 10);
    place(2, 0, 0, 10);
    submit({{0, 1, 2, 1, 2, QZ_FACE_FRONT}});
    EXPECT_EQ(count(), 1);
}

TEST_F(Faces, MipLevelTakesStrictlyGreaterDistances) {
    qz_set_mip_mapping(1);
    qz_materials[1].mip_flag = 1;
    for (int k = 1; k <= 4; k++) {
        qz_set_mip_distance(k, 10.0f * k);
        qz_materials[1].mip_materials[k - 1] = 3;
        qz_materials[1].mip_shifts[k - 1] = (uint8_t)k;
    }
    seg().faces = nullptr;
    struct Case {
        float depth;
        int32_t material, shift;
    } cases[] = {{10.0f, 1, 0}, {10.5f, 3, 1}, {30.0f, 3, 2}, {45.0f, 3, 4}};
    for (const Case& c : cases) {
        qz_begin_frame();
        place(0, -2, -2, c.depth);
        place(1, 2, -2, c.depth);
        place(2, 0, 2, c.depth);
        submit({{0, 2, 1, 1, 2, QZ_FACE_FRONT}});
        seg().faces[0].u[0] = 8 << 16;
        qz_begin_frame();
        qz_add_faces(seg().faces, nullptr, nullptr, 1);
        ASSERT_EQ(count(), 1);
        EXPECT_EQ(rec(0).material, c.material) << c.depth;
        // Shifted texture coordinates are raised to at least 1.0.
        EXPECT_EQ(rec(0).v[0].u, std::max(65536, (8 << 16) >> c.shift)) << c.depth;
    }
    qz_set_mip_mapping(0);
}

TEST_F(Faces, BadMaterialsAndRejectedFacesAddNothing) {
    front_triangle(*this);
    seg().faces = nullptr;
    submit({{0, 1, 2, 0, 0, QZ_FACE_FRONT},     // method 0
            {0, 1, 2, 200, 0, QZ_FACE_FRONT},   // not in the table
            {0, 2, 1, 1, 999, QZ_FACE_BACK}});  // back material not in the table
    EXPECT_EQ(count(), 0);
    // All three beyond the right plane.
    place(3, 20, 0, 10);
    place(4, 30, 0, 10);
    place(5, 25, 5, 10);
    submit({{3, 4, 5, 1, 1, 6}});
    EXPECT_EQ(count(), 0);
    // Methods 69 and 70 are shaded as method 38 and drawn.
    front_triangle(*this);
    submit({{0, 1, 2, 4, 4, QZ_FACE_FRONT}});
    EXPECT_EQ(count(), 1);
}

TEST_F(Faces, ClipEdgeInterpolatesAndCodesTheLaterPlanes) {
    QzPolygonVertex a{}, b{}, out{};
    a.view_x = 0, a.view_y = 0, a.view_z = 5, a.u = 0, a.v = 100, a.shade = 10;
    b.view_x = 40, b.view_y = 0, b.view_z = -3, b.u = 7, b.v = 200, b.shade = 11;
    qz_clip_edge(QZ_CLIP_NEAR, &a, &b, &out);
    // z - near: 4 and -4, t = 0.5.
    EXPECT_FLOAT_EQ(out.view_z, 1.0f);
    EXPECT_FLOAT_EQ(out.view_x, 20.0f);
    EXPECT_EQ(out.u, 4);   // 3.5 rounds to even
    EXPECT_EQ(out.v, 150);
    EXPECT_EQ(out.shade, 10);  // 10.5 rounds to even
    // x 20 > z 1: right is still to come.
    EXPECT_EQ(out.clip, QZ_CLIP_PROJECT | QZ_CLIP_RIGHT);
    // After the right plane only the planes below it are coded.
    qz_clip_edge(QZ_CLIP_RIGHT, &a, &b, &out);
    EXPECT_EQ(out.clip & QZ_CLIP_RIGHT, 0);
    EXPECT_EQ(out.clip & QZ_CLIP_PROJECT, QZ_CLIP_PROJECT);
    qz_clip_edge(QZ_CLIP_FAR, &a, &b, &out);
    EXPECT_EQ(out.clip, QZ_CLIP_PROJECT);
}

TEST_F(Faces, TrianglesCrossingPlanesClipIntoPieces) {
    struct Case {
        const char* what;
        V3 p[3];
        int pieces;
        int32_t plane;  // the one plane the triangle crosses
    } cases[] = {
        {"one behind near", {{-1, -1, 10}, {1, -1, 10}, {0, 1, -10}}, 2, QZ_CLIP_NEAR},
        {"two behind near", {{-1, -0.5f, 10}, {1, -0.5f, -10}, {0, 1, -10}}, 1, QZ_CLIP_NEAR},
        {"one past far", {{-2, -2, 900}, {2, -2, 900}, {0, 2, 1100}}, 2, QZ_CLIP_FAR},
        {"two past far", {{-2, -2, 900}, {2, -2, 1100}, {0, 2, 1100}}, 1, QZ_CLIP_FAR},
        {"one past right", {{-2, -2, 10}, {20, -2, 10}, {0, 2, 10}}, 2, QZ_CLIP_RIGHT},
        {"one past left", {{-20, -2, 10}, {2, -2, 10}, {0, 2, 10}}, 2, QZ_CLIP_LEFT},
        {"one past top", {{-2, -2, 10}, {2, -2, 10}, {0, 20, 10}}, 2, QZ_CLIP_TOP},
        {"two past bottom", {{-2, -20, 10}, {2, -20, 10}, {0, 2, 10}}, 1, QZ_CLIP_BOTTOM},
    };
    // Signed distance to a plane, positive inside.
    auto inside_distance = [&](int32_t plane, const V3& p) {
        switch (plane) {
        case QZ_CLIP_NEAR: return p.z - camera->near_z;
        case QZ_CLIP_FAR: return camera->far_z - p.z;
        case QZ_CLIP_RIGHT: return p.z - p.x;
        case QZ_CLIP_LEFT: return p.z + p.x;
        case QZ_CLIP_TOP: return p.z - p.y;
        default: return p.z + p.y;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The corners the pieces may have: the inside corners and, on every
        // edge from an inside corner to an outside one, the point where the
        // edge meets the plane.
        std::vector<V3> corners;
        for (int a = 0; a < 3; a++) {
            const float da = inside_distance(c.plane, c.p[a]);
            if (da < 0) continue;
            corners.push_back(c.p[a]);
            for (int b = 0; b < 3; b++) {
                const float db = inside_distance(c.plane, c.p[b]);
                if (db >= 0) continue;
                const float t = da / (da - db);
                corners.push_back({c.p[a].x + t * (c.p[b].x - c.p[a].x), c.p[a].y + t * (c.p[b].y - c.p[a].y),
                                   c.p[a].z + t * (c.p[b].z - c.p[a].z)});
            }
        }
        // The cases are written anticlockwise (back-facing); taken in
        // reverse they face front. Every vertex comes first once.
        for (int order = 0; order < 3; order++) {
            qz_begin_frame();
            for (int i = 0; i < 3; i++) {
                const V3& p = c.p[(order - i + 3) % 3];
                place(i, p.x, p.y, p.z);
            }
            // Both sides drawn: a triangle reaching behind the eye may show
            // either side, but all its pieces show the same one.
            free(seg().faces);
            set_faces(&seg(), {{0, 1, 2, 1, 1, QZ_FACE_FRONT | QZ_FACE_BACK}});
            qz_add_faces(seg().faces, nullptr, nullptr, 1);
            ASSERT_EQ(count(), c.pieces) << "rotation " << order;
            const bool front = cross(rec(0)) >= 0;
            for (int n = 0; n < count(); n++) {
                const QzPolygon& p = rec(n);
                EXPECT_EQ(p.material, 1);
                EXPECT_EQ(cross(p) >= 0, front) << "piece " << n << " keeps the winding";
                if (c.p[0].z > 0 && c.p[1].z > 0 && c.p[2].z > 0) {
                    EXPECT_TRUE(front);
                }
                for (const QzPolygonVertex& v : p.v) {
                    EXPECT_EQ(v.clip, 0);
                    // Inside the view volume, within rounding.
                    EXPECT_GE(v.view_z, camera->near_z - 1e-3f);
                    EXPECT_LE(v.view_z, camera->far_z + 1e-1f);
                    EXPECT_LE(std::fabs(v.view_x), v.view_z * 1.0001f + 1e-3f);
                    EXPECT_LE(std::fabs(v.view_y), v.view_z * 1.0001f + 1e-3f);
                    EXPECT_GE(v.x, -1);
                    EXPECT_LE(v.x, 321);
                    EXPECT_GE(v.y, -1);
                    EXPECT_LE(v.y, 201);
                }
            }
            // Every piece corner is one of those corners, and every one of
            // them is used.
            std::vector<bool> used(corners.size(), false);
            for (int n = 0; n < count(); n++)
                for (const QzPolygonVertex& v : rec(n).v) {
                    bool found = false;
                    for (size_t k = 0; k < corners.size(); k++) {
                        const V3& e = corners[k];
                        const float tol = 1e-4f * std::max(1.0f, std::fabs(e.z));
                        if (std::fabs(v.view_x - e.x) <= tol && std::fabs(v.view_y - e.y) <= tol &&
                            std::fabs(v.view_z - e.z) <= tol) {
                            used[k] = found = true;
                            EXPECT_EQ(v.x, (int32_t)std::lrint(screen_x(v.view_x, v.view_z)));
                            EXPECT_EQ(v.y, (int32_t)std::lrint(screen_y(v.view_y, v.view_z)));
                        }
                    }
                    EXPECT_TRUE(found) << "piece " << n << " corner (" << v.view_x << ", " << v.view_y << ", "
                                       << v.view_z << ") rotation " << order;
                }
            for (size_t k = 0; k < corners.size(); k++)
                EXPECT_TRUE(used[k]) << "corner " << k << " (" << corners[k].x << ", " << corners[k].y << ", "
                                     << corners[k].z << ") rotation " << order;
        }
    }
}

TEST_F(Faces, NearClipPiecesHaveTheExpectedCorners) {
    place(0, 1, -1, 10);
    place(1, -1, -1, 10);
    place(2, 0, 1, -10);  // behind: the edges meet near (z = 1) at t = 9/20
    seg().faces = nullptr;
    submit({{0, 1, 2, 1, 2, QZ_FACE_FRONT}});
    ASSERT_EQ(count(), 2);
    // T3 alone outside: (N1, T1, T2) and (N1, T2, N2), N1 on T1-T3, N2 on T2-T3.
    const float t = 9.0f / 20.0f;
    const float n1x = 1 + t * -1, n1y = -1 + t * 2, n2x = -1 + t * 1, n2y = n1y;
    const QzPolygon& a = rec(0);
    const QzPolygon& b = rec(1);
    EXPECT_NEAR(a.v[0].view_x, n1x, 1e-5);
    EXPECT_NEAR(a.v[0].view_y, n1y, 1e-5);
    EXPECT_NEAR(a.v[0].view_z, 1.0f, 1e-5);
    EXPECT_EQ(a.v[0].x, (int32_t)std::lrint(screen_x(a.v[0].view_x, a.v[0].view_z)));
    EXPECT_FLOAT_EQ(a.v[1].view_x, 1.0f);
    EXPECT_FLOAT_EQ(a.v[2].view_x, -1.0f);
    EXPECT_NEAR(b.v[2].view_x, n2x, 1e-5);
    EXPECT_NEAR(b.v[2].view_y, n2y, 1e-5);
    EXPECT_NEAR(b.v[0].view_x, n1x, 1e-5);
    // Pieces are keyed from their own corners.
    EXPECT_EQ(qz_polygon_list.keys[0], 10);
}

TEST_F(Faces, FullListDropsFurtherTrianglesAndCountsThem) {
    qz_init_engine(3);  // a list of three records
    front_triangle(*this);
    seg().faces = nullptr;
    submit({{0, 1, 2, 1, 2, QZ_FACE_FRONT}, {0, 1, 2, 1, 2, QZ_FACE_FRONT}});
    EXPECT_EQ(count(), 2);
    // A clipped face of two pieces: only one fits.
    place(3, 1, -1, 10);
    place(4, -1, -1, 10);
    place(5, 0, 1, -10);
    submit({{3, 4, 5, 1, 2, QZ_FACE_FRONT}, {0, 1, 2, 1, 2, QZ_FACE_FRONT}});
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(qz_polygons_dropped, 2);
    // Sorting a full list stays inside it.
    qz_sort_keys_32(count());
    std::vector<int32_t> seen(qz_polygon_list.order, qz_polygon_list.order + 3);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
}

}  // namespace
