// Face submission and 3D clipping: the software devices' draw_faces.
#include "engine/qzface.h"

#include "engine/qz.h"

// Turns the visible faces of instances into depth-keyed records in the polygon list. Drawing an
// instance walks its segments and hands the visible ones to the device's draw_faces. Faces wholly
// inside the view are culled, shaded and stored at once, while those crossing a plane are shaded
// first, then cut recursively and stored piece by piece. The clipper takes no face argument: it
// relies on the file-level current record, which must be filled before clipping begins. Shading
// likewise gets its input through the global qz_shade_context, so only one face can be in progress
// at a time.
int32_t qz_polygons_dropped = 0;

namespace {

// The face the clipper's pieces belong to.
struct CurrentFace {
    uint8_t flags;
    int32_t material;       // front or mip material
    int32_t back_material;  // -1 when the back material is not in the table
    uint8_t fog;            // QZ_POLY_FOG from the shading of the whole face
};
// Filled after a face is shaded and before it is clipped; qz_add_polygon reads it to cull each
// piece and to give it its material and fog flag.
CurrentFace current;

// Stands in for the record when the list is full, so that the shading of a
// clipped face still has a polygon to mark.
QzPolygon scratch_polygon;

inline bool valid_material(int32_t index) {
    return qz_materials != nullptr && index >= 0 && index < qz_material_count;
}

// Depth by sort mode; 0 for a mode that forms none, so that no mip level is
// chosen and the key is harmless.
inline float face_depth(float z0, float z1, float z2) {
    // Corner depths 10, 20 and 30 give 30 for farthest, 10 for nearest and about 20 for average.
    switch (qz_sort_mode) {
    case QZ_SORT_FARTHEST: {
        float d = z0 > z1 ? z0 : z1;
        return d > z2 ? d : z2;
    }
    case QZ_SORT_NEAREST: {
        float d = z0 < z1 ? z0 : z1;
        return d < z2 ? d : z2;
    }
    case QZ_SORT_AVERAGE: return (z0 + z1 + z2) * 0.3333333f;
    default: return 0.0f;
    }
}

// Mip level by distance, farthest first, strict. Returns false when the
// chosen mip material is not in the table.
inline bool choose_mip(float depth, int32_t* material, int32_t* shift) {
    *shift = 0;
    if (!qz_mip_mapping) return true;
    const QzMaterial& m = qz_materials[*material];
    if (!m.mip_flag) return true;
    // Scanning from the largest index finds the farthest level first, which needs distances that
    // rise with k. With distances 100, 200, 400 and 800, a depth of 450 fails at k = 3 and takes
    // level 2; a depth of exactly 400 takes level 1. At 100 or nearer the loop runs out and the
    // base material stays.
    for (int k = 3; k >= 0; k--) {
        if (depth > qz_mip_distances[k]) {
            const int32_t mip = m.mip_materials[k];
            if (!valid_material(mip)) return false;
            *shift = m.mip_shifts[k];
            *material = mip;
            return true;
        }
    }
    return true;
}

inline QzPolygon* take_record() {
    QzPolygon* p = qz_next_polygon();
    // Callers ask for a record only after culling, so the counter holds polygons lost to a full
    // list and not faces turned away.
    if (!p) qz_polygons_dropped++;
    return p;
}

void shade(const QzFace* face, int32_t material, QzVertex* const* model, QzViewVertex* const* view,
           QzPolygonVertex* const* poly, QzPolygon* polygon, int32_t shift, QzShadeHandler handler) {
    // The handler takes no arguments, so everything it needs is placed in the context before the
    // call. The poly pointers lead to the caller's own vertices, either in the list record or in
    // the clipper's work array.
    QzShadeContext& c = qz_shade_context;
    c.face = face;
    c.material = &qz_materials[material];
    for (int i = 0; i < 3; i++) {
        c.model[i] = model[i];
        c.view[i] = view[i];
        c.poly[i] = poly[i];
    }
    c.polygon = polygon;
    c.mip_shift = shift;
    handler();
}

}  // namespace

