// Frame support: frame start, key sorts, span coverage, partial update.
#include "engine/qzframe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/qz.h"

// Zeroes the per-frame counts, sorts polygon keys into a draw order, tracks which pixels of each
// line are still undrawn, and limits screen copies to the changed rectangle. With partial update a
// frame runs restore, draw, measure, show: restoring repaints the last box and empties this
// frame's, measuring grows it from the polygon list, and showing copies the union of both. The
// sorts and the measuring share qz_polygon_list, so measuring has to come before the next
// qz_begin_frame sets its count to zero.
int32_t qz_span_pixel_count = 0;
int32_t qz_span_span_count = 0;
QzMaterial* qz_glide_last_material = nullptr;

// Run and shift describe one number, 16 = 1 << 4, and must change together, as
// qz_set_perspective_step does.
int32_t qz_perspective_run = 16;
int32_t qz_perspective_shift = 4;

QzSpanCoverage qz_span_coverage;

// Both boxes start empty. The empty form keeps x1 above any x2, so that a
// union with a real box yields that box.
QzDirtyRect qz_dirty_this = {32767, 32767, -1, -1};
QzDirtyRect qz_dirty_last = {32767, 32767, -1, -1};
uint8_t qz_clear_colour = 0;

int32_t* qz_scanline_tables[QZ_SCANLINE_TABLES] = {};
int32_t qz_scanline_count = 0;

// Only the counts of the light and polygon lists are reset; their storage stays for the new frame
// to overwrite.
void qz_begin_frame() {
    qz_span_pixel_count = 0;
    qz_span_span_count = 0;
    qz_active_lights.count = 0;
    qz_glide_last_material = nullptr;
    qz_polygon_list.count = 0;
    qz_polygons_dropped = 0;
}

// The run is 2 to the power n: n = 3 gives shift 3 and run 8.
void qz_set_perspective_step(int32_t n) {
    qz_perspective_shift = n;
    qz_perspective_run = qz_trunc_i32(std::pow(2.0, (double)n));
}

// ---------------------------------------------------------------------------
// Key sorts
// ---------------------------------------------------------------------------

void qz_radix_sort_descending(const int32_t* keys, int32_t count, int32_t passes, int32_t* order,
                              int32_t* work_a, int32_t* work_b) {
    // With nothing to sort, order is left as it was.
    if (count <= 0) return;
    int32_t start[256];
    const int32_t* in = nullptr;  // null: the records in index order
    for (int32_t pass = 0; pass < passes; pass++) {
        int32_t* out;
        // The last pass must land in order. Two passes write work_a, order; four write work_a,
        // work_b, work_a, order, so a pass does not overwrite the list it reads.
        if (pass == passes - 1)
            out = order;
        else
            out = (pass & 1) ? work_b : work_a;
        const int shift = pass * 8;
        int32_t hist[256] = {};
        // The unsigned cast sorts a negative key as a large number: with four passes -1 comes
        // before 5. With two passes only the low 16 bits count, so 65536 sorts like 0.
        for (int32_t i = 0; i < count; i++) hist[((uint32_t)keys[i] >> shift) & 255]++;
        // Descending: byte b starts after every key whose byte is greater.
        int32_t above = 0;
        // For key bytes 5, 9, 5 the 9 starts at slot 0 and the two 5s at slot 1.
        for (int b = 255; b >= 0; b--) {
            start[b] = above;
            above += hist[b];
        }
        // Reading the previous order from front to back keeps ties in place. Later passes depend
        // on this, or they would undo the work on the lower bytes.
        for (int32_t n = 0; n < count; n++) {
            int32_t rec = in ? in[n] : n;
            out[start[((uint32_t)keys[rec] >> shift) & 255]++] = rec;
        }
        in = out;
    }
}

void qz_sort_keys_16(int32_t count) {
    QzPolygonList& l = qz_polygon_list;
    // The clamp keeps the sort within the list's capacity, whatever count the caller passes.
    if (count > l.capacity) count = l.capacity;
    qz_radix_sort_descending(l.keys, count, 2, l.order, l.work_a, l.work_b);
}

void qz_sort_keys_32(int32_t count) {
    QzPolygonList& l = qz_polygon_list;
    if (count > l.capacity) count = l.capacity;
    qz_radix_sort_descending(l.keys, count, 4, l.order, l.work_a, l.work_b);
}

void qz_shell_sort_descending(const int32_t* keys, int32_t count, int32_t* order) {
    if (count <= 0) return;
    for (int32_t i = 0; i < count; i++) order[i] = i;
    // The gaps run 1, 4, 13, 40. For count 20 the climb stops at 40 and sorting uses 13, 4 and 1;
    // for count 1 the gap divides to 0 and the index already written is the result.
    int32_t h = 1;
    while (h < count) h = 3 * h + 1;
    for (h /= 3; h > 0; h /= 3) {
        for (int32_t i = h; i < count; i++) {
            int32_t v = order[i];
            int32_t j = i;
            // Keys compare as signed here, unlike in the radix sort. The <= also moves a record
            // ahead of its equals: two equal keys come out as 1, 0.
            while (j >= h && keys[order[j - h]] <= keys[v]) {
                order[j] = order[j - h];
                j -= h;
            }
            order[j] = v;
        }
    }
}

