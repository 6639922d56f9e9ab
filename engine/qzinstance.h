// Instances: named, placed copies of a loaded object, each with its own
// transform per segment, and the per-frame transform of their segments
// (world matrices, culling, clip codes and projection).
#pragma once

#include <cstdint>

#include "engine/qzmath.h"

struct QzObject;
struct QzSegment;
struct QzViewVertex;
struct QzPolygonVertex;

// Instance flags.
constexpr uint32_t QZ_INSTANCE_NO_UPDATE = 0x04;  // qz_update_instance does nothing
constexpr uint32_t QZ_INSTANCE_NO_DRAW = 0x10;    // qz_draw_instance does nothing

// Incremental rotations between two re-orthonormalisations.
constexpr int32_t QZ_ROTATION_COUNTDOWN = 2000;

// The transform of one segment (and, in the same layout, of the instance).
struct QzInstanceSegment {
    float offset[3];   // relative to the parent (the instance: its world position)
    float scale[3];    // the instance's scale; a segment's is not used by the transform
    float angles[3];   // degrees: last set, or the running sums of the rotations
    QzMatrix rotation;
    int32_t countdown; // rotations left before the next re-orthonormalisation
};

struct QzInstance {
    char* name;                   // owned copy
    QzInstanceSegment transform;  // position, scale, angles, rotation of the whole instance
    uint32_t flags;               // QZ_INSTANCE_*
    QzObject* object;             // shared, not owned
    QzInstanceSegment* segments;  // one per object segment, owned
    uint32_t* segment_flags;      // one per object segment, owned (QZ_SEGMENT_HIDDEN)
    alignas(8) uint8_t program_data[128];  // the program's own per-instance state
};

// Instance flag change modes.
constexpr int32_t QZ_FLAGS_OR = 0;
constexpr int32_t QZ_FLAGS_CLEAR = 1;
constexpr int32_t QZ_FLAGS_SET = 2;

QzInstance* qz_alloc_instance();
// Null when any part cannot be allocated (nothing is left allocated).
QzInstance* qz_create_instance(QzObject* object, const char* name);
void qz_free_instance(QzInstance* instance);

uint32_t qz_get_instance_flags(const QzInstance* instance);
void qz_change_instance_flags(QzInstance* instance, uint32_t bits, int32_t mode);

void qz_move_instance(QzInstance* instance, float dx, float dy, float dz);
void qz_set_instance_position(QzInstance* instance, float x, float y, float z);
void qz_rotate_instance(QzInstance* instance, float x, float y, float z);
void qz_set_instance_rotation(QzInstance* instance, float x, float y, float z);
void qz_scale_instance(QzInstance* instance, float sx, float sy, float sz);
void qz_set_instance_scale(QzInstance* instance, float sx, float sy, float sz);

// Segment setters ignore an index outside the object's segments.
void qz_move_instance_segment(QzInstance* instance, int32_t index, float dx, float dy, float dz);
void qz_set_instance_segment_position(QzInstance* instance, int32_t index, float x, float y, float z);
void qz_rotate_instance_segment(QzInstance* instance, int32_t index, float x, float y, float z);
void qz_set_instance_segment_rotation(QzInstance* instance, int32_t index, float x, float y, float z);
void qz_hide_segment(QzInstance* instance, int32_t index);
void qz_unlink_segment(QzSegment* parent, QzSegment* segment);

// The incremental rotation both rotate operations run on one transform.
void qz_rotate_transform(QzInstanceSegment* t, float x, float y, float z);

// View-scene matrix (scene x view), rebuilt by every instance update.
extern QzMatrix qz_view_scene_matrix;
// World matrix of the instance last updated.
extern QzMatrix qz_instance_world_matrix;

void qz_update_instance(QzInstance* instance);

// ---------------------------------------------------------------------------
// Transform and projection
// ---------------------------------------------------------------------------

// Clip-code bits (view space; a point on a plane is inside).
constexpr int32_t QZ_CLIP_FAR = 1;      // z > far
constexpr int32_t QZ_CLIP_BOTTOM = 2;   // y < -z
constexpr int32_t QZ_CLIP_TOP = 4;      // y > z
constexpr int32_t QZ_CLIP_LEFT = 8;     // x < -z
constexpr int32_t QZ_CLIP_RIGHT = 16;   // x > z
constexpr int32_t QZ_CLIP_NEAR = 32;    // z < near, set alone

// The motion controller's roll offset (degrees, 0 at start): billboards
// take it off the camera roll.
extern float qz_motion_roll_offset;

// Offset that snaps the 3D board's screen coordinates to 1/16 pixel.
constexpr float QZ_BOARD_SNAP = 524288.0f;

void qz_transform_segment_tree(QzInstance* instance, QzSegment* segment, const QzMatrix* parent_world,
                               const QzMatrix* parent_rotation, const QzMatrix* view_scene);
void qz_transform_billboard_segment(QzInstance* instance, QzSegment* segment, const QzMatrix* parent_world,
                                    const QzMatrix* parent_rotation, const QzMatrix* view_scene);
// Clip code and 1/z of a view vertex whose z is at least the near distance.
void qz_compute_clip_code(QzViewVertex* vertex, float far_z);
// What projection reads of the camera, viewport and device, taken once a pass.
struct QzProjectFrame {
    float near_z, far_z;
    float cx, cy, hw, hh;
    bool board;
};
QzProjectFrame qz_project_frame();
// Near test, clip code and projection of a view vertex whose view x, y, z
// are set.
void qz_finish_view_vertex(QzViewVertex* vertex, const QzProjectFrame& frame);
// The bits of a point (x, y, z) with z at least near, without the near bit.
int32_t qz_clip_bits(float x, float y, float z, float far_z);
void qz_project_clip_vertex(QzPolygonVertex* out, const QzPolygonVertex* in);
