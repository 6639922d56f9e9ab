// Objects, segments, vertices, faces and bounding boxes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/qzlight.h"
#include "engine/qzmath.h"

struct QzKeyframe;
struct QzInstance;

// Segment flags.
constexpr uint32_t QZ_SEG_LINKED = 0x02;          // hangs under a parent
constexpr uint32_t QZ_SEG_VERTEX_NORMALS = 0x20;  // the transform turns the vertex normals too
constexpr uint32_t QZ_SEG_VISIBLE = 0x40;         // survived culling this frame
constexpr uint32_t QZ_SEG_NEVER_CULL = 0x80;
constexpr uint32_t QZ_SEG_BILLBOARD = 0x100;

// Face flags.
constexpr uint8_t QZ_FACE_FRONT = 0x02;  // front side drawn
constexpr uint8_t QZ_FACE_BACK = 0x04;   // back side drawn with the back material

// Bit of an instance's segment flag word that marks a hidden segment.
constexpr uint32_t QZ_SEGMENT_HIDDEN = 0x08;

// The per-frame transform result of a vertex. Laid out as the 3D board's
// 60-byte vertex so that the board back end hands the array over as it is.
struct QzViewVertex {
    float x;         // screen x
    float y;         // screen y
    float z;         // view z
    float r, g, b;   // written by the board back end
    int16_t light;   // cached light value (QZ_LIGHT_UNLIT); board: last-lit material; a counter for vertex normals
    int16_t clip;    // clip-code bits
    float a;         // alpha, board back end
    float oow;       // 1 / z
    float sow;       // texture unit 0: s / z, t / z, 1 / z (board back end)
    float tow;
    float oow0;
    float view_x;    // texture unit 1 slots: view x, unused, view y
    float unused;
    float view_y;
};
static_assert(sizeof(QzViewVertex) == 60);
static_assert(offsetof(QzViewVertex, x) == 0 && offsetof(QzViewVertex, y) == 4 &&
              offsetof(QzViewVertex, z) == 8 && offsetof(QzViewVertex, r) == 12 &&
              offsetof(QzViewVertex, g) == 16 && offsetof(QzViewVertex, b) == 20 &&
              offsetof(QzViewVertex, light) == 24 && offsetof(QzViewVertex, clip) == 26 &&
              offsetof(QzViewVertex, a) == 28 && offsetof(QzViewVertex, oow) == 32 &&
              offsetof(QzViewVertex, sow) == 36 && offsetof(QzViewVertex, tow) == 40 &&
              offsetof(QzViewVertex, oow0) == 44 && offsetof(QzViewVertex, view_x) == 48 &&
              offsetof(QzViewVertex, unused) == 52 && offsetof(QzViewVertex, view_y) == 56);

// A model vertex. x, y, z and normal are the file's 18-byte vertex (the
// reader's codec converts; this record is naturally aligned).
struct QzVertex {
    float x, y, z;
    int16_t normal[3];       // unit 1024, model orientation
    QzViewVertex* view;      // this vertex's view vertex
    int16_t view_normal[3];  // normal in world orientation (QZ_SEG_VERTEX_NORMALS)
};

// A triangle. In memory naturally aligned; the file's 61-byte record goes
// through the reader's and writer's codecs. u, v and shade hold 16.16
// integers on the software devices and float bits on the 3D board: read
// them through qz_bits_float / qz_float_bits.
struct QzFace {
    uint16_t front_material;
    uint16_t back_material;
    QzVertex* corners[3];
    int32_t u[3];
    int32_t v[3];
    int32_t shade[3];
    int16_t normal[3];   // unit 1024
    uint8_t flags;       // QZ_FACE_FRONT, QZ_FACE_BACK
    uint8_t reserved[2]; // carried to and from files unchanged
};

inline float qz_bits_float(int32_t bits) { return std::bit_cast<float>(bits); }
inline int32_t qz_float_bits(float value) { return std::bit_cast<int32_t>(value); }

// An axis-aligned box in the segment's own coordinates.
struct QzBounds {
    float min_x, max_x, min_y, max_y, min_z, max_z;
    // (min x, min y, min z), (max x, min y, min z), (max x, max y, min z),
    // (min x, max y, min z), then the same four with max z.
    float corners[8][3];
    float centre[3];
    float view_centre[3];  // written for segments by the transform
    float radius;          // the largest half-extent, not the half-diagonal
};

struct QzSegment {
    char* name;                    // owned; may be null
    int32_t index;                 // position in the object's array
    int32_t face_count;
    int32_t vertex_count;          // also the view-vertex count
    QzFace* faces;                 // owned
    QzVertex* vertices;            // owned
    QzViewVertex* view_vertices;   // owned, one per vertex
    QzSegment* child;
    QzSegment* next;               // next sibling
    QzSegment* extra;              // kept from files, followed by nothing
    QzBounds bounds;
    QzLightList lights;            // the segment's own lights
    QzMatrix world;                // written by the transform each frame
    QzMatrix parent_rotation;      // accumulated rotation handed down by the parent
    uint32_t flags;                // QZ_SEG_*
    float pivot[3];
    QzMatrix local;                // placement in the parent; translation = offset
    int32_t rotation_key_count;
    QzKeyframe* rotation_keys;     // owned
    int32_t position_key_count;
    QzKeyframe* position_keys;     // owned
    int32_t extra_key_count;
    QzKeyframe* extra_keys;        // owned; stored and written back only
};

struct QzObject {
    char* name;           // owned; may be null
    QzSegment* segments;  // owned, one allocation
    int32_t segment_count;
    QzBounds bounds;      // union of the segment boxes, offsets not applied
    int32_t highest_frame;
};

// Zero-filled records (calloc), null when memory is short.
QzObject* qz_alloc_object();
QzSegment* qz_alloc_segment();

// Attaches segment as the child of the last segment down parent's child
// chain (so repeated links form a chain, not siblings), marks it
// QZ_SEG_LINKED and returns the segment it was attached to. Null, linking
// nothing, when either argument is null, either chain loops, or the link
// would close a loop (the segment is on the parent's chain, or its own
// chain leads back into it).
QzSegment* qz_link_segment(QzSegment* parent, QzSegment* segment);
// First segment, in array order, whose name begins with `name`; segments
// without a name are skipped.
QzSegment* qz_find_segment(const QzInstance* instance, const char* name);
void qz_show_segment(QzInstance* instance, int32_t index);
void qz_show_segment_tree(QzInstance* instance, int32_t index);
void qz_hide_segment_tree(QzInstance* instance, int32_t index);
// Frees the name, faces, vertices and view vertices (and nulls them); the
// record and its key arrays stay.
void qz_free_segment_data(QzSegment* segment);

inline QzVertex* qz_vertex_at(QzVertex* vertices, int32_t index) { return vertices + index; }
inline int32_t qz_vertex_index(const QzVertex* vertices, const QzVertex* vertex) {
    return static_cast<int32_t>(vertex - vertices);
}

// A segment without vertices gets a zero box at the origin; the object box
// skips such segments and is zero when none has vertices.
void qz_compute_segment_bounds(QzSegment* segment);
void qz_compute_object_bounds(QzObject* object);
float qz_box_radius(const QzBounds* bounds);
// Fills corners, centre and radius from the six extents.
void qz_finish_bounds(QzBounds* bounds);

// Per-axis cube tests, bounds included.
int32_t qz_segments_overlap(const QzSegment* a, const QzSegment* b);
int32_t qz_instances_overlap(const QzInstance* a, const QzInstance* b);
int32_t qz_instance_overlaps_sphere(const QzInstance* instance, float x, float y, float z, float radius);
