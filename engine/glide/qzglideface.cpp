// Face drawing on the 3D board: every face goes to the board as it comes,
// the board's depth buffer decides visibility; faces crossing the view
// volume are clipped here first. Also the board's table fog.
#include <cmath>
#include <cstdint>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"

// Faces are sorted by their corners' clip bits: wholly inside goes to the board at once, wholly
// outside one plane is dropped, and the rest is cut plane by plane in view space, then projected
// and drawn. For either route choose_and_prepare first fills qz_shade_context and runs the
// material's state procedure; the clipper later reads the face and material back from that shared
// context. The fog functions are separate and only pass settings and a generated table to the
// board.
GrFog_t qz_glide_fog_table[QZ_GLIDE_FOG_ENTRIES] = {};

namespace {

// No copy is made: the start of QzViewVertex must keep the layout of GrVertex, or the board reads
// wrong fields.
const GrVertex* board_vertex(const QzViewVertex* v) { return reinterpret_cast<const GrVertex*>(v); }

QzMaterial* material_at(uint32_t index) {
    // A negative index arrives as a very large unsigned number and is rejected by the same
    // comparison.
    if (!qz_materials || index >= uint32_t(qz_material_count)) return nullptr;
    return &qz_materials[index];
}

// The back-face test on screen positions: true for the back side (the sign
// bit of the cross product set, -0.0 included).
bool is_back(const QzViewVertex* a, const QzViewVertex* b, const QzViewVertex* c) {
    float cross = (b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x);
    return std::signbit(cross);
}

// The mip material for a face whose farthest corner lies at depth.
uint32_t mip_material(const QzMaterial* m, uint32_t index, float depth) {
    if (!qz_mip_mapping || !qz_mip_mapping_accel || !m->mip_flag) return index;
    // Tried from the farthest distance down, so the first hit is the coarsest level that applies.
    // With distances 10, 20, 40, 80 and depth 50, k = 2 is chosen.
    for (int k = 3; k >= 0; k--) {
        if (depth > qz_mip_distances[k]) {
            uint32_t mip = m->mip_materials[k];
            // A mip index outside the table keeps the material.
            return material_at(mip) ? mip : index;
        }
    }
    return index;
}

float max_depth(QzViewVertex* const* v) {
    float d = v[0]->z;
    if (v[1]->z > d) d = v[1]->z;
    if (v[2]->z > d) d = v[2]->z;
    return d;
}

// Fills the current-face state and runs the method's state procedure; false
// when the material has no procedure (such faces are skipped).
bool prepare_face(const QzFace* face, QzViewVertex* const* v, uint32_t index) {
    QzMaterial* m = material_at(index);
    if (!m) return false;
    QzMethodStateProc proc = qz_glide_method_state(m->method);
    if (!proc) return false;
    QzShadeContext& c = qz_shade_context;
    c.face = face;
    c.material = m;
    for (int k = 0; k < 3; k++) {
        c.model[k] = face->corners[k];
        c.view[k] = v[k];
        c.poly[k] = nullptr;
        qz_glide_corners.u[k] = qz_bits_float(face->u[k]);
        qz_glide_corners.v[k] = qz_bits_float(face->v[k]);
        qz_glide_corners.shade[k] = qz_bits_float(face->shade[k]);
    }
    c.polygon = nullptr;
    c.mip_shift = 0;
    qz_glide_material_index = int16_t(index);
    // Cleared before the state procedure runs, so that a value left from the previous face is not
    // taken for this one. The procedure has no arguments and finds its input in the context filled
    // above.
    qz_glide_textured = 0;
    proc();
    return true;
}

// Picks the face's material (side already chosen), its mip material, and
// prepares it; false when the face is not drawn.
bool choose_and_prepare(const QzFace* face, QzViewVertex* const* v, uint32_t index) {
    QzMaterial* m = material_at(index);
    // The face's own material is tested before its mip level, so a face of NULL_TYPE is never
    // drawn, whatever its mip materials are.
    if (!m || m->method == NULL_TYPE) return false;
    index = mip_material(m, index, max_depth(v));
    return prepare_face(face, v, index);
}

// Asks the context, not the face, because the mip step or the clipper's back side may have put
// another material there.
int32_t current_method() {
    const QzMaterial* m = qz_shade_context.material;
    return m ? m->method : NULL_TYPE;
}

// Distance of a clipper vertex from a plane: inside when not negative.
float plane_distance(int32_t plane, const QzViewVertex* v) {
    const QzCamera* cam = qz_current_camera;
    switch (plane) {
    case QZ_CLIP_NEAR: return v->z - (cam ? cam->near_z : 0.0f);
    // Negative for points nearer than the far plane. The sign cancels in qz_glide_clip_edge, which
    // uses only a ratio of two distances.
    case QZ_CLIP_FAR: return v->z - (cam ? cam->far_z : 0.0f);
    case QZ_CLIP_RIGHT: return v->z - v->view_x;
    case QZ_CLIP_LEFT: return v->z + v->view_x;
    case QZ_CLIP_TOP: return v->z - v->view_y;
    case QZ_CLIP_BOTTOM: return v->z + v->view_y;
    default: return 0.0f;
    }
}

// t = 0 gives p and t = 1 gives q, although q comes first in the arguments.
float lerp(float t, float q, float p) { return t * q + (1.0f - t) * p; }

}  // namespace

