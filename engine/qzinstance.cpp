// Instances: lifetime, flags, the per-instance and per-segment transforms,
// and the per-frame update that hands the root segments to the transform.
#include "engine/qzinstance.h"

#include <cstdlib>
#include <cstring>

#include "engine/qz.h"

// Builds instances around a shared object, changes their transforms, and combines these into world
// matrices. Setters only store offsets, scales and rotations; nothing reaches the segment
// transforms until qz_update_instance runs. The segment arrays are sized from the object at
// creation and later indexed by its current segment_count, so the object must not gain segments or
// be swapped for a larger one.
QzMatrix qz_view_scene_matrix;
QzMatrix qz_instance_world_matrix;

static void init_transform(QzInstanceSegment* t) {
    memset(t, 0, sizeof *t);
    qz_identity_matrix(&t->rotation);
}

// calloc leaves the pointers null, which qz_free_instance relies on for half-built instances.
// Scale stays 0, so a direct caller must set it; qz_scale_instance multiplies and cannot raise it
// from 0.
QzInstance* qz_alloc_instance() {
    QzInstance* inst = static_cast<QzInstance*>(calloc(1, sizeof(QzInstance)));
    if (!inst) return nullptr;
    qz_identity_matrix(&inst->transform.rotation);
    return inst;
}

QzInstance* qz_create_instance(QzObject* object, const char* name) {
    QzInstance* inst = qz_alloc_instance();
    if (!inst) return nullptr;
    if (name) {
        size_t n = strlen(name) + 1;
        inst->name = static_cast<char*>(malloc(n));
        if (!inst->name) {
            qz_free_instance(inst);
            return nullptr;
        }
        memcpy(inst->name, name, n);
    }
    inst->object = object;
    // An object that is null or has no segments gives 0: the instance is still created, its
    // segment arrays stay null, and the segment setters then do nothing.
    const int32_t count = (object && object->segments && object->segment_count > 0) ? object->segment_count : 0;
    if (count > 0) {
        inst->segments = static_cast<QzInstanceSegment*>(calloc((size_t)count, sizeof(QzInstanceSegment)));
        inst->segment_flags = static_cast<uint32_t*>(calloc((size_t)count, sizeof(uint32_t)));
        if (!inst->segments || !inst->segment_flags) {
            qz_free_instance(inst);
            return nullptr;
        }
        for (int32_t s = 0; s < count; s++) {
            QzInstanceSegment& is = inst->segments[s];
            init_transform(&is);
            // Only the translation is taken from the local matrix; the rotation starts as
            // identity.
            const QzMatrix& local = object->segments[s].local;
            is.offset[0] = local.m[12];
            is.offset[1] = local.m[13];
            is.offset[2] = local.m[14];
        }
    }
    inst->transform.scale[0] = inst->transform.scale[1] = inst->transform.scale[2] = 1.0f;
    return inst;
}

// The object is left alone because instances share it.
void qz_free_instance(QzInstance* instance) {
    if (!instance) return;
    free(instance->segment_flags);
    free(instance->segments);
    free(instance->name);
    free(instance);
}

uint32_t qz_get_instance_flags(const QzInstance* instance) { return instance->flags; }

// The instance must not be null. From flags 0x14, clearing 0x10 leaves 0x04, while setting 0x10
// leaves 0x10 alone; an unknown mode changes nothing.
void qz_change_instance_flags(QzInstance* instance, uint32_t bits, int32_t mode) {
    switch (mode) {
    case QZ_FLAGS_OR: instance->flags |= bits; break;
    case QZ_FLAGS_CLEAR: instance->flags &= ~bits; break;
    case QZ_FLAGS_SET: instance->flags = bits; break;
    default: break;
    }
}

void qz_move_instance(QzInstance* instance, float dx, float dy, float dz) {
    instance->transform.offset[0] += dx;
    instance->transform.offset[1] += dy;
    instance->transform.offset[2] += dz;
}

void qz_set_instance_position(QzInstance* instance, float x, float y, float z) {
    instance->transform.offset[0] = x;
    instance->transform.offset[1] = y;
    instance->transform.offset[2] = z;
}

void qz_rotate_transform(QzInstanceSegment* t, float x, float y, float z) {
    // The summed angles play no part in the matrix below. Turns about different axes do not
    // commute, so setting the sums afresh need not give the same rotation.
    t->angles[0] += x;
    t->angles[1] += y;
    t->angles[2] += z;
    // The new turn acts before the old rotation: about z, then x, then y.
    QzMatrix rx, ry, rz, a, b;
    qz_rotation_matrix(&rx, x, 0.0f, 0.0f);
    qz_rotation_matrix(&ry, 0.0f, y, 0.0f);
    qz_rotation_matrix(&rz, 0.0f, 0.0f, z);
    qz_multiply_matrix(&t->rotation, &ry, &a);
    qz_multiply_matrix(&a, &rx, &b);
    qz_multiply_matrix(&b, &rz, &t->rotation);
    // Repeated products drift from a pure rotation through rounding. The countdown starts at 0, so
    // the first call takes it to -1 and re-orthonormalises at once; it then runs down from 2000,
    // so the next ones are calls 2001 and 4001.
    t->countdown--;
    if (t->countdown <= 0) {
        qz_orthonormalize_matrix(&t->rotation);
        t->countdown = QZ_ROTATION_COUNTDOWN;
    }
}

