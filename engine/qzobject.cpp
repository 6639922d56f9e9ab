// Objects, segments and bounding boxes.
#include "engine/qzobject.h"

#include <cstdlib>
#include <cstring>

#include "engine/qzinstance.h"

QzObject* qz_alloc_object() { return static_cast<QzObject*>(std::calloc(1, sizeof(QzObject))); }

QzSegment* qz_alloc_segment() { return static_cast<QzSegment*>(std::calloc(1, sizeof(QzSegment))); }

namespace {

// True when the child chain from s comes back on itself. A second cursor at
// double speed meets the first inside any loop, so the walk always ends.
bool chain_loops(const QzSegment* s) {
    const QzSegment* slow = s;
    const QzSegment* fast = s;
    while (fast != nullptr && fast->child != nullptr) {
        slow = slow->child;
        fast = fast->child->child;
        if (slow == fast) return true;
    }
    return false;
}

}  // namespace

QzSegment* qz_link_segment(QzSegment* parent, QzSegment* segment) {
    if (parent == nullptr || segment == nullptr) return nullptr;
    // Links come from files: neither chain may loop already, the segment
    // may not hang below itself, and its own chain may not lead back into
    // the parent's.
    if (chain_loops(parent) || chain_loops(segment)) return nullptr;
    QzSegment* last = parent;
    for (;;) {
        if (last == segment) return nullptr;
        if (last->child == nullptr) break;
        last = last->child;
    }
    last->child = segment;
    if (chain_loops(parent)) {
        last->child = nullptr;
        return nullptr;
    }
    segment->flags |= QZ_SEG_LINKED;
    return last;
}

QzSegment* qz_find_segment(const QzInstance* instance, const char* name) {
    if (instance == nullptr || instance->object == nullptr || name == nullptr) return nullptr;
    const QzObject* o = instance->object;
    const size_t n = std::strlen(name);
    for (int32_t i = 0; i < o->segment_count; ++i) {
        QzSegment* s = &o->segments[i];
        // Sprite objects and copied objects have unnamed segments.
        if (s->name != nullptr && std::strncmp(s->name, name, n) == 0) return s;
    }
    return nullptr;
}

namespace {

bool valid_index(const QzInstance* instance, int32_t index) {
    return instance != nullptr && instance->object != nullptr && instance->segment_flags != nullptr &&
           index >= 0 && index < instance->object->segment_count;
}

// Sets or clears `bits` in the flag word of the segment and of every
// segment down its child chain. The walk is bounded by the segment count
// so that a cyclic chain read from a file cannot hang it.
void mark_child_chain(QzInstance* instance, int32_t index, bool hide) {
    if (!valid_index(instance, index)) return;
    QzObject* o = instance->object;
    for (int32_t steps = 0; steps < o->segment_count; ++steps) {
        uint32_t& word = instance->segment_flags[index];
        word = hide ? (word | QZ_SEGMENT_HIDDEN) : 0;
        const QzSegment* child = o->segments[index].child;
        if (child == nullptr) return;
        const ptrdiff_t next = child - o->segments;
        if (next < 0 || next >= o->segment_count) return;
        index = (int32_t)next;
    }
}

void set_extents(QzBounds* b, float x0, float x1, float y0, float y1, float z0, float z1) {
    b->min_x = x0;
    b->max_x = x1;
    b->min_y = y0;
    b->max_y = y1;
    b->min_z = z0;
    b->max_z = z1;
}

}  // namespace

void qz_show_segment(QzInstance* instance, int32_t index) {
    if (valid_index(instance, index)) instance->segment_flags[index] = 0;
}

void qz_show_segment_tree(QzInstance* instance, int32_t index) { mark_child_chain(instance, index, false); }

void qz_hide_segment_tree(QzInstance* instance, int32_t index) { mark_child_chain(instance, index, true); }

void qz_free_segment_data(QzSegment* segment) {
    if (segment == nullptr) return;
    std::free(segment->name);
    std::free(segment->faces);
    std::free(segment->vertices);
    std::free(segment->view_vertices);
    segment->name = nullptr;
    segment->faces = nullptr;
    segment->vertices = nullptr;
    segment->view_vertices = nullptr;
}

float qz_box_radius(const QzBounds* b) {
    float r = (b->max_x - b->min_x) * 0.5f;
    const float ry = (b->max_y - b->min_y) * 0.5f;
    const float rz = (b->max_z - b->min_z) * 0.5f;
    if (ry > r) r = ry;
    if (rz > r) r = rz;
    return r;
}

