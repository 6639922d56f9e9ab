// Object utilities.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/texture_binding.h"

namespace {

// An object of one segment with the given vertices and faces (corner
// indices), made in code.
QzObject* make_object(const std::vector<std::array<float, 3>>& verts, const std::vector<std::array<int, 3>>& faces)
{
    // Every block attached below comes from calloc or strdup, so fields not set here are zero and
    // a test fills in just the ones it needs. The finished object is handed to qz_free_object by
    // the test that asked for it.
    QzObject* o = qz_alloc_object();
    o->segments = static_cast<QzSegment*>(std::calloc(1, sizeof(QzSegment)));
    o->segment_count = 1;
    QzSegment* s = &o->segments[0];
    s->name = strdup("seg");
    s->vertex_count = int32_t(verts.size());
    s->vertices = static_cast<QzVertex*>(std::calloc(verts.size(), sizeof(QzVertex)));
    s->view_vertices = static_cast<QzViewVertex*>(std::calloc(verts.size(), sizeof(QzViewVertex)));
    for (size_t i = 0; i < verts.size(); i++) {
        s->vertices[i].x = verts[i][0];
        s->vertices[i].y = verts[i][1];
        s->vertices[i].z = verts[i][2];
        // The two arrays run in parallel: what is found in view_vertices[i] belongs to
        // vertices[i].
        s->vertices[i].view = &s->view_vertices[i];
    }
    s->face_count = int32_t(faces.size());
    // With an empty face list calloc is asked for zero elements and may return null or a unique
    // pointer; free accepts either.
    s->faces = static_cast<QzFace*>(std::calloc(faces.size(), sizeof(QzFace)));
    for (size_t i = 0; i < faces.size(); i++)
        for (int c = 0; c < 3; c++) {
            // Corners are pointers into the vertex array, so an index in faces must be below
            // verts.size(), and the array must not move afterwards.
            s->faces[i].corners[c] = &s->vertices[faces[i][c]];
            // Each corner gets values of its own so that a swapped corner can be told: face 1,
            // corner 2 has u 12, v 112 and shade 212.
            s->faces[i].u[c] = int32_t(i * 10 + c);
            s->faces[i].v[c] = int32_t(i * 10 + c + 100);
            s->faces[i].shade[c] = int32_t(i * 10 + c + 200);
        }
    return o;
}

class ObjectUtilities : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc_reset();
        // The texture calls go through qz_device, so the binding comes before them.
        bind_test_texture_device();
        qz_alloc_materials(8);
        qz_device.alloc_textures(4);
    }
    void TearDown() override
    {
        qz_device.free_textures();
        qz_free_materials();
        // This is a global, so a value left by one test could carry over into the next.
        qz_glide_coords = 0;
    }
    // Adds a w by h block as a texture, then a material whose texture field holds the index that
    // came back, and returns the material's index. Neither result is checked here, so a failure
    // shows only in the caller's expectations.
    int32_t material_with_texture(int16_t w, int16_t h)
    {
        int32_t t = qz_device.add_texture("sprite", kbx_new_block(w, h));
        QzMaterial m{};
        std::strcpy(m.name, "sprite");
        m.texture = t;
        return qz_add_material(&m);
    }
};

