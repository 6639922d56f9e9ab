// Small objects, cameras and viewports made in code for the frame pipeline
// tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/qz.h"
#include "pc/pc.h"

namespace frame_fixture {

struct V3 {
    float x, y, z;
};

// Gives a segment its vertices (with their view vertices linked) and its
// bounds.
inline void set_vertices(QzSegment* s, std::initializer_list<V3> points) {
    s->vertex_count = (int32_t)points.size();
    s->vertices = static_cast<QzVertex*>(calloc(points.size(), sizeof(QzVertex)));
    s->view_vertices = static_cast<QzViewVertex*>(calloc(points.size(), sizeof(QzViewVertex)));
    int i = 0;
    for (const V3& p : points) {
        s->vertices[i].x = p.x;
        s->vertices[i].y = p.y;
        s->vertices[i].z = p.z;
        s->vertices[i].view = &s->view_vertices[i];
        i++;
    }
    qz_compute_segment_bounds(s);
}

struct FaceSpec {
    int a, b, c;
    uint16_t front, back;
    uint8_t flags;
};

inline void set_faces(QzSegment* s, std::initializer_list<FaceSpec> faces) {
    s->face_count = (int32_t)faces.size();
    s->faces = static_cast<QzFace*>(calloc(faces.size(), sizeof(QzFace)));
    int i = 0;
    for (const FaceSpec& f : faces) {
        QzFace& q = s->faces[i++];
        q.corners[0] = &s->vertices[f.a];
        q.corners[1] = &s->vertices[f.b];
        q.corners[2] = &s->vertices[f.c];
        q.front_material = f.front;
        q.back_material = f.back;
        q.flags = f.flags;
    }
}

// An object of n zeroed segments with identity local matrices.
inline QzObject* make_object(int n) {
    QzObject* o = qz_alloc_object();
    o->segment_count = n;
    o->segments = static_cast<QzSegment*>(calloc((size_t)n, sizeof(QzSegment)));
    for (int i = 0; i < n; i++) {
        o->segments[i].index = i;
        qz_identity_matrix(&o->segments[i].local);
    }
    return o;
}

inline void no_clip(int32_t, int32_t, int32_t, int32_t) {}

// A fresh machine and engine, a 320x200 viewport selected, and a camera
// whose view matrix is the identity (view space = world space) unless a
// test builds another.
struct Pipeline : ::testing::Test {
    QzViewport viewport{};
    QzCamera* camera = nullptr;
    void SetUp() override {
        pc_reset();
        qz_init_engine(256);
        qz_init_light_list(&qz_active_lights, 8);
        qz_device.set_clip_window = no_clip;
        qz_device.draw_faces = qz_add_faces;
        ASSERT_EQ(qz_open_viewport(&viewport, 0, 0, 319, 199, 0), 0);
        qz_select_viewport(&viewport);
        camera = qz_new_camera();
        qz_set_camera_defaults(camera);
        camera->near_z = 1.0f;
        camera->far_z = 1000.0f;
        qz_current_camera = camera;
        qz_identity_matrix(&qz_view_matrix);
        qz_identity_matrix(&qz_projection_matrix);
        qz_display.kind = QZ_DEVICE_VGA;
        qz_begin_frame();
    }
    void TearDown() override {
        qz_current_camera = nullptr;
        qz_free_camera(camera);
        qz_close_viewport(&viewport);
        qz_free_light_list(&qz_active_lights);
        qz_free_materials();
        qz_shutdown_engine();
    }
    // The projection of view (x, y, z) as the transform computes it.
    static float screen_x(float x, float z) {
        const float ooz = 1.0f / z;
        return qz_current_viewport.centre_x + x * ooz * qz_current_viewport.half_width;
    }
    static float screen_y(float y, float z) {
        const float ooz = 1.0f / z;
        return qz_current_viewport.centre_y - y * ooz * qz_current_viewport.half_height;
    }
};

}  // namespace frame_fixture