void qz_finish_bounds(QzBounds* b) {
    const float xs[2] = {b->min_x, b->max_x}, ys[2] = {b->min_y, b->max_y}, zs[2] = {b->min_z, b->max_z};
    // Corner order: the min-z face counter-clockwise from (min, min), then the max-z face.
    static const int cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
    for (int k = 0; k < 8; ++k) {
        b->corners[k][0] = xs[cx[k & 3]];
        b->corners[k][1] = ys[cy[k & 3]];
        b->corners[k][2] = zs[k >> 2];
    }
    b->centre[0] = b->min_x + (b->max_x - b->min_x) * 0.5f;
    b->centre[1] = b->min_y + (b->max_y - b->min_y) * 0.5f;
    b->centre[2] = b->min_z + (b->max_z - b->min_z) * 0.5f;
    b->radius = qz_box_radius(b);
}

void qz_compute_segment_bounds(QzSegment* segment) {
    QzBounds* b = &segment->bounds;
    if (segment->vertex_count <= 0 || segment->vertices == nullptr) {
        // Nothing to enclose: a zero box at the origin.
        set_extents(b, 0, 0, 0, 0, 0, 0);
        qz_finish_bounds(b);
        return;
    }
    const QzVertex* v = segment->vertices;
    set_extents(b, v[0].x, v[0].x, v[0].y, v[0].y, v[0].z, v[0].z);
    for (int32_t i = 0; i < segment->vertex_count; ++i) {
        if (v[i].x < b->min_x) b->min_x = v[i].x;
        if (v[i].x > b->max_x) b->max_x = v[i].x;
        if (v[i].y < b->min_y) b->min_y = v[i].y;
        if (v[i].y > b->max_y) b->max_y = v[i].y;
        if (v[i].z < b->min_z) b->min_z = v[i].z;
        if (v[i].z > b->max_z) b->max_z = v[i].z;
    }
    qz_finish_bounds(b);
}

void qz_compute_object_bounds(QzObject* object) {
    QzBounds* b = &object->bounds;
    bool any = false;
    for (int32_t i = 0; object->segments != nullptr && i < object->segment_count; ++i) {
        QzSegment* s = &object->segments[i];
        qz_compute_segment_bounds(s);
        if (s->vertex_count <= 0 || s->vertices == nullptr) continue;  // empty segments add nothing
        const QzBounds& sb = s->bounds;
        if (!any) {
            set_extents(b, sb.min_x, sb.max_x, sb.min_y, sb.max_y, sb.min_z, sb.max_z);
            any = true;
            continue;
        }
        if (sb.min_x < b->min_x) b->min_x = sb.min_x;
        if (sb.max_x > b->max_x) b->max_x = sb.max_x;
        if (sb.min_y < b->min_y) b->min_y = sb.min_y;
        if (sb.max_y > b->max_y) b->max_y = sb.max_y;
        if (sb.min_z < b->min_z) b->min_z = sb.min_z;
        if (sb.max_z > b->max_z) b->max_z = sb.max_z;
    }
    if (!any) set_extents(b, 0, 0, 0, 0, 0, 0);
    qz_finish_bounds(b);
}

namespace {

int32_t cube_overlap(const float* p, const float* q, float r) {
    for (int i = 0; i < 3; ++i) {
        const float d = p[i] - q[i];
        if (!(d >= -r && d <= r)) return 0;
    }
    return 1;
}

float object_radius(const QzInstance* instance) {
    return instance->object != nullptr ? instance->object->bounds.radius : 0.0f;
}

}  // namespace

int32_t qz_segments_overlap(const QzSegment* a, const QzSegment* b) {
    return cube_overlap(a->bounds.view_centre, b->bounds.view_centre, a->bounds.radius + b->bounds.radius);
}

int32_t qz_instances_overlap(const QzInstance* a, const QzInstance* b) {
    return cube_overlap(a->transform.offset, b->transform.offset, object_radius(a) + object_radius(b));
}

int32_t qz_instance_overlaps_sphere(const QzInstance* instance, float x, float y, float z, float radius) {
    const float p[3] = {x, y, z};
    return cube_overlap(instance->transform.offset, p, object_radius(instance) + radius);
}