TEST_F(ObjectUtilities, SpriteObjectOnAVgaBinding)
{
    int32_t m = material_with_texture(64, 32);
    QzObject* o = qz_create_sprite_object(m);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->name, nullptr);
    ASSERT_EQ(o->segment_count, 1);
    const QzSegment& s = o->segments[0];
    EXPECT_EQ(s.flags, QZ_SEG_BILLBOARD);
    // The radius is twice the larger side, 2 x 64.
    EXPECT_EQ(s.bounds.radius, 128.0f);
    ASSERT_EQ(s.vertex_count, 5);
    // Vertex 0 is the centre and 1 to 4 go round the corners, at plus and minus the full width and
    // height, so a 64 by 32 texture gives a quad of 128 by 64.
    const float expect[5][2] = {{0, 0}, {-64, -32}, {64, -32}, {64, 32}, {-64, 32}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(s.vertices[i].x, expect[i][0]);
        EXPECT_EQ(s.vertices[i].y, expect[i][1]);
        EXPECT_EQ(s.vertices[i].normal[2], 1023);
        EXPECT_EQ(s.vertices[i].view, &s.view_vertices[i]);
    }
    ASSERT_EQ(s.face_count, 2);
    EXPECT_EQ(s.faces[0].corners[0], &s.vertices[2]);
    EXPECT_EQ(s.faces[0].corners[1], &s.vertices[1]);
    EXPECT_EQ(s.faces[0].corners[2], &s.vertices[3]);
    EXPECT_EQ(s.faces[1].corners[0], &s.vertices[3]);
    EXPECT_EQ(s.faces[1].corners[2], &s.vertices[4]);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(s.faces[k].front_material, m);
        EXPECT_EQ(s.faces[k].back_material, m);
        EXPECT_EQ(s.faces[k].flags, 6);
        EXPECT_EQ(s.faces[k].normal[2], 1023);
    }
    // u from 1.0 to 63.0, v from 1.0 to 31.0, as 16.16.
    const int32_t u[2][3] = {{63, 1, 63}, {63, 1, 1}}, v[2][3] = {{31, 31, 1}, {1, 31, 1}};
    // Texels follow the corners: x -64 and 64 go with u 1 and 63, y 32 and -32 with v 1 and 31.
    // Face 0 starts at vertex 2 (64, -32), hence u 63 and v 31; u is stored as 63 x 65536 =
    // 4128768.
    for (int k = 0; k < 2; k++)
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(s.faces[k].u[c], u[k][c] * 65536) << k << c;
            EXPECT_EQ(s.faces[k].v[c], v[k][c] * 65536) << k << c;
            EXPECT_EQ(s.faces[k].shade[c], 0);
        }
    qz_free_object(o);
}

TEST_F(ObjectUtilities, SpriteObjectOnABoardBinding)
{
    // This replaces the fixture's binding, and has to come before the texture is added and the
    // sprite is made.
    bind_test_texture_device(true);
    int32_t m = material_with_texture(16, 64);
    QzObject* o = qz_create_sprite_object(m);
    ASSERT_NE(o, nullptr);
    const QzSegment& s = o->segments[0];
    EXPECT_EQ(s.bounds.radius, 128.0f);  // the height is the larger side
    // With this binding the integer fields hold the bits of floats, so they are converted before
    // the comparison: 127.5 for u and 63.75 for v at the far corner, 1.0 at the near edges.
    EXPECT_EQ(qz_bits_float(s.faces[0].u[0]), 255.0f * 0.5f);
    EXPECT_EQ(qz_bits_float(s.faces[0].v[0]), 255.0f * 0.25f);
    EXPECT_EQ(qz_bits_float(s.faces[0].u[1]), 1.0f);
    EXPECT_EQ(qz_bits_float(s.faces[1].v[2]), 1.0f);
    qz_free_object(o);
}

TEST_F(ObjectUtilities, CentringIncludesOffsetsAndKeepsThem)
{
    QzObject* o = make_object({{0, 0, 0}, {10, 2, 4}}, {});
    // m[12] shifts the segment along x, so vertices at 0 and 10 count as 5 and 15, with their
    // middle at 10.
    o->segments[0].local.m[12] = 5.0f;
    float x, y, z;
    qz_center_object(o, &x, &y, &z);
    EXPECT_EQ(x, 10.0f);  // 5 .. 15
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(z, 2.0f);
    // The centre is taken off the stored vertices: 0 becomes -10 and 10 becomes 0. With the offset
    // of 5 added they lie at -5 and 5, centred on the origin.
    EXPECT_EQ(o->segments[0].vertices[0].x, -10.0f);
    EXPECT_EQ(o->segments[0].vertices[1].x, 0.0f);
    EXPECT_EQ(o->segments[0].local.m[12], 5.0f);
    // The bounds are those of the stored vertices, without the segment's offset: -10, not -5.
    EXPECT_EQ(o->bounds.min_x, -10.0f);  // recomputed
    qz_free_object(o);
}

