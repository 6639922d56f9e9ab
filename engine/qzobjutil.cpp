// Object utilities.
#include "engine/qzobjutil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/qzglobals.h"
#include "engine/qzkey.h"
#include "engine/qzlight.h"
#include "engine/qzmaterial.h"
#include "engine/qzmath.h"
#include "engine/qzobject.h"
#include "engine/qztexture.h"

// Creates, copies, measures, alters and frees whole objects by walking the segment array by index,
// so child links play no part in which segments are reached. Edits go straight into the vertices
// and faces, and values derived from them do not follow by themselves. qz_center_object refreshes
// the boxes after it translates, but a direct call to qz_translate_object or qz_flip_object_faces
// leaves boxes or normals to the caller. Face normals must be current before vertex normals are
// computed, since the second pass sums the stored first ones. Records come from calloc or malloc,
// and qz_free_object releases them with free().
char* qz_copy_name(const char* name)
{
    if (!name)
        return nullptr;
    size_t n = std::strlen(name) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c)
        std::memcpy(c, name, n);
    return c;
}

// Stores raw 32-bit values: the caller has already chosen between 16.16 integers and float bits.
static void set_uv(QzFace* f, int corner, int32_t u, int32_t v)
{
    f->u[corner] = u;
    f->v[corner] = v;
}

QzObject* qz_create_sprite_object(int32_t material)
{
    QzObject* o = qz_alloc_object();
    if (!o)
        return nullptr;
    QzSegment* s = static_cast<QzSegment*>(std::calloc(1, sizeof(QzSegment)));
    QzVertex* v = static_cast<QzVertex*>(std::calloc(5, sizeof(QzVertex)));
    QzViewVertex* vv = static_cast<QzViewVertex*>(std::calloc(5, sizeof(QzViewVertex)));
    QzFace* f = static_cast<QzFace*>(std::calloc(2, sizeof(QzFace)));
    // free() accepts null, so one branch cleans up whichever of the four allocations succeeded,
    // along with the object record.
    if (!s || !v || !vv || !f) {
        std::free(s), std::free(v), std::free(vv), std::free(f), std::free(o);
        return nullptr;
    }
    o->segments = s;
    o->segment_count = 1;
    s->faces = f;
    s->face_count = 2;
    s->vertices = v;
    s->view_vertices = vv;
    s->vertex_count = 5;
    s->flags = QZ_SEG_BILLBOARD;

    // The texture of the material; a material or texture outside its table
    // gives a sprite of no size.
    const QzTexture* t = nullptr;
    if (material >= 0 && material < qz_material_count) {
        int32_t ti = qz_materials[material].texture;
        if (ti >= 0 && ti < qz_texture_count)
            t = &qz_textures[ti];
    }
    int32_t tw = t ? t->width : 0, th = t ? t->height : 0;
    // Vertex 0 is the centre and belongs to neither face; 1 to 4 go round the rectangle. The
    // factors are whole texture sizes, not halves, so a 64 by 32 texture gives x from -64 to 64
    // and y from -32 to 32.
    const float corners[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 5; i++) {
        v[i].x = corners[i][0] * float(tw);
        v[i].y = corners[i][1] * float(th);
        v[i].z = 0.0f;
        v[i].normal[0] = v[i].normal[1] = 0;
        v[i].normal[2] = 1023;
        v[i].view = &vv[i];
    }
    // Both triangles share the diagonal from vertex 1 to vertex 3. The set_uv calls below follow
    // this corner order, so the two tables must change together.
    const int face_corners[2][3] = {{2, 1, 3}, {3, 1, 4}};
    for (int k = 0; k < 2; k++) {
        for (int c = 0; c < 3; c++)
            f[k].corners[c] = &v[face_corners[k][c]];
        f[k].front_material = uint16_t(material);
        f[k].back_material = uint16_t(material);
        f[k].flags = QZ_FACE_FRONT | QZ_FACE_BACK;
        f[k].normal[2] = 1023;
    }
    // Corner coordinates: "hi" is the far edge of the texture, "lo" one texel
    // in from the near edge.
    int32_t u_hi, v_hi, lo_u, lo_v;
    if (qz_glide_coords) {
        u_hi = qz_float_bits(255.0f * (t ? t->scale_u : 1.0f));
        v_hi = qz_float_bits(255.0f * (t ? t->scale_v : 1.0f));
        lo_u = lo_v = qz_float_bits(1.0f);
    } else {
        // A width of 64 gives 63 << 16 = 4128768. Without a texture the size is 0, and the
        // unsigned shift turns -1 into the bit pattern of -65536.
        u_hi = int32_t(uint32_t(tw - 1) << 16);
        v_hi = int32_t(uint32_t(th - 1) << 16);
        lo_u = lo_v = 65536;
    }
    // Vertices 1 and 3 get the same coordinates in both faces, which keeps the texture continuous
    // across the diagonal. The far v edge goes to the vertices with negative y.
    set_uv(&f[0], 0, u_hi, v_hi);
    set_uv(&f[0], 1, lo_u, v_hi);
    set_uv(&f[0], 2, u_hi, lo_v);
    set_uv(&f[1], 0, u_hi, lo_v);
    set_uv(&f[1], 1, lo_u, v_hi);
    set_uv(&f[1], 2, lo_u, lo_v);
    // Only the radius is set; the extents and corners stay zero from calloc. For a 64 by 32
    // texture it is 128, twice the larger side.
    s->bounds.radius = 2.0f * float(tw > th ? tw : th);
    return o;
}