void qz_add_faces(QzFace* faces, QzVertex* vertices, QzViewVertex* view_vertices, int32_t count) {
    if (!faces || !qz_materials) return;
    QzPolygonList& list = qz_polygon_list;
    for (int32_t n = 0; n < count; n++) {
        const QzFace& f = faces[n];
        int32_t material = f.front_material;
        if (!valid_material(material) || qz_materials[material].method == NULL_TYPE) continue;
        QzVertex* model[3] = {f.corners[0], f.corners[1], f.corners[2]};
        if (!model[0] || !model[1] || !model[2]) continue;
        QzViewVertex* view[3] = {model[0]->view, model[1]->view, model[2]->view};
        if (!view[0] || !view[1] || !view[2]) continue;
        const int32_t c0 = view[0]->clip, c1 = view[1]->clip, c2 = view[2]->clip;

        // No clip bit on any corner means the face needs no cutting, and the screen positions
        // already in the view vertices can be used directly.
        if ((c0 | c1 | c2) == 0) {
            const float depth = face_depth(view[0]->z, view[1]->z, view[2]->z);
            int32_t shift;
            if (!choose_mip(depth, &material, &shift)) continue;
            const float cross = (view[1]->x - view[0]->x) * (view[2]->y - view[0]->y) -
                                (view[2]->x - view[0]->x) * (view[1]->y - view[0]->y);
            // The sign of the cross product tells the facing: corners (0,0), (10,0), (0,10) give
            // 100, a front. A zero area also counts as front, and swapping two corners gives -100,
            // a back.
            if (cross < 0.0f) {
                if (!(f.flags & QZ_FACE_BACK)) continue;
                material = f.back_material;
                if (!valid_material(material)) continue;
            } else if (!(f.flags & QZ_FACE_FRONT)) {
                continue;
            }
            QzShadeHandler handler = qz_shade_handler(qz_materials[material].method);
            if (!handler) continue;
            QzPolygon* rec = take_record();
            if (!rec) continue;
            // The key shares its index with the record, so it must be written before count moves
            // on.
            list.keys[list.count] = qz_round_i32(depth);
            rec->material = material;
            rec->flags = 0;
            QzPolygonVertex* poly[3];
            for (int i = 0; i < 3; i++) {
                QzPolygonVertex& p = rec->v[i];
                const QzViewVertex& vv = *view[i];
                p.view_x = vv.view_x;
                p.view_y = vv.view_y;
                p.view_z = vv.z;
                p.ooz = vv.oow;
                p.x = qz_round_i32(vv.x);
                p.y = qz_round_i32(vv.y);
                p.clip = 0;
                poly[i] = &p;
            }
            shade(&f, material, model, view, poly, rec, shift, handler);
            // Raised last: a face rejected at an earlier step leaves no slot used.
            list.count++;
            continue;
        }

        // A bit shared by all three corners puts the whole face outside one plane. Corners outside
        // different planes may still span the view, so those go on to the clipper.
        if (c0 & c1 & c2) continue;

        // Clipped road: the face is shaded once on its three corners, and
        // every piece the clipper makes interpolates those values.
        int32_t shift = 0;
        if (qz_mip_mapping) {
            const float depth = face_depth(view[0]->z, view[1]->z, view[2]->z);
            // A key is written only when a slot is free, since count would otherwise index past
            // the array. Any piece stored there later replaces it with its own depth.
            if (qz_next_polygon()) list.keys[list.count] = qz_round_i32(depth);
            if (!choose_mip(depth, &material, &shift)) continue;
        }
        QzShadeHandler handler = qz_shade_handler(qz_materials[material].method);
        if (!handler) continue;
        QzPolygonVertex work[3];
        QzPolygonVertex* poly[3];
        for (int i = 0; i < 3; i++) {
            QzPolygonVertex& w = work[i];
            const QzViewVertex& vv = *view[i];
            w.x = qz_round_i32(vv.x);
            w.y = qz_round_i32(vv.y);
            // Gives the values the clipper interpolates a defined start, even where a handler
            // leaves one of them unset.
            w.u = w.v = w.shade = 0;
            w.view_x = vv.view_x;
            w.view_y = vv.view_y;
            w.view_z = vv.z;
            w.ooz = vv.oow;
            w.clip = vv.clip;
            poly[i] = &w;
        }
        // The record is only borrowed here: count does not move, so the first piece that survives
        // can take the same slot.
        QzPolygon* rec = qz_next_polygon();
        if (!rec) rec = &scratch_polygon;
        rec->flags = 0;
        shade(&f, material, model, view, poly, rec, shift, handler);
        current.flags = f.flags;
        current.material = material;
        current.back_material = valid_material(f.back_material) ? f.back_material : -1;
        // Must be saved before clipping, because storing the first piece may overwrite the
        // borrowed record. No facing test has been made yet; it is left to qz_add_polygon, which
        // sees projected corners.
        current.fog = rec->flags & QZ_POLY_FOG;
        qz_clip_triangle(&work[0], &work[1], &work[2], QZ_CLIP_NEAR);
    }
}

