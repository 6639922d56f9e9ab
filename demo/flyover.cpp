// The flyover program: console dialogue, start-up of the toolkit, the
// engine and the display device, the frame loop until Esc, the frame-rate
// counter on a 60 Hz timer procedure, and the shut-down.
#include "demo/flyover.h"

#include <cstdio>
#include <initializer_list>

#include "engine/glide/qzglide.h"
#include "engine/soft/qzdevices.h"
#include "pc/pc.h"

// Runs the demo from console prompt to exit. flyover_main reads the device answer, checks that the
// data files open and calls start_up, which fills the globals here that the per-frame functions
// share. Each pass of the loop then steps the flight before it draws, so a frame shows the camera
// where that step left it. A failed load or allocation that is detected ends the program through
// qz_fatal_error, which lets later code use the results without further tests.
int32_t flyover_device_request;
int32_t flyover_view_radius;
int32_t flyover_show_argument;
uint32_t flyover_sky_colour;
int32_t flyover_fog_table;
int32_t flyover_translucency_table;
Landscape* flyover_landscape;
QzObject* flyover_shrapnel_object;
QzObject* flyover_missile_object;
QzObject* flyover_sky_object;
QzObject* flyover_smoke_object;
QzObject* flyover_sprite_object;
QzInstance* flyover_sky;
QzInstance* flyover_sprite;
QzCamera* flyover_camera;
QzLightList flyover_head_lights;
QzLightList flyover_sun_lights;
QzLightList flyover_explosion_lights;
int32_t flyover_sky_on = 1;
// Volatile because the timer procedure changes it while flyover_draw_frame reads and resets it.
volatile int32_t flyover_ticks;
int32_t flyover_frame_count;
int32_t flyover_fps;
int32_t flyover_reload;

namespace {

QzViewport g_viewport;

// 1193182 / 19886: the tick procedure runs at 60.001 Hz.
constexpr int32_t kTimerCount = 19886;
// About one second of ticks, so the frames counted in a window can be shown directly as frames per
// second.
constexpr int32_t kTicksPerWindow = 60;

const char* const kHeightFile = "hf1.pcx";
const char* const kMapFile = "track1.kmp";
const char* const kShadeFile = "shading.pcx";
// The sky object's texture, named inside "sky.qzo".
const char* const kSkyTexture = "clouds.pcx";
const char* const kDataFiles[] = {kHeightFile,  kShadeFile,   kMapFile,  "landtile.spr", "sprite.pcx",
                                  "smoke.pcx",  "shrapnel.pcx", "fog.dat", "trans.tab",    "shrapnel.qzo",
                                  "missile.qzo", "sky.qzo",     kSkyTexture};

// Two 256-unit tiles per step of radius: 8192 units for radius 16 and 10240 for radius 20.
float far_distance() { return float(512 * flyover_view_radius); }

// Returns a non-null object, since flyover_missing_file does not return. The three values written
// by qz_center_object are not used.
QzObject* load_centred_object(const char* name, bool sky) {
    QzObject* o = qz_load_object(name, 0);
    if (!o) flyover_missing_file(name);
    if (sky) flyover_set_sky_shades(o);
    float x, y, z;
    qz_center_object(o, &x, &y, &z);
    return o;
}

// A null object counts as lack of memory, so callers can pass the result of
// qz_create_sprite_object without testing it first.
QzInstance* make_instance(QzObject* object, const char* name, float x, float y, float z) {
    QzInstance* instance = object ? qz_create_instance(object, name) : nullptr;
    if (!instance) qz_fatal_error("flyover: not enough memory\n");
    qz_set_instance_position(instance, x, y, z);
    qz_set_instance_scale(instance, 1.0f, 1.0f, 1.0f);
    return instance;
}

}  // namespace

