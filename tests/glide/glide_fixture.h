// One face of three corners, a small material table and the current-face
// state, made in code for the board back end's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"
#include "pc/pc.h"

namespace glide_fixture {

// Three model vertices, their view vertices and one face over them.
struct Triangle {
    QzVertex model[3] = {};
    QzViewVertex view[3] = {};
    QzFace face = {};

    Triangle() {
        for (int k = 0; k < 3; k++) {
            model[k].view = &view[k];
            face.corners[k] = &model[k];
            view[k].light = QZ_LIGHT_UNLIT;
        }
        face.flags = QZ_FACE_FRONT;
    }
    // Screen positions with clip code 0 and 1 / z, as the transform leaves
    // an unclipped vertex (view x and y kept for point lights and clipping).
    void place(int k, float sx, float sy, float z, float vx = 0.0f, float vy = 0.0f) {
        view[k].x = sx;
        view[k].y = sy;
        view[k].z = z;
        view[k].oow = 1.0f / z;
        view[k].oow0 = 1.0f / z;
        view[k].view_x = vx;
        view[k].view_y = vy;
        view[k].clip = 0;
    }
    void set_uv_shade(int k, float u, float v, float shade) {
        face.u[k] = qz_float_bits(u);
        face.v[k] = qz_float_bits(v);
        face.shade[k] = qz_float_bits(shade);
    }
};

// A material table of n slots, each named, with the given method.
inline void make_materials(int n) {
    ASSERT_EQ(qz_alloc_materials(n), 0);
    for (int i = 0; i < n; i++) {
        QzMaterial m{};
        std::snprintf(m.name, sizeof m.name, "m%d", i);
        m.method = T_CFLAT;
        ASSERT_EQ(qz_add_material(&m), i);
    }
}

inline void set_colour(QzMaterial* m, float r, float g, float b, float a = 255.0f) {
    m->colour[0] = r;
    m->colour[1] = g;
    m->colour[2] = b;
    m->alpha = a;
}

// The current-face state as face drawing fills it before a state procedure.
inline void make_current(Triangle& t, int32_t material_index) {
    QzShadeContext& c = qz_shade_context;
    c.face = &t.face;
    c.material = &qz_materials[material_index];
    for (int k = 0; k < 3; k++) {
        c.model[k] = &t.model[k];
        c.view[k] = &t.view[k];
        qz_glide_corners.u[k] = qz_bits_float(t.face.u[k]);
        qz_glide_corners.v[k] = qz_bits_float(t.face.v[k]);
        qz_glide_corners.shade[k] = qz_bits_float(t.face.shade[k]);
    }
    qz_glide_material_index = int16_t(material_index);
    qz_glide_textured = 0;
}

// Lights of the active list, set field by field as the board's scale keeps
// them (intensity already divided by 1024).
inline QzLight& add_light(int32_t type, float intensity, float r, float g, float b) {
    QzLightList& list = qz_active_lights;
    QzLight& l = list.items[list.count++];
    l = QzLight{};
    l.type = type;
    l.intensity = intensity;
    l.colour[0] = r;
    l.colour[1] = g;
    l.colour[2] = b;
    l.enabled = 1;
    return l;
}

// A fresh machine with the light list and ambient zeroed; no board needed as
// long as the state a test exercises is marked sent already.
struct BoardState : ::testing::Test {
    void SetUp() override {
        pc_reset();
        qz_init_light_list(&qz_active_lights, 8);
        qz_glide_ambient[0] = qz_glide_ambient[1] = qz_glide_ambient[2] = 0.0f;
        qz_one_sided = 0;
    }
    void TearDown() override {
        qz_free_light_list(&qz_active_lights);
        qz_free_materials();
        qz_glide_last_material = nullptr;
    }
};

}  // namespace glide_fixture