void qz_add_polygon(const QzPolygonVertex* t1, const QzPolygonVertex* t2, const QzPolygonVertex* t3) {
    // Widened to 64 bits because clipped pieces can have large coordinates: sides of 50000 by
    // 50000 give 2500000000, beyond a 32-bit integer.
    const int64_t cross = (int64_t)(t2->x - (int64_t)t1->x) * (t3->y - (int64_t)t1->y) -
                          (int64_t)(t2->y - (int64_t)t1->y) * (t3->x - (int64_t)t1->x);
    int32_t material = current.material;
    if (cross < 0) {
        if (!(current.flags & QZ_FACE_BACK) || current.back_material < 0) return;
        material = current.back_material;
    } else if (!(current.flags & QZ_FACE_FRONT)) {
        return;
    }
    QzPolygon* rec = take_record();
    if (!rec) return;
    QzPolygonList& list = qz_polygon_list;
    // Each piece is keyed by its own corners, so pieces of one face can sort at different depths.
    list.keys[list.count] = qz_round_i32(face_depth(t1->view_z, t2->view_z, t3->view_z));
    rec->v[0] = *t1;
    rec->v[1] = *t2;
    rec->v[2] = *t3;
    rec->flags = current.fog;
    rec->material = material;
    list.count++;
}

void qz_clip_edge(int32_t plane, const QzPolygonVertex* a, const QzPolygonVertex* b, QzPolygonVertex* out) {
    // Without a current camera the depth range falls back to 1 through 65535.
    const float far_z = qz_current_camera ? qz_current_camera->far_z : 65535.0f;
    const float near_z = qz_current_camera ? qz_current_camera->near_z : 1.0f;
    float da, db;
    switch (plane) {
    case QZ_CLIP_FAR: da = a->view_z - far_z; db = b->view_z - far_z; break;
    case QZ_CLIP_BOTTOM: da = a->view_z + a->view_y; db = b->view_z + b->view_y; break;
    case QZ_CLIP_TOP: da = a->view_z - a->view_y; db = b->view_z - b->view_y; break;
    case QZ_CLIP_LEFT: da = a->view_z + a->view_x; db = b->view_z + b->view_x; break;
    case QZ_CLIP_RIGHT: da = a->view_z - a->view_x; db = b->view_z - b->view_x; break;
    default: da = a->view_z - near_z; db = b->view_z - near_z; break;
    }
    // The fraction of the way from a to b where the edge meets the plane. With near_z 1, a at
    // depth 5 and b at -3, da is 4, db is -4 and t is 0.5, which puts the new point at depth 1.
    // The far distances have the opposite sign, but it cancels in the division. The ends must lie
    // on opposite sides, or the divisor could be zero.
    const float t = da / (da - db);
    *out = *a;
    out->view_x = a->view_x + t * (b->view_x - a->view_x);
    out->view_y = a->view_y + t * (b->view_y - a->view_y);
    out->view_z = a->view_z + t * (b->view_z - a->view_z);
    const double td = t, sd = 1.0 - td;
    // The blend uses the view-space fraction, along which texture positions and shade change
    // linearly; no perspective correction is needed at this step.
    out->u = qz_round_i32((float)(td * b->u + sd * a->u));
    out->v = qz_round_i32((float)(td * b->v + sd * a->v));
    out->shade = qz_round_i32((float)(td * b->shade + sd * a->shade));

    const float x = out->view_x, y = out->view_y, z = out->view_z;
    int32_t code = 0;
    if (x > z) code |= QZ_CLIP_RIGHT;
    if (-z > x) code |= QZ_CLIP_LEFT;
    if (y > z) code |= QZ_CLIP_TOP;
    if (-z > y) code |= QZ_CLIP_BOTTOM;
    if (z > far_z) code |= QZ_CLIP_FAR;
    // Only the planes still to come.
    out->clip = QZ_CLIP_PROJECT | (code & (plane - 1));
}