// The keys are the caller's, but the order goes to the polygon list.
void qz_shell_sort_keys(const int32_t* keys, int32_t count) {
    QzPolygonList& l = qz_polygon_list;
    if (count > l.capacity) count = l.capacity;
    qz_shell_sort_descending(keys, count, l.order);
}

// ---------------------------------------------------------------------------
// Span coverage
// ---------------------------------------------------------------------------

void qz_clear_coverage() {
    // This leaves each line with no ranges at all, so qz_fill_uncovered would draw nothing;
    // qz_reset_coverage is what opens the lines for drawing.
    for (int32_t y = 0; y < QZ_COVERAGE_LINES; y++) {
        for (int32_t s = 0; s < QZ_COVERAGE_RANGES; s++) qz_span_coverage.ranges[y][s].done = 0;
        qz_span_coverage.range_count[y] = 0;
        qz_span_coverage.covered[y] = 0;
    }
}

int32_t qz_add_coverage_range(int32_t slot, int32_t x1, int32_t x2, int32_t line) {
    if (slot < 0 || slot >= QZ_COVERAGE_RANGES || line < 0 || line >= QZ_COVERAGE_LINES) return -1;
    QzCoverageRange& r = qz_span_coverage.ranges[line][slot];
    r.x1 = (int16_t)x1;
    r.x2 = (int16_t)x2;
    r.done = 0;
    // The count rises by one per accepted call, whichever slot was written. Zero it first and fill
    // slots from 0 upward, or it will not match the slots in use.
    qz_span_coverage.range_count[line]++;
    return 0;
}

// The lines the buffer can hold of the current viewport.
static int32_t coverage_lines() {
    int32_t h = qz_trunc_i32(qz_current_viewport.height);
    if (h < 0) return 0;
    return h < QZ_COVERAGE_LINES ? h : QZ_COVERAGE_LINES;
}

// Coverage lines and columns count from the viewport's top left, taken as
// the page's (0, 0): a viewport placed elsewhere on its page is not covered
// where it lies.
void qz_reset_coverage() {
    const int32_t lines = coverage_lines();
    // Range ends are inclusive: a width of 640 gives columns 0 to 639.
    const int32_t last = qz_trunc_i32(qz_current_viewport.width - 1.0f);
    for (int32_t y = 0; y < lines; y++) {
        qz_span_coverage.range_count[y] = 0;
        qz_span_coverage.covered[y] = 0;
        qz_add_coverage_range(0, 0, last, y);
    }
}

// A height of exactly 2048 still fits.
bool qz_coverage_fits() { return !(qz_current_viewport.height > (float)QZ_COVERAGE_LINES); }

void qz_fill_uncovered(int32_t colour) {
    kbx_set_colour((uint8_t)(colour & 255));
    // Without usable coverage the whole background is painted first and the polygons go over it.
    // Front-to-back is switched off for that one draw and then put back; coordinates are capped at
    // 32767 to fit the 16-bit arguments.
    if (!qz_coverage_fits()) {
        const int32_t last = qz_trunc_i32(qz_current_viewport.width - 1.0f);
        const int32_t rows = std::min(qz_trunc_i32(qz_current_viewport.height), 32767);
        for (int32_t y = 0; y < rows; y++) kbx_draw_hline_linear(0, (int16_t)std::min(last, 32767), (int16_t)y);
        const uint8_t saved = qz_front_to_back;
        qz_front_to_back = 0;
        qz_device.draw_polygon_list();
        qz_front_to_back = saved;
        return;
    }
    const int32_t lines = coverage_lines();
    for (int32_t y = 0; y < lines; y++) {
        int32_t n = qz_span_coverage.range_count[y];
        // This keeps the reads inside the line's 50 slots even if the count has gone past them.
        if (n > QZ_COVERAGE_RANGES) n = QZ_COVERAGE_RANGES;
        for (int32_t s = 0; s < n; s++) {
            const QzCoverageRange& r = qz_span_coverage.ranges[y][s];
            if (!r.done) kbx_draw_hline_linear(r.x1, r.x2, (int16_t)y);
        }
    }
}

// ---------------------------------------------------------------------------
// Partial update
// ---------------------------------------------------------------------------

static bool rect_empty(const QzDirtyRect& r) { return r.x2 < r.x1 || r.y2 < r.y1; }

// Clamping keeps an empty box empty: 32767 to -1 is unchanged, and a box at 700 to 750 on a
// 640-wide page becomes 700 to 639.
static void clamp_rect(QzDirtyRect* r, int32_t w, int32_t h) {
    if (r->x1 < 0) r->x1 = 0;
    if (r->y1 < 0) r->y1 = 0;
    if (r->x2 > w - 1) r->x2 = w - 1;
    if (r->y2 > h - 1) r->y2 = h - 1;
}

