// The hierarchical transform of an instance's segments: world matrices down
// the hierarchy, the segments' own lights, sphere culling, clip codes and
// projection of every vertex; the billboard transform; the clip code and the
// projection of clipped vertices that face submission shares.
#include <cmath>
#include <cstring>

#include "engine/qz.h"

float qz_motion_roll_offset = 0.0f;

QzProjectFrame qz_project_frame() {
    QzProjectFrame f;
    if (qz_current_camera) {
        f.near_z = qz_current_camera->near_z;
        f.far_z = qz_current_camera->far_z;
    } else {
        f.near_z = 1.0f;
        f.far_z = 65535.0f;
    }
    f.cx = qz_current_viewport.centre_x;
    f.cy = qz_current_viewport.centre_y;
    f.hw = qz_current_viewport.half_width;
    f.hh = qz_current_viewport.half_height;
    f.board = qz_display.kind == QZ_DEVICE_3DFX;
    return f;
}

// A program that sets near to 0 or less lets z = 0 through: 1/z is then
// infinite and the screen position may be NaN, which the rounding of face
// submission turns into an out-of-range value rather than undefined
// behaviour.
void qz_finish_view_vertex(QzViewVertex* vv, const QzProjectFrame& f) {
    vv->light = QZ_LIGHT_UNLIT;
    if (vv->z < f.near_z) {
        vv->clip = QZ_CLIP_NEAR;
        return;
    }
    qz_compute_clip_code(vv, f.far_z);
    vv->oow0 = vv->oow;
    if (vv->clip != 0) return;
    const float sx = vv->view_x * vv->oow * f.hw;
    const float sy = vv->view_y * vv->oow * f.hh;
    if (f.board) {
        // Single precision on purpose: at 2^19 a float keeps 1/16 pixel,
        // the fraction the board's vertices carry.
        vv->x = ((f.cx + QZ_BOARD_SNAP) + sx) - QZ_BOARD_SNAP;
        vv->y = ((f.cy + QZ_BOARD_SNAP) - sy) - QZ_BOARD_SNAP;
    } else {
        vv->x = f.cx + sx;
        vv->y = f.cy - sy;
    }
}

namespace {

// Links come from file indices: a walk follows only links into the
// object's own segment array, no deeper than its segment count, and
// transforms at most count x count segments, so a cyclic or broken file
// cannot recurse without end.
struct Walk {
    QzInstance* instance;
    const QzSegment* first;
    int32_t count;
    int32_t budget;
};

inline void transform(const QzMatrix& m, float x, float y, float z, float* ox, float* oy, float* oz) {
    *ox = x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12];
    *oy = x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13];
    *oz = x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14];
}

void transform_any(Walk& w, QzSegment* seg, const QzMatrix* pw, const QzMatrix* pa, const QzMatrix* vs, int32_t depth);

// A link is followed only when it leads into the object's array within the
// walk's bounds.
bool may_follow(Walk& w, const QzSegment* seg, int32_t depth) {
    if (!seg) return false;
    if (w.first && (seg < w.first || seg >= w.first + w.count)) return false;
    if (depth > w.count || w.budget <= 0) return false;
    return true;
}

const QzInstanceSegment* instance_segment(const Walk& w, const QzSegment* seg) {
    static QzInstanceSegment identity = [] {
        QzInstanceSegment t;
        memset(&t, 0, sizeof t);
        qz_identity_matrix(&t.rotation);
        t.scale[0] = t.scale[1] = t.scale[2] = 1.0f;
        return t;
    }();
    const QzInstance* inst = w.instance;
    if (!inst || !inst->segments || seg->index < 0 || seg->index >= w.count) return &identity;
    return &inst->segments[seg->index];
}

// Steps shared by both transforms once SV is known: world matrix stored,
// the segment's own lights moved to view space and made active.
void segment_lights(QzSegment* seg, const QzMatrix& sv) {
    QzLightList& lights = seg->lights;
    if (lights.items && lights.count > 0) {
        int32_t n = lights.count < lights.capacity ? lights.count : lights.capacity;
        for (int32_t i = 0; i < n; i++) {
            QzLight& l = lights.items[i];
            transform(sv, l.position[0], l.position[1], l.position[2], &l.view_position[0], &l.view_position[1],
                      &l.view_position[2]);
        }
        qz_append_active_lights(&lights);
    }
}