void flyover_start_lights() {
    qz_init_light_list(&flyover_head_lights, FLYOVER_LIGHT_LIST_SIZE);
    qz_init_light_list(&flyover_sun_lights, 1);
    qz_init_light_list(&qz_active_lights, FLYOVER_LIGHT_LIST_SIZE);
    qz_init_light_list(&flyover_explosion_lights, FLYOVER_LIGHT_LIST_SIZE);
    // Checked before any slot is written: the loop below fills 20 explosion slots, and the head
    // and sun lists each need slot 0.
    if (flyover_head_lights.capacity < 1 || flyover_sun_lights.capacity < 1 ||
        flyover_explosion_lights.capacity < FLYOVER_EXPLOSION_LIGHTS)
        qz_fatal_error("flyover: not enough memory\n");

    QzLightList* boom = &flyover_explosion_lights;
    for (int32_t i = 0; i < FLYOVER_EXPLOSION_LIGHTS; i++) {
        qz_disable_light(boom, i);
        qz_set_light_type(boom, i, QZ_LIGHT_POINT);
        qz_set_light_range(boom, i, 1024.0f);
        qz_set_light_colour(boom, i, 1.0f, 0.5f, 0.0f);
    }
    // The count covers all 20 slots even though each light starts disabled. The head and sun lists
    // get their count of 1 in start_up.
    boom->count = FLYOVER_EXPLOSION_LIGHTS;

    QzLightList* sun = &flyover_sun_lights;
    // A starting position only; flyover_draw_frame moves both the sun and the head light to the
    // camera every frame.
    qz_set_light_position(sun, 0, 0.0f, 0.0f, 10000.0f);
    qz_set_light_type(sun, 0, QZ_LIGHT_DIRECTIONAL);
    qz_enable_light(sun, 0);
    qz_set_light_intensity(sun, 0, 1.0f);
    qz_set_light_colour(sun, 0, 0.5f, 0.5f, 0.5f);

    QzLightList* head = &flyover_head_lights;
    qz_set_light_type(head, 0, QZ_LIGHT_POINT);
    qz_enable_light(head, 0);
    qz_set_light_intensity(head, 0, 1.0f);
    qz_set_light_range(head, 0, 768.0f);
    qz_set_light_colour(head, 0, 1.0f, 1.0f, 1.0f);
}