TEST_F(ObjectUtilities, CentringWhenTheFirstSegmentIsEmpty)
{
    QzObject* o = make_object({{2, 2, 2}, {4, 6, 8}}, {});
    // Put an empty segment in front.
    QzSegment* two = static_cast<QzSegment*>(std::calloc(2, sizeof(QzSegment)));
    // The struct is copied with its pointers, so the arrays now belong to two[1] and only the old
    // one-element segment array is freed. two[0] stays all zero.
    two[1] = o->segments[0];
    std::free(o->segments);
    o->segments = two;
    o->segment_count = 2;
    float x, y, z;
    qz_center_object(o, &x, &y, &z);
    // (2 + 4) / 2 = 3. If the empty segment counted as a point at 0, the range would be 0 to 4 and
    // x would come out as 2.
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    EXPECT_EQ(z, 5.0f);
    EXPECT_EQ(o->segments[1].vertices[0].x, -1.0f);
    qz_free_object(o);

    QzObject* empty = qz_alloc_object();
    // Starting from 9 shows that the results are written as 0 for an object without segments, not
    // left alone.
    x = y = z = 9.0f;
    qz_center_object(empty, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
    qz_free_object(empty);
}

TEST_F(ObjectUtilities, CopyIsShallow)
{
    QzObject* o = make_object({{1, 2, 3}}, {});
    o->name = strdup("orig");
    o->highest_frame = 7;
    QzObject* c = qz_copy_object(o);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "orig");
    // The strings are duplicated, so each object can be freed without touching the other's names.
    EXPECT_NE(c->name, o->name);
    EXPECT_EQ(c->highest_frame, 7);
    ASSERT_EQ(c->segment_count, 1);
    EXPECT_STREQ(c->segments[0].name, "seg");
    EXPECT_NE(c->segments[0].name, o->segments[0].name);
    // The geometry is not carried over: the copy has neither a vertex count nor a pointer to the
    // original's array.
    EXPECT_EQ(c->segments[0].vertex_count, 0);
    EXPECT_EQ(c->segments[0].vertices, nullptr);
    qz_free_object(c);
    qz_free_object(o);
    EXPECT_EQ(qz_copy_object(nullptr), nullptr);
}