void transform_tree(Walk& w, QzSegment* seg, const QzMatrix* pw, const QzMatrix* pa, const QzMatrix* vs,
                    int32_t depth) {
    w.budget--;
    seg->parent_rotation = *pa;
    if (may_follow(w, seg->next, depth + 1)) transform_any(w, seg->next, pw, pa, vs, depth + 1);

    const QzInstanceSegment* is = instance_segment(w, seg);
    QzMatrix to_pivot, back, move, l1, l2, local, world, acc, sv;
    qz_translation_matrix(&to_pivot, -seg->pivot[0], -seg->pivot[1], -seg->pivot[2]);
    qz_translation_matrix(&back, seg->pivot[0], seg->pivot[1], seg->pivot[2]);
    qz_translation_matrix(&move, is->offset[0], is->offset[1], is->offset[2]);
    qz_multiply_matrix(&is->rotation, &to_pivot, &l1);
    qz_multiply_matrix(&back, &l1, &l2);
    qz_multiply_matrix(&move, &l2, &local);
    qz_multiply_matrix(pw, &local, &world);
    qz_multiply_matrix(pa, &is->rotation, &acc);

    if (may_follow(w, seg->child, depth + 1)) transform_any(w, seg->child, &world, &acc, vs, depth + 1);

    qz_multiply_matrix(vs, &world, &sv);
    seg->world = world;
    segment_lights(seg, sv);

    const QzProjectFrame f = qz_project_frame();
    QzBounds& b = seg->bounds;
    transform(sv, b.centre[0], b.centre[1], b.centre[2], &b.view_centre[0], &b.view_centre[1], &b.view_centre[2]);
    // The stored radius is the largest half-extent; the overlap tests rely
    // on it, so the cull uses it as it is.
    if (!(seg->flags & QZ_SEG_NEVER_CULL)) {
        const float z = b.view_centre[2];
        if (z + b.radius <= f.near_z || z - b.radius >= f.far_z) {
            seg->flags &= ~QZ_SEG_VISIBLE;
            return;
        }
    }
    seg->flags |= QZ_SEG_VISIBLE;

    if (seg->vertices && seg->view_vertices) {
        for (int32_t k = 0; k < seg->vertex_count; k++) {
            const QzVertex& v = seg->vertices[k];
            QzViewVertex* vv = &seg->view_vertices[k];
            transform(sv, v.x, v.y, v.z, &vv->view_x, &vv->view_y, &vv->z);
            qz_finish_view_vertex(vv, f);
        }
        if (seg->flags & QZ_SEG_VERTEX_NORMALS) {
            const float* a = acc.m;
            for (int32_t k = 0; k < seg->vertex_count; k++) {
                QzVertex& v = seg->vertices[k];
                const float nx = v.normal[0], ny = v.normal[1], nz = v.normal[2];
                for (int i = 0; i < 3; i++) {
                    int32_t n = qz_trunc_i32(nx * a[i] + ny * a[4 + i] + nz * a[8 + i]);
                    v.view_normal[i] = (int16_t)(n > 32767 ? 32767 : n < -32768 ? -32768 : n);
                }
            }
        }
    }
}

void transform_billboard(Walk& w, QzSegment* seg, const QzMatrix* pw, const QzMatrix* pa, const QzMatrix* vs,
                         int32_t depth) {
    w.budget--;
    seg->parent_rotation = *pa;
    if (may_follow(w, seg->next, depth + 1)) transform_any(w, seg->next, pw, pa, vs, depth + 1);

    const QzInstanceSegment* is = instance_segment(w, seg);
    QzMatrix move, turned, world, acc, sv;
    qz_multiply_matrix(pa, &is->rotation, &acc);
    qz_translation_matrix(&move, is->offset[0], is->offset[1], is->offset[2]);
    qz_multiply_matrix(&move, &is->rotation, &turned);
    qz_multiply_matrix(pw, &turned, &world);

    if (may_follow(w, seg->child, depth + 1)) transform_any(w, seg->child, &world, &acc, vs, depth + 1);

    qz_multiply_matrix(vs, &world, &sv);
    seg->world = world;
    segment_lights(seg, sv);

    if (!seg->vertices || !seg->view_vertices || seg->vertex_count < 5) {
        seg->flags &= ~QZ_SEG_VISIBLE;
        return;
    }
    const QzProjectFrame f = qz_project_frame();
    QzViewVertex* centre = &seg->view_vertices[0];
    const QzVertex& v0 = seg->vertices[0];
    transform(sv, v0.x, v0.y, v0.z, &centre->view_x, &centre->view_y, &centre->z);
    float* c = seg->bounds.view_centre;
    c[0] = centre->view_x;
    c[1] = centre->view_y;
    c[2] = centre->z;

    if (!(seg->flags & QZ_SEG_NEVER_CULL)) {
        const float r = seg->bounds.radius;
        if (c[2] + r <= f.near_z || c[2] - r >= f.far_z || c[0] + r <= -c[2] || c[2] <= c[0] - r ||
            c[1] + r <= -c[2] || c[2] <= c[1] - r) {
            seg->flags &= ~QZ_SEG_VISIBLE;
            return;
        }
    }
    seg->flags |= QZ_SEG_VISIBLE;

    // Corners face the viewer: turned by the picture's roll and the
    // segment's own z angle, scaled by the instance, projected.
    float roll = 0.0f;
    if (qz_current_camera) roll = qz_current_camera->roll;
    const double angle = (double)(roll - qz_motion_roll_offset + is->angles[2]) * 3.141592653589793 / 180.0;
    QzMatrix z, s, zs, k;
    qz_identity_matrix(&z);
    z.m[0] = (float)cos(angle);
    z.m[1] = (float)sin(angle);
    z.m[4] = -(float)sin(angle);
    z.m[5] = (float)cos(angle);
    const QzInstanceSegment& it = w.instance ? w.instance->transform : *is;
    qz_scale_matrix(&s, it.scale[0], it.scale[1], 1.0f);
    qz_multiply_matrix(&s, &z, &zs);
    qz_multiply_matrix(&qz_projection_matrix, &zs, &k);
    for (int32_t n = 1; n <= 4; n++) {
        const QzVertex& v = seg->vertices[n];
        QzViewVertex* vv = &seg->view_vertices[n];
        vv->view_x = c[0] + (v.x * k.m[0] + v.y * k.m[4]);
        vv->view_y = c[1] + (v.x * k.m[1] + v.y * k.m[5]);
        vv->z = c[2];
        qz_finish_view_vertex(vv, f);
    }
}

