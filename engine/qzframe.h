// Frame support: the start of a frame, the key sorts of the polygon list,
// the span coverage buffer of front-to-back drawing and the partial update
// that copies only the changed rectangle of a page to the screen.
#pragma once

#include <cstdint>

struct KbxBlock;
struct QzMaterial;

// ---------------------------------------------------------------------------
// Per-frame counters that the start of a frame zeroes. The rasterizers and
// the 3D board back end own their meaning; they live here so that the
// engine core links without them.
// ---------------------------------------------------------------------------
extern int32_t qz_span_pixel_count;        // pixels written by the span routines
extern int32_t qz_span_span_count;         // spans drawn
extern QzMaterial* qz_glide_last_material;  // material whose board state was sent last

// Run length of the perspective spans and its shift (16 and 4 at start).
extern int32_t qz_perspective_run;
extern int32_t qz_perspective_shift;

void qz_begin_frame();
void qz_set_perspective_step(int32_t n);

// ---------------------------------------------------------------------------
// Key sorts over the polygon list: the draw order gets the record indices,
// largest key first; the radix sorts keep equal keys in submission order.
// ---------------------------------------------------------------------------
void qz_sort_keys_16(int32_t count);
void qz_sort_keys_32(int32_t count);
void qz_shell_sort_keys(const int32_t* keys, int32_t count);

// The radix sort itself, over caller arrays: passes of 8 bits (2 or 4),
// the result in order; work_b is used only with more than two passes.
void qz_radix_sort_descending(const int32_t* keys, int32_t count, int32_t passes, int32_t* order,
                              int32_t* work_a, int32_t* work_b);
// The shell sort over caller arrays (unstable, largest first).
void qz_shell_sort_descending(const int32_t* keys, int32_t count, int32_t* order);

// ---------------------------------------------------------------------------
// Span coverage: per screen line the ranges of pixels not drawn yet.
// Lines and columns count from the viewport's top left, which is (0, 0) in
// every use.
// ---------------------------------------------------------------------------
constexpr int32_t QZ_COVERAGE_LINES = 2048;
constexpr int32_t QZ_COVERAGE_RANGES = 50;

#pragma pack(push, 1)
struct QzCoverageRange {
    int16_t x1;
    int16_t x2;
    uint8_t done;  // 1 once the range is used up
};
#pragma pack(pop)
static_assert(sizeof(QzCoverageRange) == 5);

struct QzSpanCoverage {
    QzCoverageRange ranges[QZ_COVERAGE_LINES][QZ_COVERAGE_RANGES];
    int32_t range_count[QZ_COVERAGE_LINES];
    int32_t covered[QZ_COVERAGE_LINES];
};

extern QzSpanCoverage qz_span_coverage;

void qz_clear_coverage();
// Returns 0, or -1 (nothing written) when the slot or line is outside the
// buffer.
int32_t qz_add_coverage_range(int32_t slot, int32_t x1, int32_t x2, int32_t line);
void qz_reset_coverage();
void qz_fill_uncovered(int32_t colour);
// Whether the current viewport's lines fit the coverage buffer. A taller
// viewport is not drawn front to back: its list waits for the background
// and is drawn over it, farthest first, by qz_fill_uncovered.
bool qz_coverage_fits();

// ---------------------------------------------------------------------------
// Partial update. A box is empty when x2 < x1 or y2 < y1.
// ---------------------------------------------------------------------------
struct QzDirtyRect {
    int32_t x1, y1, x2, y2;
};

extern QzDirtyRect qz_dirty_this;  // grown by this frame's polygons
extern QzDirtyRect qz_dirty_last;  // what the screen shows of the last frame
extern uint8_t qz_clear_colour;    // fills the restored box without a background

void qz_restore_dirty_rect(KbxBlock* page, KbxBlock* background);
void qz_measure_dirty_rect();
void qz_show_dirty_rect(KbxBlock* page, int32_t banked, int32_t dx, int32_t dy);

// ---------------------------------------------------------------------------
// Scan-line tables: eleven arrays of n entries, the last preset to -16000.
// ---------------------------------------------------------------------------
constexpr int32_t QZ_SCANLINE_TABLES = 11;
extern int32_t* qz_scanline_tables[QZ_SCANLINE_TABLES];
extern int32_t qz_scanline_count;

// Returns 0, or -1 (QZ_OUT_OF_MEMORY) with nothing allocated.
int32_t qz_alloc_scanline_tables(int32_t n);
void qz_free_scanline_tables();