void qz_clip_triangle(const QzPolygonVertex* t1, const QzPolygonVertex* t2, const QzPolygonVertex* t3,
                      int32_t plane) {
    if (plane == 0) {
        QzPolygonVertex p[3];
        const QzPolygonVertex* in[3] = {t1, t2, t3};
        for (int i = 0; i < 3; i++) {
            // Projects into a local copy, since a cut point may be shared with a neighbouring
            // piece and is read-only here. Corners without the flag keep their existing screen
            // position.
            if (in[i]->clip & QZ_CLIP_PROJECT) {
                qz_project_clip_vertex(&p[i], in[i]);
                in[i] = &p[i];
            }
        }
        qz_add_polygon(in[0], in[1], in[2]);
        return;
    }
    // Plane bits are visited from high to low by halving; reaching 0 ends the recursion.
    const int32_t next = plane / 2;
    // One bit per corner: 1, 2 and 4 for t1, t2 and t3. One corner outside leaves a quad, split
    // into two triangles; two outside leave one triangle.
    const int out = ((t1->clip & plane) ? 1 : 0) | ((t2->clip & plane) ? 2 : 0) | ((t3->clip & plane) ? 4 : 0);
    QzPolygonVertex n1, n2;
    switch (out) {
    case 0: qz_clip_triangle(t1, t2, t3, next); break;
    case 1:
        // In each case the inside corner goes first and the pieces keep the winding of the
        // original. Here the quad n1, t2, t3, n2 becomes two triangles sharing the edge n1 to t3;
        // reversing either would flip its facing test in qz_add_polygon.
        qz_clip_edge(plane, t2, t1, &n1);
        qz_clip_edge(plane, t3, t1, &n2);
        qz_clip_triangle(&n1, t2, t3, next);
        qz_clip_triangle(&n1, t3, &n2, next);
        break;
    case 2:
        qz_clip_edge(plane, t1, t2, &n1);
        qz_clip_edge(plane, t3, t2, &n2);
        qz_clip_triangle(t1, &n1, t3, next);
        qz_clip_triangle(&n1, &n2, t3, next);
        break;
    case 4:
        qz_clip_edge(plane, t1, t3, &n1);
        qz_clip_edge(plane, t2, t3, &n2);
        qz_clip_triangle(&n1, t1, t2, next);
        qz_clip_triangle(&n1, t2, &n2, next);
        break;
    case 3:
        qz_clip_edge(plane, t3, t1, &n1);
        qz_clip_edge(plane, t3, t2, &n2);
        qz_clip_triangle(t3, &n1, &n2, next);
        break;
    case 5:
        qz_clip_edge(plane, t2, t1, &n1);
        qz_clip_edge(plane, t2, t3, &n2);
        qz_clip_triangle(&n1, t2, &n2, next);
        break;
    case 6:
        qz_clip_edge(plane, t1, t2, &n1);
        qz_clip_edge(plane, t1, t3, &n2);
        qz_clip_triangle(t1, &n1, &n2, next);
        break;
    default: break;  // all outside
    }
}

void qz_draw_instance_segment(QzInstance* instance, QzSegment* segment) {
    if (!segment || !(segment->flags & QZ_SEG_VISIBLE)) return;
    // Stays null when there is no instance data or the index is out of range; the segment is then
    // drawn without new light directions.
    const QzInstanceSegment* is = nullptr;
    if (instance && instance->segments && instance->object && segment->index >= 0 &&
        segment->index < instance->object->segment_count)
        is = &instance->segments[segment->index];
    // Has to come before draw_faces, because faces are shaded while they are being submitted.
    if (instance && is) qz_compute_light_directions(instance, segment, is);
    qz_device.draw_faces(segment->faces, segment->vertices, segment->view_vertices, segment->face_count);
}

void qz_draw_instance(QzInstance* instance) {
    if (!instance || (instance->flags & QZ_INSTANCE_NO_DRAW)) return;
    QzObject* obj = instance->object;
    if (!obj || !obj->segments) return;
    for (int32_t s = 0; s < obj->segment_count; s++) qz_draw_instance_segment(instance, &obj->segments[s]);
}