void transform_any(Walk& w, QzSegment* seg, const QzMatrix* pw, const QzMatrix* pa, const QzMatrix* vs,
                   int32_t depth) {
    if (seg->flags & QZ_SEG_BILLBOARD)
        transform_billboard(w, seg, pw, pa, vs, depth);
    else
        transform_tree(w, seg, pw, pa, vs, depth);
}

Walk start_walk(QzInstance* instance) {
    Walk w{instance, nullptr, 0, 0};
    if (instance && instance->object && instance->object->segments) {
        w.first = instance->object->segments;
        w.count = instance->object->segment_count;
    }
    w.budget = w.count > 0 ? w.count * w.count : 1;
    if (w.count <= 0) w.count = 1;
    return w;
}

}  // namespace

void qz_transform_segment_tree(QzInstance* instance, QzSegment* segment, const QzMatrix* parent_world,
                               const QzMatrix* parent_rotation, const QzMatrix* view_scene) {
    if (!segment) return;
    Walk w = start_walk(instance);
    if (w.first && (segment < w.first || segment >= w.first + w.count)) w.first = nullptr;
    transform_tree(w, segment, parent_world, parent_rotation, view_scene, 0);
}

void qz_transform_billboard_segment(QzInstance* instance, QzSegment* segment, const QzMatrix* parent_world,
                                    const QzMatrix* parent_rotation, const QzMatrix* view_scene) {
    if (!segment) return;
    Walk w = start_walk(instance);
    if (w.first && (segment < w.first || segment >= w.first + w.count)) w.first = nullptr;
    transform_billboard(w, segment, parent_world, parent_rotation, view_scene, 0);
}

// z is positive here, so magnitudes compare as the floats' raw bits: the
// sign bit makes a negative (or -0) value count as below -z, and a NaN
// compares outside.
int32_t qz_clip_bits(float x, float y, float z, float far_z) {
    uint32_t bx, by, bz;
    memcpy(&bx, &x, 4);
    memcpy(&by, &y, 4);
    memcpy(&bz, &z, 4);
    int32_t code = 0;
    if (bx & 0x80000000u) {
        if ((bx & 0x7FFFFFFFu) > bz) code |= QZ_CLIP_LEFT;
    } else if (bx > bz) {
        code |= QZ_CLIP_RIGHT;
    }
    if (by & 0x80000000u) {
        if ((by & 0x7FFFFFFFu) > bz) code |= QZ_CLIP_BOTTOM;
    } else if (by > bz) {
        code |= QZ_CLIP_TOP;
    }
    if (z > far_z) code |= QZ_CLIP_FAR;
    return code;
}

void qz_compute_clip_code(QzViewVertex* vertex, float far_z) {
    vertex->oow = 1.0f / vertex->z;
    vertex->clip = (int16_t)qz_clip_bits(vertex->view_x, vertex->view_y, vertex->z, far_z);
}

void qz_project_clip_vertex(QzPolygonVertex* out, const QzPolygonVertex* in) {
    *out = *in;
    out->clip = 0;
    out->ooz = 1.0f / in->view_z;
    const QzViewport& vp = qz_current_viewport;
    out->x = qz_round_i32(vp.centre_x + in->view_x * out->ooz * vp.half_width);
    out->y = qz_round_i32(vp.centre_y - in->view_y * out->ooz * vp.half_height);
}