// Works in two passes: find the box of all vertices with their segment offsets added, then shift
// the raw vertices by minus its centre. With x from 0 to 10 and an offset of 4 the box is 4 to 14
// and the centre 9; the vertices become -9 to 1, which the unchanged offset places at -5 to 5.
void qz_center_object(QzObject* object, float* x, float* y, float* z)
{
    float cx = 0, cy = 0, cz = 0;
    bool any = false;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int32_t i = 0; object && i < object->segment_count; i++) {
        const QzSegment* s = &object->segments[i];
        const float* off = &s->local.m[12];
        for (int32_t k = 0; k < s->vertex_count && s->vertices; k++) {
            const float p[3] = {s->vertices[k].x + off[0], s->vertices[k].y + off[1], s->vertices[k].z + off[2]};
            for (int a = 0; a < 3; a++) {
                // The first vertex sets both limits whatever its value, so the zeros in lo and hi
                // never widen the box.
                if (!any || p[a] < lo[a])
                    lo[a] = p[a];
                if (!any || p[a] > hi[a])
                    hi[a] = p[a];
            }
            any = true;
        }
    }
    if (any) {
        cx = lo[0] + (hi[0] - lo[0]) * 0.5f;
        cy = lo[1] + (hi[1] - lo[1]) * 0.5f;
        cz = lo[2] + (hi[2] - lo[2]) * 0.5f;
        qz_translate_object(object, -cx, -cy, -cz);
        // The stored boxes still describe the old positions. They leave offsets out, so their
        // centre need not be zero afterwards.
        qz_compute_object_bounds(object);
    }
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    if (z)
        *z = cz;
}

QzObject* qz_copy_object(const QzObject* object)
{
    if (!object)
        return nullptr;
    QzObject* o = qz_alloc_object();
    if (!o)
        return nullptr;
    *o = *object;
    // The record assignment also copied the source's pointers. They are cleared before anything
    // can fail, so that freeing the copy cannot release memory the source owns.
    o->name = nullptr;
    o->segments = nullptr;
    o->segment_count = 0;
    if (object->name && !(o->name = qz_copy_name(object->name))) {
        std::free(o);
        return nullptr;
    }
    if (object->segment_count > 0 && object->segments) {
        o->segments = static_cast<QzSegment*>(std::calloc(size_t(object->segment_count), sizeof(QzSegment)));
        if (!o->segments) {
            qz_free_object(o);
            return nullptr;
        }
        // The count stays 0 until the array exists, so the qz_free_object call above has no
        // segments to visit.
        o->segment_count = object->segment_count;
        for (int32_t i = 0; i < o->segment_count; i++)
            o->segments[i].name = qz_copy_name(object->segments[i].name);
    }
    return o;
}

// Swapping the outer corners reverses the winding while the middle one stays. The stored face
// normals are not touched; qz_compute_object_face_normals derives them from the new order.
void qz_flip_object_faces(QzObject* object)
{
    for (int32_t i = 0; object && i < object->segment_count; i++) {
        QzSegment* s = &object->segments[i];
        for (int32_t k = 0; k < s->face_count && s->faces; k++) {
            QzFace* f = &s->faces[k];
            std::swap(f->corners[0], f->corners[2]);
            std::swap(f->u[0], f->u[2]);
            std::swap(f->v[0], f->v[2]);
            std::swap(f->shade[0], f->shade[2]);
        }
    }
}

void qz_free_object(QzObject* object)
{
    if (!object)
        return;
    for (int32_t i = 0; i < object->segment_count && object->segments; i++) {
        QzSegment* s = &object->segments[i];
        // This leaves the key arrays alone, so they are freed here. The segments share one
        // allocation, which must outlive the loop.
        qz_free_segment_data(s);
        std::free(s->rotation_keys);
        std::free(s->position_keys);
        std::free(s->extra_keys);
        s->rotation_keys = s->position_keys = s->extra_keys = nullptr;
        if (s->lights.items)
            qz_free_light_list(&s->lights);
    }
    std::free(object->segments);
    std::free(object->name);
    std::free(object);
}