namespace {

// Level 1's maps; a file that cannot be used ends the program naming it.
void load_level_or_end() {
    Landscape* l = flyover_landscape;
    const int32_t result = landscape_load_level(l, 1, kHeightFile, kMapFile, kShadeFile, 32);
    // The map and shade files each have two failure codes, one for loading and one for size. A
    // result that matches none of the five codes, success included, gives null.
    const char* file = result == LANDSCAPE_BAD_HEIGHTS                                  ? kHeightFile
                       : result == LANDSCAPE_BAD_MAP || result == LANDSCAPE_MAP_SIZE     ? kMapFile
                       : result == LANDSCAPE_BAD_SHADES || result == LANDSCAPE_SHADE_SIZE ? kShadeFile
                                                                                          : nullptr;
    if (!file) return;
    // Load failures end here, so the message below is built only for a size mismatch, where the
    // height map's dimensions are the reference.
    if (result != LANDSCAPE_MAP_SIZE && result != LANDSCAPE_SHADE_SIZE) flyover_missing_file(file);
    char message[160];
    std::snprintf(message, sizeof message, "flyover: %s is not the size of %s (%i x %i)\n", file, kHeightFile,
                  int(l->width), int(l->height));
    qz_fatal_error(message);
}

void start_up(int key) {
    qz_init_engine(7500);
    kbx_set_vga_mode();
    kbx_init_mouse();
    kbx_set_mouse_limits(0, 0, 319, 199);
    kbx_set_mouse_position(160, 100);
    kbx_install_keyboard();
    kbx_install_timer();
    // Ticks start to add up while the files are still loading. If that takes more than 60 ticks,
    // the first frame closes the window at once and the counter starts from zero.
    kbx_start_timer(flyover_count_tick, kTimerCount);

    const bool board = key == 'y' || key == 'Y';
    // The radius and the page argument follow the typed answer, not the device found: after 'y' on
    // a machine without the board they stay 20 and 1, while flyover_device_request changes.
    flyover_view_radius = board ? 20 : 16;
    flyover_device_request = board ? QZ_DEVICE_3DFX : QZ_DEVICE_VGA;
    flyover_show_argument = board ? 1 : 0;
    qz_front_to_back = 0;

    // Binds the device, so it must come before the first call through qz_device.
    flyover_open_display();

    if (qz_alloc_materials(FLYOVER_MATERIALS) != QZ_SUCCESS) qz_fatal_error("flyover: not enough memory\n");
    qz_device.alloc_textures(FLYOVER_TEXTURES);
    qz_alloc_shade_tables(FLYOVER_SHADE_TABLES);

    const int32_t width = qz_video_modes[0].width, height = qz_video_modes[0].height;
    if (qz_device.set_mode(width, height, 60) <= 0) {
        char message[96];
        std::snprintf(message, sizeof message, "flyover: cannot set the %i x %i display mode\n", int(width),
                      int(height));
        qz_fatal_error(message);
    }
    // The corners are inclusive, hence the minus one: a 320 x 200 mode gives 0, 0 to 319, 199.
    if (qz_open_viewport(&g_viewport, 0, 0, width - 1, height - 1, QZ_VIEWPORT_COPY) != QZ_SUCCESS)
        qz_fatal_error("flyover: not enough memory\n");
    qz_select_viewport(&g_viewport);

    qz_glide_mip_levels = 1;
    // The format applies to textures loaded after the call, so these three images get format 1 and
    // later loads get 11.
    qz_set_texture_format(1);
    for (const char* name : {"sprite.pcx", "smoke.pcx", "shrapnel.pcx"})
        if (qz_device.load_texture(name) == QZ_TEXTURE_LOAD_ERROR) flyover_missing_file(name);
    qz_set_texture_format(11);

    flyover_fog_table = qz_load_shade_table("fog.dat");
    if (flyover_fog_table < 0) flyover_missing_file("fog.dat");
    qz_fog_shade_table = flyover_fog_table;
    flyover_translucency_table = qz_load_shade_table("trans.tab");
    if (flyover_translucency_table < 0) flyover_missing_file("trans.tab");

    // The flag is on only while flyover_build_materials runs; the palette is sent to the display
    // further down, once the level has loaded.
    qz_copy_palette_on_load = 1;
    flyover_build_materials();
    // The level sits in the upper 16 bits, as does the base row of 128 set below.
    qz_fog_shade_level = 63 << 16;
    qz_copy_palette_on_load = 0;
    qz_shade_tables[flyover_fog_table].base_row = 128 << 16;

    flyover_landscape = landscape_create(flyover_view_radius, LANDSCAPE_ONE_LEVEL | LANDSCAPE_SHADE_MAPS,
                                         FLYOVER_TILE_SIZE, FLYOVER_HEIGHT_SCALE, FLYOVER_MATERIAL_BASE);
    if (!flyover_landscape) qz_fatal_error("flyover: not enough memory\n");
    // The level must be in place before flyover_place_camera_on_ground, which reads its height
    // map.
    load_level_or_end();

    kbx_set_palette(0, 255, &qz_palette);

    flyover_shrapnel_object = load_centred_object("shrapnel.qzo", false);
    flyover_create_shrapnel_pool();
    flyover_missile_object = load_centred_object("missile.qzo", false);
    flyover_create_missile_pool();
    flyover_sky_object = load_centred_object("sky.qzo", true);
    // The object reader leaves a texture it cannot load out of the table.
    if (qz_find_texture(kSkyTexture) < 0) flyover_missing_file(kSkyTexture);
    flyover_sky = make_instance(flyover_sky_object, "Sky", 0.0f, 400.0f, 0.0f);

    flyover_smoke_object = qz_create_sprite_object(2);
    flyover_create_smoke_pool();
    flyover_sprite_object = qz_create_sprite_object(1);
    flyover_sprite = make_instance(flyover_sprite_object, "Sprite 1", 0.0f, 600.0f, -2500.0f);

    // Fog and the cleared background share this colour, so distant ground fades into the
    // background instead of ending at a visible edge.
    flyover_sky_colour = qz_device.find_colour(0, 31, 63);
    qz_device.set_fog(1);
    qz_device.set_fog_colour(flyover_sky_colour);
    flyover_apply_fog_range();

    qz_gui_font = nullptr;
    qz_set_text_foreground(int32_t(qz_device.find_colour(63, 63, 63)));
    qz_set_text_background(int32_t(qz_device.find_colour(32, 32, 32)));
    qz_set_text_mode(2);

    qz_ambient_level = 0;
    qz_glide_ambient[0] = qz_glide_ambient[1] = qz_glide_ambient[2] = 0.0f;

    flyover_camera = qz_new_camera();
    if (!flyover_camera) qz_fatal_error("flyover: not enough memory\n");
    qz_set_camera_defaults(flyover_camera);
    qz_set_camera_position(flyover_camera, 0.0f, 0.0f, 0.0f);
    qz_set_camera_target(flyover_camera, 0.0f, 0.0f, 0.0f);
    qz_set_camera_flags(flyover_camera, 0);
    // Lifts the camera from the origin to 250 units above the ground there, inside the band that
    // flyover_follow_ground enforces, so the first frame needs no correction unless the camera has
    // moved.
    flyover_place_camera_on_ground();

    flyover_start_lights();

    qz_set_motion_mouse(1);
    qz_set_motion_mode(1);
    qz_set_motion_segment(nullptr, -1);
    qz_set_motion_camera(flyover_camera);
    qz_motion_speed_accel = 4.68f;
    qz_motion_top_speed = 43.0f;
    qz_motion_speed_decel = 0.61f;
    flyover_head_lights.count = 1;
    flyover_sun_lights.count = 1;

    flyover_build_wave_tables();
    qz_set_perspective_step(4);
    qz_device.select_page(1);
}

// Input and timer handlers are removed before anything is freed, instances go before the object
// they were made from, and the engine shuts down last. The display device is not closed here:
// flyover_open_display registered an exit procedure for that.
void shut_down() {
    kbx_reset_mouse();
    kbx_remove_keyboard();
    kbx_stop_timer();
    kbx_remove_timer();
    qz_free_camera(flyover_camera);
    flyover_camera = nullptr;
    qz_free_instance(flyover_sprite);
    flyover_sprite = nullptr;
    qz_free_object(flyover_sprite_object);
    flyover_sprite_object = nullptr;
    for (QzInstance*& m : flyover_missiles) {
        if (m) qz_free_instance(m);
        m = nullptr;
    }
    qz_free_object(flyover_missile_object);
    flyover_missile_object = nullptr;
    qz_close_viewport(&g_viewport);
    qz_device.free_textures();
    qz_free_shade_tables();
    qz_free_materials();
    qz_shutdown_engine();
}

}  // namespace

