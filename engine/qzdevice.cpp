// Engine start-up and shut-down, the display-device table and the
// video-mode list.
#include "engine/qzdevice.h"

#include <cstdio>
#include <cstdlib>

#include "engine/qzglobals.h"
#include "engine/qzlight.h"
#include "engine/qzpoly.h"
#include "engine/qzresult.h"
#include "toolkit/kexit.h"

// Holds the storage behind the renderer: the polygon list's five parallel arrays, the device
// procedure table, the video modes and the display information. Start-up goes through shut-down
// first, so the list can be sized again without leaking the old arrays. Modes are kept contiguous
// from slot 0, and counting and appending both rely on the marker behind the last one.
QzPolygonList qz_polygon_list = {};
QzDeviceProcs qz_device;
QzVideoMode qz_video_modes[QZ_VIDEO_MODE_SLOTS] = {{-1, 0, 0, 0, 0, 0, 0}};
QzDisplayInfo qz_display = {};

void qz_init_engine(int32_t n) {
    qz_shutdown_engine();
    if (n > 0) {
        QzPolygonList& l = qz_polygon_list;
        l.records = static_cast<QzPolygon*>(std::calloc((size_t)n, sizeof(QzPolygon)));
        l.keys = static_cast<int32_t*>(std::calloc((size_t)n, sizeof(int32_t)));
        l.order = static_cast<int32_t*>(std::calloc((size_t)n, sizeof(int32_t)));
        l.work_a = static_cast<int32_t*>(std::calloc((size_t)n, sizeof(int32_t)));
        l.work_b = static_cast<int32_t*>(std::calloc((size_t)n, sizeof(int32_t)));
        // Frames cannot be built without the list: as fatal as any other
        // shortage of memory at start-up.
        if (!l.records || !l.keys || !l.order || !l.work_a || !l.work_b) {
            // Some of the five allocations may have succeeded, so these are released before the
            // program ends.
            qz_shutdown_engine();
            qz_print_and_exit("QZ ERROR: Not enough memory for the polygon list.");
        }
        // Set only once all five arrays exist; with n of zero or less it stays 0 and the pointers
        // stay null.
        l.capacity = n;
    }
    qz_polygon_list.count = 0;

    qz_identity_matrix(&qz_scene_matrix);
    qz_sort_mode = QZ_SORT_FARTHEST;
    qz_front_to_back = 0;
    qz_copy_palette_on_load = 1;
    qz_first_saved_texture = 0;
    qz_set_ambient_light(0.0f);
}

void qz_shutdown_engine() {
    QzPolygonList& l = qz_polygon_list;
    std::free(l.records);
    std::free(l.keys);
    std::free(l.order);
    std::free(l.work_a);
    std::free(l.work_b);
    // Nulls the pointers, so a repeated call passes only nulls to free, which ignores them.
    l = {};
}

void qz_report_unset_procedure() {
    std::printf("QZ ERROR: You tried to call a virtual procedure that hasn't been            initialized.\n");
    std::fflush(stdout);
    kbx_exit(1);
}

void qz_add_video_mode(int32_t mode, int32_t width, int32_t height, uint8_t bits, uint8_t linear,
                       uint8_t usable, uint8_t pages) {
    const int32_t n = qz_count_video_modes();
    // With 254 modes held, the new one takes slot 254 and the marker slot 255, the last; with 255
    // held the marker would have no room.
    if (n >= QZ_VIDEO_MODE_SLOTS - 1) return;
    qz_video_modes[n] = {mode, width, height, bits, linear, usable, pages};
    qz_video_modes[n + 1] = {-1, 0, 0, 0, 0, 0, 0};
}

void qz_clear_video_modes() { qz_video_modes[0] = {-1, 0, 0, 0, 0, 0, 0}; }

int32_t qz_count_video_modes() {
    int32_t n = 0;
    while (n < QZ_VIDEO_MODE_SLOTS - 1 && qz_video_modes[n].mode != -1) ++n;
    return n;
}