void qz_glide_flush_nothing() {}

void qz_glide_draw_faces(QzFace* faces, QzVertex* vertices, QzViewVertex* view_vertices, int32_t count) {
    if (!faces) return;
    for (int32_t i = 0; i < count; i++) {
        const QzFace* f = &faces[i];
        QzViewVertex* v[3] = {f->corners[0]->view, f->corners[1]->view, f->corners[2]->view};
        int32_t c0 = v[0]->clip, c1 = v[1]->clip, c2 = v[2]->clip;
        // All corners are in view, so their screen positions can be used for the side test
        // straight away.
        if ((c0 | c1 | c2) == 0) {
            uint32_t index;
            if (!is_back(v[0], v[1], v[2])) {
                if (!(f->flags & QZ_FACE_FRONT)) continue;
                index = f->front_material;
            } else {
                if (!(f->flags & QZ_FACE_BACK)) continue;
                index = f->back_material;
            }
            if (!choose_and_prepare(f, v, index)) continue;
            if (qz_glide_textured) {
                for (int k = 0; k < 3; k++) {
                    // The board interpolates s/w and t/w. This has to follow choose_and_prepare,
                    // which settles whether the face is textured.
                    v[k]->sow = v[k]->sow * v[k]->oow;
                    v[k]->tow = v[k]->tow * v[k]->oow;
                }
            }
            if (current_method() == T_WIREFRAME)
                grDrawLine(board_vertex(v[0]), board_vertex(v[1]));
            else
                grDrawTriangle(board_vertex(v[0]), board_vertex(v[1]), board_vertex(v[2]));
            qz_polygon_list.count++;
        } else if ((c0 & c1 & c2) != 0) {
            continue;
        } else {
            // The side is not known until the cut pieces are projected, so the front material is
            // prepared here and the side is tested at the end of the clipper.
            if (!choose_and_prepare(f, v, f->front_material)) continue;
            qz_glide_clip_triangle(v[0], v[1], v[2], QZ_CLIP_NEAR);
        }
    }
}

// Callers pass the inside end as p and the outside end as q, so the distances differ and the
// division is valid. Distances 3 and -1 give t = 0.75, a point three quarters of the way to q.
void qz_glide_clip_edge(int32_t plane, const QzViewVertex* p, const QzViewVertex* q, QzViewVertex* out) {
    float dp = plane_distance(plane, p);
    float dq = plane_distance(plane, q);
    float t = dp / (dp - dq);
    *out = QzViewVertex{};
    out->view_x = lerp(t, q->view_x, p->view_x);
    out->view_y = lerp(t, q->view_y, p->view_y);
    out->z = lerp(t, q->z, p->z);
    out->r = lerp(t, q->r, p->r);
    out->g = lerp(t, q->g, p->g);
    out->b = lerp(t, q->b, p->b);
    out->a = lerp(t, q->a, p->a);
    out->sow = lerp(t, q->sow, p->sow);
    out->tow = lerp(t, q->tow, p->tow);
    out->oow0 = lerp(t, q->oow0, p->oow0);
    // The planes still to come, tested strictly: a point on a plane is inside.
    float x = out->view_x, y = out->view_y, z = out->z;
    float far_z = qz_current_camera ? qz_current_camera->far_z : 0.0f;
    int32_t bits = 0;
    if (x > z) bits |= QZ_CLIP_RIGHT;
    if (-z > x) bits |= QZ_CLIP_LEFT;
    if (y > z) bits |= QZ_CLIP_TOP;
    if (-z > y) bits |= QZ_CLIP_BOTTOM;
    if (z > far_z) bits |= QZ_CLIP_FAR;
    // Keeps only planes below the current one, which are still to be cut: for plane 8 the mask is
    // 7. Rounding thus cannot mark the new point as outside a plane already done. The project bit
    // says it has no screen position yet.
    out->clip = int16_t(QZ_CLIP_PROJECT | (bits & (plane - 1)));
}

void qz_glide_project_vertex(QzViewVertex* out, const QzViewVertex* in) {
    *out = *in;
    out->clip = 0;
    // z must not be zero here; the near plane is cut first for that reason.
    out->oow = 1.0f / in->z;
    const QzViewport& vp = qz_current_viewport;
    float x = vp.centre_x + in->view_x * out->oow * vp.half_width;
    float y = vp.centre_y - in->view_y * out->oow * vp.half_height;
    // Single-precision sums between 2^19 and 2^20 keep four fraction bits.
    float sx = x + QZ_BOARD_SNAP;
    float sy = y + QZ_BOARD_SNAP;
    out->x = sx - QZ_BOARD_SNAP;
    out->y = sy - QZ_BOARD_SNAP;
}