void flyover_missing_file(const char* name) {
    char message[160];
    std::snprintf(message, sizeof message, "flyover: cannot load %s\n", name);
    qz_fatal_error(message);
}

// Called by the timer about 60 times a second, so it does no more than count.
void flyover_count_tick() { flyover_ticks = flyover_ticks + 1; }

// Settles on a device and binds it. A request for the board where the probe finds none becomes
// automatic, tries VESA and, if that fails too, ends at VGA; a plain VGA request skips the first
// two probes.
void flyover_open_display() {
    int32_t request = flyover_device_request;
    // Each stage runs for its own device or when an earlier probe found
    // nothing, so the chain always ends at a device.
    if (request == QZ_DEVICE_3DFX || request == QZ_DEVICE_AUTO) {
        request = qz_glide_probe();
        if (request <= 0) request = QZ_DEVICE_AUTO;
    }
    if (request == QZ_DEVICE_VESA || request == QZ_DEVICE_AUTO) {
        request = qz_probe_vesa();
        if (request <= 0) request = QZ_DEVICE_AUTO;
    }
    if (request == QZ_DEVICE_VGA || request == QZ_DEVICE_AUTO) request = qz_probe_vga();
    // Stored because flyover_apply_fog_range chooses its distances by the device found.
    flyover_device_request = request;
    switch (request) {
    case QZ_DEVICE_3DFX:
        qz_bind_glide_device();
        // Registered as soon as the device is bound, so that leaving through a normal exit needs
        // no explicit close.
        kbx_add_exit_procedure(qz_glide_close);
        break;
    case QZ_DEVICE_VESA:
        qz_bind_vesa_device();
        kbx_add_exit_procedure(qz_close_vesa_device);
        break;
    default:
        // A probe result that matches neither case above is recorded as VGA, keeping the stored
        // kind in step with the bound device.
        flyover_device_request = QZ_DEVICE_VGA;
        qz_bind_vga_device();
        kbx_add_exit_procedure(qz_close_vga_device);
        break;
    }
}