int32_t qz_count_object_faces(const QzObject* object)
{
    int32_t n = 0;
    for (int32_t i = 0; object && object->segments && i < object->segment_count; i++)
        n += object->segments[i].face_count;
    return n;
}

int32_t qz_count_object_vertices(const QzObject* object)
{
    int32_t n = 0;
    for (int32_t i = 0; object && object->segments && i < object->segment_count; i++)
        n += object->segments[i].vertex_count;
    return n;
}

void qz_compute_object_face_normals(QzObject* object)
{
    for (int32_t i = 0; object && i < object->segment_count; i++) {
        QzSegment* s = &object->segments[i];
        for (int32_t k = 0; k < s->face_count && s->faces; k++) {
            QzFace* f = &s->faces[k];
            if (!f->corners[0] || !f->corners[1] || !f->corners[2])
                continue;
            // Each corner is passed as the address of its x, so x, y and z must stay adjacent in
            // QzVertex.
            qz_compute_face_normal(&f->corners[0]->x, &f->corners[1]->x, &f->corners[2]->x, &f->normal[0],
                                   &f->normal[1], &f->normal[2]);
        }
    }
}

void qz_compute_object_vertex_normals(QzObject* object)
{
    for (int32_t i = 0; object && i < object->segment_count; i++) {
        QzSegment* s = &object->segments[i];
        int32_t n = s->vertices ? s->vertex_count : 0;
        if (n <= 0)
            continue;
        // 32-bit sums: 32 or more faces in one direction overflow 16 bits.
        std::vector<int32_t> sum(size_t(n) * 3, 0);
        std::vector<int32_t> count(size_t(n), 0);
        for (int32_t k = 0; k < s->face_count && s->faces; k++) {
            const QzFace* f = &s->faces[k];
            for (int c = 0; c < 3; c++) {
                if (!f->corners[c])
                    continue;
                // Corners are pointers, so the index comes from subtraction; one outside this
                // segment's vertices is skipped to keep the sums in bounds.
                int32_t vi = qz_vertex_index(s->vertices, f->corners[c]);
                if (vi < 0 || vi >= n)
                    continue;
                for (int a = 0; a < 3; a++)
                    sum[size_t(vi) * 3 + size_t(a)] += f->normal[a];
                count[size_t(vi)]++;
            }
        }
        for (int32_t k = 0; k < n; k++) {
            QzVertex* v = &s->vertices[k];
            int16_t out[3] = {0, 0, 0};
            if (count[size_t(k)] > 0) {
                float a[3];
                for (int c = 0; c < 3; c++)
                    a[c] = float(sum[size_t(k) * 3 + size_t(c)]) / (1024.0f * float(count[size_t(k)]));
                float len2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
                // Normals that cancel out, as on two opposite faces, leave a zero vector, which
                // must not be divided by its length. Faces along (1024, 0, 0) and (0, 1024, 0)
                // average to (0.5, 0.5, 0) and give about (724, 724, 0).
                if (len2 > 0.0f) {
                    float len = std::sqrt(len2);
                    for (int c = 0; c < 3; c++)
                        out[c] = int16_t(qz_trunc_i32(a[c] / len * 1024.0f));
                }
            }
            for (int c = 0; c < 3; c++)
                v->normal[c] = out[c];
            // The light field has 16 bits, so the count stops at 32767 instead of wrapping.
            if (s->view_vertices)
                s->view_vertices[k].light = int16_t(count[size_t(k)] < 32767 ? count[size_t(k)] : 32767);
        }
    }
}

void qz_change_face_flags(QzObject* object, uint8_t bits, int32_t mode)
{
    if (mode < 0 || mode > 2)
        return;
    for (int32_t i = 0; object && i < object->segment_count; i++) {
        QzSegment* s = &object->segments[i];
        for (int32_t k = 0; k < s->face_count && s->faces; k++) {
            uint8_t& fl = s->faces[k].flags;
            // With flags 0x06 and bits 0x04, mode 0 leaves 0x06, mode 1 gives 0x02 and mode 2
            // gives 0x04, dropping the other bits.
            fl = mode == 0 ? uint8_t(fl | bits) : mode == 1 ? uint8_t(fl & ~bits) : bits;
        }
    }
}

// Shifts vertices only: segment offsets, pivots and stored boxes keep their values.
void qz_translate_object(QzObject* object, float dx, float dy, float dz)
{
    for (int32_t i = 0; object && i < object->segment_count; i++) {
        QzSegment* s = &object->segments[i];
        for (int32_t k = 0; k < s->vertex_count && s->vertices; k++) {
            s->vertices[k].x += dx;
            s->vertices[k].y += dy;
            s->vertices[k].z += dz;
        }
    }
}