// Cuts by one plane, then calls itself with the next lower bit until plane is 0 and the piece is
// drawn. One outside corner leaves four points, drawn as two triangles; two outside corners leave
// one. Each case keeps the corners' turning order.
void qz_glide_clip_triangle(QzViewVertex* t1, QzViewVertex* t2, QzViewVertex* t3, int32_t plane) {
    if (plane == 0) {
        QzViewVertex projected[3];
        QzViewVertex* t[3] = {t1, t2, t3};
        for (int k = 0; k < 3; k++) {
            // Only points made by the clipper need projecting; original corners that got this far
            // already have screen positions. The projection goes into a local copy.
            if (t[k]->clip & QZ_CLIP_PROJECT) {
                qz_glide_project_vertex(&projected[k], t[k]);
                t[k] = &projected[k];
            }
        }
        const QzFace* face = qz_shade_context.face;
        if (!is_back(t[0], t[1], t[2])) {
            if (!(face->flags & QZ_FACE_FRONT)) return;
        } else {
            if (!(face->flags & QZ_FACE_BACK)) return;
            // The back material decides only between line and triangle; the
            // state and colours of the front material stay.
            QzMaterial* back = material_at(face->back_material);
            if (!back) return;
            qz_shade_context.material = back;
            qz_glide_material_index = int16_t(face->back_material);
        }
        float s[3], tt[3];
        for (int k = 0; k < 3; k++) {
            s[k] = t[k]->sow;
            tt[k] = t[k]->tow;
            t[k]->sow = s[k] * t[k]->oow;
            t[k]->tow = tt[k] * t[k]->oow;
        }
        if (current_method() == T_WIREFRAME)
            grDrawLine(board_vertex(t[0]), board_vertex(t[1]));
        else
            grDrawTriangle(board_vertex(t[0]), board_vertex(t[1]), board_vertex(t[2]));
        // A vertex may belong to the second triangle of a split, so the undivided values return;
        // otherwise they would be multiplied by 1/w twice.
        for (int k = 0; k < 3; k++) {
            t[k]->sow = s[k];
            t[k]->tow = tt[k];
        }
        return;
    }
    int32_t next = plane / 2;
    bool o1 = t1->clip & plane, o2 = t2->clip & plane, o3 = t3->clip & plane;
    QzViewVertex n1, n2;
    if (!o1 && !o2 && !o3) {
        qz_glide_clip_triangle(t1, t2, t3, next);
    } else if (o1 && o2 && o3) {
        return;
    } else if (o2 && o3) {
        qz_glide_clip_edge(plane, t1, t2, &n1);
        qz_glide_clip_edge(plane, t1, t3, &n2);
        qz_glide_clip_triangle(t1, &n1, &n2, next);
    } else if (o1 && o3) {
        qz_glide_clip_edge(plane, t2, t1, &n1);
        qz_glide_clip_edge(plane, t2, t3, &n2);
        qz_glide_clip_triangle(&n1, t2, &n2, next);
    } else if (o1 && o2) {
        qz_glide_clip_edge(plane, t3, t1, &n1);
        qz_glide_clip_edge(plane, t3, t2, &n2);
        qz_glide_clip_triangle(t3, &n1, &n2, next);
    } else if (o1) {
        qz_glide_clip_edge(plane, t2, t1, &n1);
        qz_glide_clip_edge(plane, t3, t1, &n2);
        qz_glide_clip_triangle(&n1, t2, t3, next);
        qz_glide_clip_triangle(&n1, t3, &n2, next);
    } else if (o2) {
        qz_glide_clip_edge(plane, t1, t2, &n1);
        qz_glide_clip_edge(plane, t3, t2, &n2);
        qz_glide_clip_triangle(t1, &n1, t3, next);
        qz_glide_clip_triangle(&n1, &n2, t3, next);
    } else {
        qz_glide_clip_edge(plane, t1, t3, &n1);
        qz_glide_clip_edge(plane, t2, t3, &n2);
        qz_glide_clip_triangle(&n1, t1, t2, next);
        qz_glide_clip_triangle(&n1, t2, &n2, next);
    }
}

// ---------------------------------------------------------------------------
// Fog
// ---------------------------------------------------------------------------

void qz_glide_set_fog_mode(uint8_t on) {
    qz_fog_on = on;
    // Only the value 1 turns fog on; every other value turns it off.
    grFogMode(on == 1 ? GR_FOG_WITH_TABLE : GR_FOG_DISABLE);
}

void qz_glide_set_fog_colour(uint32_t colour) { grFogColorValue(colour); }

void qz_glide_set_fog_range(float start, float end) {
    qz_fog_end = end;
    qz_fog_start = start;
    // An empty range has no finite scale: 0, as the software devices keep.
    qz_fog_scale = end != start ? 1.0f / (end - start) : 0.0f;
    // The table is first computed in memory and then sent, so the board keeps its old fog until
    // grFogTable runs.
    guFogGenerateLinear(qz_glide_fog_table, start, end);
    grFogTable(qz_glide_fog_table);
}