// Fog scales with the view radius: 960 to 4800 units on the board with radius 20, 2048 to 4096 on
// the other devices with radius 16. It needs flyover_open_display to have run.
void flyover_apply_fog_range() {
    const float r = float(flyover_view_radius);
    if (flyover_device_request == QZ_DEVICE_3DFX)
        qz_device.set_fog_range(48.0f * r, 240.0f * r);
    else
        qz_device.set_fog_range(128.0f * r, 256.0f * r);
}

void flyover_draw_frame() {
    QzCamera* cam = flyover_camera;
    qz_begin_frame();
    // Two ways to get a background: clear to the sky colour first, or track coverage and fill the
    // gaps after the polygons are drawn.
    if (qz_front_to_back) {
        qz_reset_coverage();
    } else {
        qz_device.set_colour(flyover_sky_colour);
        qz_device.clear_screen();
    }
    // A changed far_z is followed by qz_set_current_camera each time, here and around the sky, so
    // the engine works with the new distance.
    cam->far_z = far_distance();
    qz_set_current_camera(cam);
    qz_set_light_position(&flyover_sun_lights, 0, cam->position[0], cam->position[1], cam->position[2]);
    qz_set_light_position(&flyover_head_lights, 0, cam->position[0], cam->position[1], cam->position[2]);

    qz_transform_light_list(&flyover_head_lights);
    // Fading comes before the explosion lights are transformed, so the landscape is drawn with
    // this frame's values.
    flyover_fade_missile_lights();
    qz_transform_light_list(&flyover_explosion_lights);
    flyover_update_missiles();
    landscape_update(flyover_landscape);
    landscape_draw(flyover_landscape);
    qz_transform_light_list(&flyover_sun_lights);

    if (flyover_sky_on) {
        // The sky lies beyond the normal far distance and fog, so both are widened for it and then
        // restored. Without the restore, the sprite, shrapnel and smoke would be drawn with the
        // sky's range.
        cam->far_z = 65535.0f;
        qz_set_current_camera(cam);
        qz_device.set_fog_range(1000.0f, 56000.0f);
        // The sky follows the camera, 3000 units above it, so flying never brings it closer.
        qz_set_instance_position(flyover_sky, cam->position[0], cam->position[1] + 3000.0f, cam->position[2]);
        qz_update_instance(flyover_sky);
        qz_draw_instance(flyover_sky);
        flyover_apply_fog_range();
        cam->far_z = far_distance();
        qz_set_current_camera(cam);
    }

    // Wrapping changes only the instance's offset, so it must come before the update that prepares
    // the instance for drawing.
    flyover_wrap_near_camera(flyover_sprite);
    qz_update_instance(flyover_sprite);
    qz_draw_instance(flyover_sprite);

    flyover_update_shrapnel();
    flyover_update_smoke();

    // Draws the polygons gathered so far; the text comes afterwards and therefore lies on top.
    qz_device.draw_polygon_list();
    if (qz_front_to_back) qz_fill_uncovered(int32_t(flyover_sky_colour));

    qz_print_text(10, 10, "FPS:%i", int(flyover_fps));

    // The frame that first sees 61 ticks closes the window and is not counted itself: 30 frames
    // before it display as 30.
    if (flyover_ticks <= kTicksPerWindow) {
        flyover_frame_count++;
    } else {
        flyover_fps = flyover_frame_count;
        flyover_ticks = 0;
        flyover_frame_count = 0;
    }
    qz_device.show_page(flyover_show_argument);
}

int32_t flyover_main() {
    std::printf("Quazel Terrain Demo\n");
    std::printf("Keys: A/Z   - Move forward and backward\n");
    std::printf("      Space - Fire Missiles\n");
    std::printf("Use the mouse to steer\n");
    std::printf("Use 3Dfx? (y/n)\n");
    std::fflush(stdout);
    const int key = pc_getch();

    // Every data file is opened by its bare name in the current folder;
    // one that is missing ends the program before anything starts.
    for (const char* name : kDataFiles) {
        // Done while the console is still in text mode and no keyboard or timer handler is
        // installed, so a failure leaves nothing to undo.
        FILE* f = pc_fopen(name, "rb");
        if (!f) flyover_missing_file(name);
        std::fclose(f);
    }

    start_up(key);
    // Esc is tested between frames, so the frame in progress is always completed before shut-down.
    while (!kbx_key_state[FLYOVER_KEY_ESC]) {
        flyover_step_flight();
        flyover_draw_frame();
    }
    shut_down();
    return 0;
}