void qz_restore_dirty_rect(KbxBlock* page, KbxBlock* background) {
    // The page's size bounds both boxes: the boxes describe the page.
    int32_t w = page ? page->width : kbx_screen.width;
    int32_t h = page ? page->height : kbx_screen.height;
    // The box starts inverted, {639, 479, 0, 0} for a 640 by 480 page, so a vertex at (100, 50)
    // sets all four sides.
    qz_dirty_this = {w - 1, h - 1, 0, 0};
    clamp_rect(&qz_dirty_last, w, h);
    // The target is set before the empty test, so later drawing goes to the page even when there
    // is nothing to restore.
    if (page) kbx_set_target(page);
    if (rect_empty(qz_dirty_last)) return;
    const QzDirtyRect& r = qz_dirty_last;
    if (background) {
        kbx_copy_rect_linear((int16_t)r.x1, (int16_t)r.y1, (int16_t)r.x2, (int16_t)r.y2, background,
                             (int16_t)r.x1, (int16_t)r.y1, page);
    } else {
        kbx_set_colour(qz_clear_colour);
        kbx_draw_bar_linear((int16_t)r.x1, (int16_t)r.y1, (int16_t)r.x2, (int16_t)r.y2);
    }
}

// This only ever grows the box, so qz_restore_dirty_rect must have emptied it earlier in the
// frame.
void qz_measure_dirty_rect() {
    const QzPolygonList& l = qz_polygon_list;
    int32_t n = l.count;
    if (n > l.capacity) n = l.capacity;
    QzDirtyRect& r = qz_dirty_this;
    for (int32_t i = 0; i < n; i++) {
        for (const QzPolygonVertex& v : l.records[i].v) {
            if (v.x < r.x1) r.x1 = v.x;
            if (v.x > r.x2) r.x2 = v.x;
            if (v.y < r.y1) r.y1 = v.y;
            if (v.y > r.y2) r.y2 = v.y;
        }
    }
}

void qz_show_dirty_rect(KbxBlock* page, int32_t banked, int32_t dx, int32_t dy) {
    // The caller's page, else the selected viewport's.
    KbxBlock* src = page ? page : qz_current_viewport.page_block1;
    if (!src) return;
    kbx_set_target(src);
    QzDirtyRect& last = qz_dirty_last;
    const QzDirtyRect& cur = qz_dirty_this;
    // The old box has to be copied too, because the image of the last frame is erased on screen
    // only by copying its restored background. Old columns 10 to 50 and new 30 to 80 give 10 to
    // 80.
    if (cur.x1 < last.x1) last.x1 = cur.x1;
    if (cur.y1 < last.y1) last.y1 = cur.y1;
    if (cur.x2 > last.x2) last.x2 = cur.x2;
    if (cur.y2 > last.y2) last.y2 = cur.y2;
    // The clamp runs while the page is still the target; the copy needs the screen as target.
    clamp_rect(&last, kbx_screen.width, kbx_screen.height);
    kbx_set_target_screen();
    if (!rect_empty(last)) {
        if (banked) {
            kbx_put_block_part((int16_t)last.x1, (int16_t)last.y1, (int16_t)last.x2, (int16_t)last.y2, src,
                               (int16_t)(last.x1 + dx), (int16_t)(last.y1 + dy));
        } else {
            kbx_copy_rect_linear((int16_t)last.x1, (int16_t)last.y1, (int16_t)last.x2, (int16_t)last.y2, src,
                                 (int16_t)(last.x1 + dx), (int16_t)(last.y1 + dy), nullptr);
        }
    }
    // Only this frame's box is carried over. Keeping the union would make the copied area grow
    // from frame to frame.
    last = cur;
}

// ---------------------------------------------------------------------------
// Scan-line tables
// ---------------------------------------------------------------------------

int32_t qz_alloc_scanline_tables(int32_t n) {
    // Freeing first means a repeated call does not leak, and any failure below leaves no tables.
    qz_free_scanline_tables();
    if (n <= 0) return QZ_OUT_OF_MEMORY;
    for (int32_t t = 0; t < QZ_SCANLINE_TABLES; t++) {
        qz_scanline_tables[t] = static_cast<int32_t*>(calloc((size_t)n, sizeof(int32_t)));
        if (!qz_scanline_tables[t]) {
            qz_free_scanline_tables();
            return QZ_OUT_OF_MEMORY;
        }
    }
    for (int32_t i = 0; i < n; i++) qz_scanline_tables[QZ_SCANLINE_TABLES - 1][i] = -16000;
    // The count is set only after all the tables exist, so a non-zero count means every pointer is
    // valid.
    qz_scanline_count = n;
    return 0;
}

void qz_free_scanline_tables() {
    for (int32_t t = 0; t < QZ_SCANLINE_TABLES; t++) {
        free(qz_scanline_tables[t]);
        // Null pointers make a second call, or one after a partial allocation, harmless.
        qz_scanline_tables[t] = nullptr;
    }
    qz_scanline_count = 0;
}