TEST_F(ObjectUtilities, FlippingTwiceRestoresEveryFace)
{
    QzObject* o = make_object({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    // The copied faces still point at the object's own vertices, so corner pointers can be
    // compared directly after the flip.
    std::vector<QzFace> before(o->segments[0].faces, o->segments[0].faces + 2);
    qz_flip_object_faces(o);
    const QzFace& f = o->segments[0].faces[1];
    // Corners 0 and 2 change places together with their u, v and shade, while corner 1 stays. For
    // face 1, u goes from 10, 11, 12 to 12, 11, 10.
    EXPECT_EQ(f.corners[0], before[1].corners[2]);
    EXPECT_EQ(f.corners[2], before[1].corners[0]);
    EXPECT_EQ(f.corners[1], before[1].corners[1]);
    EXPECT_EQ(f.u[0], before[1].u[2]);
    EXPECT_EQ(f.v[2], before[1].v[0]);
    EXPECT_EQ(f.shade[0], before[1].shade[2]);
    qz_flip_object_faces(o);
    // The comparison covers the whole struct, so normals, materials and flags must be unchanged
    // too.
    EXPECT_EQ(0, std::memcmp(o->segments[0].faces, before.data(), 2 * sizeof(QzFace)));
    qz_free_object(o);
}

TEST_F(ObjectUtilities, VertexNormalsAverageTheFaceNormals)
{
    // Vertex 0 is shared by a face facing +z and one facing +x; vertex 5 is
    // used by no face.
    QzObject* o = make_object({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {9, 9, 9}},
                              {{0, 1, 2}, {0, 3, 4}});
    QzSegment& s = o->segments[0];
    // The face normals are set by hand, so the result does not depend on the corner positions. A
    // length of 1.0 is stored as 1024.
    s.faces[0].normal[2] = 1024;
    s.faces[1].normal[0] = 1024;
    s.vertices[5].normal[1] = 77;
    qz_compute_object_vertex_normals(o);
    // The sum (1024, 0, 1024) is scaled back to length 1024: 1024 x 0.7071 = 724. A plain average
    // would give 512.
    EXPECT_EQ(s.vertices[0].normal[0], 724);
    EXPECT_EQ(s.vertices[0].normal[1], 0);
    EXPECT_EQ(s.vertices[0].normal[2], 724);
    EXPECT_EQ(s.view_vertices[0].light, 2);  // the counter stays
    EXPECT_EQ(s.vertices[1].normal[2], 1024);
    // The stale 77 is cleared although no face reaches this vertex.
    EXPECT_EQ(s.vertices[5].normal[1], 0);
    EXPECT_EQ(s.view_vertices[5].light, 0);
    qz_free_object(o);
}

TEST_F(ObjectUtilities, FortyCoplanarFacesDoNotOverflow)
{
    std::vector<std::array<float, 3>> verts = {{0, 0, 0}};
    std::vector<std::array<int, 3>> faces;
    // Each face uses vertex 0 and the pair just pushed; the last uses 79 and 80 of the 81
    // vertices.
    for (int i = 0; i < 40; i++) {
        verts.push_back({float(i + 1), 0, 0});
        verts.push_back({0, float(i + 1), 0});
        faces.push_back({0, 2 * i + 1, 2 * i + 2});
    }
    QzObject* o = make_object(verts, faces);
    for (int i = 0; i < 40; i++)
        o->segments[0].faces[i].normal[2] = 1024;
    qz_compute_object_vertex_normals(o);
    // The sum is 40 x 1024 = 40960, past the 32767 a signed 16-bit value can hold.
    EXPECT_EQ(o->segments[0].vertices[0].normal[2], 1024);  // 16-bit sums would wrap negative
    EXPECT_EQ(o->segments[0].view_vertices[0].light, 40);
    qz_free_object(o);
}

TEST_F(ObjectUtilities, FaceNormalsFromTheCorners)
{
    QzObject* o = make_object({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 0}});
    qz_compute_object_face_normals(o);
    // (b - a) x (c - b) = (1,0,0) x (0,1,0) = +z, and -z reversed.
    EXPECT_EQ(o->segments[0].faces[0].normal[2], 1024);
    EXPECT_EQ(o->segments[0].faces[1].normal[2], -1024);
    qz_free_object(o);
}

TEST_F(ObjectUtilities, FaceFlagModes)
{
    // Bits 0x0C against flags 0x06.
    struct Case {
        // Mode 0 sets the bits (0x06 | 0x0C), 1 clears them (0x06 & ~0x0C), 2 replaces the flags,
        // and 3 and -1 leave them as they were.
        int32_t mode;
        uint8_t want;
    } cases[] = {{0, 0x0E}, {1, 0x02}, {2, 0x0C}, {3, 0x06}, {-1, 0x06}};
    for (const Case& c : cases) {
        QzObject* o = make_object({{0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}});
        o->segments[0].faces[0].flags = 0x06;
        o->segments[0].faces[1].flags = 0x06;
        qz_change_face_flags(o, 0x0C, c.mode);
        EXPECT_EQ(o->segments[0].faces[0].flags, c.want) << c.mode;
        EXPECT_EQ(o->segments[0].faces[1].flags, c.want) << c.mode;
        qz_free_object(o);
    }
}

TEST_F(ObjectUtilities, CountsTranslateAndFree)
{
    EXPECT_EQ(qz_count_object_faces(nullptr), 0);
    EXPECT_EQ(qz_count_object_vertices(nullptr), 0);
    QzObject* empty = qz_alloc_object();
    EXPECT_EQ(qz_count_object_faces(empty), 0);
    qz_free_object(empty);
    qz_free_object(nullptr);

    QzObject* o = make_object({{1, 2, 3}, {4, 5, 6}}, {{0, 1, 0}});
    EXPECT_EQ(qz_count_object_faces(o), 1);
    EXPECT_EQ(qz_count_object_vertices(o), 2);
    // Each amount is added to its axis: 4 + 1, 5 - 2 and 3 + 0.5 in the checks below.
    qz_translate_object(o, 1.0f, -2.0f, 0.5f);
    EXPECT_EQ(o->segments[0].vertices[1].x, 5.0f);
    EXPECT_EQ(o->segments[0].vertices[1].y, 3.0f);
    EXPECT_EQ(o->segments[0].vertices[0].z, 3.5f);
    // Keys and the segment's own lights are freed with the object (the
    // sanitizer build's leak check).
    QzSegment& s = o->segments[0];
    s.rotation_key_count = 2;
    s.rotation_keys = static_cast<QzKeyframe*>(std::calloc(2, sizeof(QzKeyframe)));
    // These two blocks are attached without setting a count, so freeing them cannot rest on a
    // count being above zero.
    s.position_keys = static_cast<QzKeyframe*>(std::calloc(1, sizeof(QzKeyframe)));
    s.extra_keys = static_cast<QzKeyframe*>(std::calloc(1, sizeof(QzKeyframe)));
    qz_init_light_list(&s.lights, 2);
    qz_free_object(o);
}

}  // namespace