// Replaces the accumulated rotation but leaves the countdown running.
static void set_rotation(QzInstanceSegment* t, float x, float y, float z) {
    qz_rotation_matrix(&t->rotation, x, y, z);
    t->angles[0] = x;
    t->angles[1] = y;
    t->angles[2] = z;
}

void qz_rotate_instance(QzInstance* instance, float x, float y, float z) {
    qz_rotate_transform(&instance->transform, x, y, z);
}

void qz_set_instance_rotation(QzInstance* instance, float x, float y, float z) {
    set_rotation(&instance->transform, x, y, z);
}

void qz_scale_instance(QzInstance* instance, float sx, float sy, float sz) {
    instance->transform.scale[0] *= sx;
    instance->transform.scale[1] *= sy;
    instance->transform.scale[2] *= sz;
}

void qz_set_instance_scale(QzInstance* instance, float sx, float sy, float sz) {
    instance->transform.scale[0] = sx;
    instance->transform.scale[1] = sy;
    instance->transform.scale[2] = sz;
}

// The segment's transform, or null for an index outside the object.
static QzInstanceSegment* segment_transform(QzInstance* instance, int32_t index) {
    // With three segments, indices 0 to 2 pass, while -1 and 3 give null.
    if (!instance || !instance->segments || !instance->object) return nullptr;
    if (index < 0 || index >= instance->object->segment_count) return nullptr;
    return &instance->segments[index];
}

void qz_move_instance_segment(QzInstance* instance, int32_t index, float dx, float dy, float dz) {
    if (QzInstanceSegment* t = segment_transform(instance, index)) {
        t->offset[0] += dx;
        t->offset[1] += dy;
        t->offset[2] += dz;
    }
}

void qz_set_instance_segment_position(QzInstance* instance, int32_t index, float x, float y, float z) {
    if (QzInstanceSegment* t = segment_transform(instance, index)) {
        t->offset[0] = x;
        t->offset[1] = y;
        t->offset[2] = z;
    }
}

void qz_rotate_instance_segment(QzInstance* instance, int32_t index, float x, float y, float z) {
    if (QzInstanceSegment* t = segment_transform(instance, index)) qz_rotate_transform(t, x, y, z);
}

void qz_set_instance_segment_rotation(QzInstance* instance, int32_t index, float x, float y, float z) {
    if (QzInstanceSegment* t = segment_transform(instance, index)) set_rotation(t, x, y, z);
}

void qz_hide_segment(QzInstance* instance, int32_t index) {
    // The order of the tests matters: segment_transform rejects a null instance before
    // segment_flags is read. The bit is set for this instance alone, not for others sharing the
    // object.
    if (segment_transform(instance, index) && instance->segment_flags)
        instance->segment_flags[index] |= QZ_SEGMENT_HIDDEN;
}

// Unlinking B from a chain A-B-C leaves A-C, and clearing B's flag makes qz_update_instance treat
// it as a root. Segments belong to the object, so this affects every instance that shares it.
void qz_unlink_segment(QzSegment* parent, QzSegment* segment) {
    if (!segment) return;
    // The segment keeps its own child link, so its former chain stays
    // reachable from it as well as from the parent: meant for chains built
    // by qz_link_segment, where the segment is the parent's only child.
    if (parent) parent->child = segment->child;
    segment->flags &= ~QZ_SEG_LINKED;
}

void qz_update_instance(QzInstance* instance) {
    // Done before the early return, so the view-scene matrix is current even for a null or
    // non-updating instance; the world matrix then keeps its previous value.
    qz_multiply_matrix(&qz_view_matrix, &qz_scene_matrix, &qz_view_scene_matrix);
    if (!instance || (instance->flags & QZ_INSTANCE_NO_UPDATE)) return;

    const QzInstanceSegment& t = instance->transform;
    QzMatrix scale, move, turned_scaled;
    qz_scale_matrix(&scale, t.scale[0], t.scale[1], t.scale[2]);
    qz_translation_matrix(&move, t.offset[0], t.offset[1], t.offset[2]);
    // In the order used by qz_rotate_transform, a point is rotated, then scaled, then moved. An
    // uneven scale therefore stretches along world axes, not the instance's own, and the offset is
    // not scaled.
    qz_multiply_matrix(&scale, &t.rotation, &turned_scaled);
    qz_multiply_matrix(&move, &turned_scaled, &qz_instance_world_matrix);

    QzObject* obj = instance->object;
    if (!obj || !obj->segments || !instance->segments) return;
    for (int32_t s = 0; s < obj->segment_count; s++) {
        QzSegment* seg = &obj->segments[s];
        // Tested before the billboard flag, so a linked billboard gets no call from here either.
        if (seg->flags & QZ_SEG_LINKED) continue;
        if (seg->flags & QZ_SEG_BILLBOARD)
            qz_transform_billboard_segment(instance, seg, &qz_instance_world_matrix, &t.rotation,
                                           &qz_view_scene_matrix);
        else
            qz_transform_segment_tree(instance, seg, &qz_instance_world_matrix, &t.rotation,
                                      &qz_view_scene_matrix);
    }
}
