// The demo's materials: the two translucent sprite materials and, for every
// tile number, a mip-mapped ground material with four reductions, each
// with its own texture from the tile sprite file. Also the water ripple
// and the sky's full-brightness shades.
#include <cmath>
#include <cstdio>

#include "demo/flyover.h"
#include "engine/glide/qzglide.h"

// Fills the material table for the flyover and computes the shading of water and sky.
// flyover_build_materials hands the tile blocks from the sprite file to the device as textures,
// then links five banks of materials: the full-size one at FLYOVER_MATERIAL_BASE + tile and its
// reductions 256 apart. flyover_build_wave_tables has to run before flyover_apply_water, which
// sums two entries of flyover_wave. flyover_set_sky_shades needs the device bound first, because
// the shade format depends on qz_glide_light_scale.
int32_t flyover_tile_textures[4][256];
float flyover_wave[256];

namespace {

constexpr float kMipDistances[4] = {96.0f, 120.0f, 142.0f, 192.0f};

// An index outside the material table gives null, and the callers then leave that material out.
QzMaterial* slot(int32_t index) {
    return index >= 0 && index < qz_material_count ? &qz_materials[index] : nullptr;
}

void sprite_material(int32_t index, const char* name, const char* texture, float alpha) {
    QzMaterial* m = slot(index);
    if (!m) return;
    qz_set_material_name(m, name);
    qz_set_material_method(m, T_XTRANSLUCENT_TEXTURED);
    qz_set_material_base_colour(m, 0);
    qz_set_material_colour(m, 255.0f, 255.0f, 255.0f);
    qz_set_material_texture(m, qz_find_texture(texture));
    qz_set_material_shade_table(m, uint8_t(flyover_translucency_table));
    qz_set_material_shades(m, 31);
    qz_set_material_env_map(m, 0);
    qz_set_material_mip_flag(m, 0);
    m->alpha = alpha;
}

// Leaves the mip flag alone; flyover_build_materials turns it on afterwards for the full-size
// material only.
void ground_material(int32_t index, const char* name, int32_t method, int32_t texture) {
    QzMaterial* m = slot(index);
    if (!m) return;
    qz_set_material_name(m, name);
    qz_set_material_method(m, method);
    qz_set_material_texture(m, texture);
    qz_set_material_shade_table(m, 0);
    qz_set_material_shades(m, 31);
    qz_set_material_base_colour(m, 0);
    qz_set_material_colour(m, 255.0f, 255.0f, 255.0f);
    qz_set_material_env_map(m, 0);
}

// Adds one tile texture; a block the full table does not take is freed.
int32_t add_tile_texture(int32_t number, KbxBlock* block) {
    char name[16];
    std::snprintf(name, sizeof name, "tile%i", int(number));
    const int32_t index = qz_device.add_texture(name, block);
    if (index < 0) kbx_free_block(block);
    return index;
}

}  // namespace

void flyover_build_materials() {
    if (qz_display.kind != QZ_DEVICE_3DFX) {
        qz_set_mip_mapping(1);
        qz_set_mip_mapping_accel(1);
    }
    // A view radius of 10 puts the four distances at 960, 1200, 1420 and 1920.
    for (int32_t k = 1; k <= 4; k++) qz_set_mip_distance(k, float(flyover_view_radius) * kMipDistances[k - 1]);

    if (QzMaterial* m = slot(0)) {
        qz_set_material_name(m, "NULL");
        qz_set_material_method(m, NULL_TYPE);
    }
    sprite_material(1, "sprite", "sprite.pcx", 64.0f);
    sprite_material(2, "smoke sprite", "smoke.pcx", 96.0f);

    static KbxSpriteSet tiles[FLYOVER_TILE_SPRITES];
    if (kbx_load_sprites(&qz_palette, "landtile.spr", tiles, 0, FLYOVER_TILE_SPRITES - 1) != 0)
        flyover_missing_file("landtile.spr");
    kbx_set_palette(0, 255, &qz_palette);

    if (QzMaterial* m = slot(FLYOVER_MATERIAL_BASE)) {
        qz_set_material_name(m, "NULL");
        qz_set_material_method(m, NULL_TYPE);
    }
    for (int32_t k = 1; k <= 255; k++) {
        for (int32_t level = 0; level < 4; level++) {
            // Level 2 of tile 5 is sprite 517, and its texture is named "tile516".
            const int32_t sprite = level * 256 + k;
            flyover_tile_textures[level][k] = add_tile_texture(level * 256 + k - 1, tiles[sprite]);
            // The block now belongs to the device or is already freed, so the clean-up at the end
            // must not find it.
            tiles[sprite] = nullptr;
        }
        const int32_t base = FLYOVER_MATERIAL_BASE + k;
        ground_material(base, "tile1", T_PGOURAUD_TEXTURED, flyover_tile_textures[0][k]);
        if (QzMaterial* m = slot(base)) {
            qz_set_material_mip_flag(m, 1);
            for (int32_t level = 1; level <= 4; level++) {
                // Level 1 has shift 0 because it shares the full-size texture and differs in its
                // method; level 4 has shift 3 and takes the texture from row 3.
                qz_set_material_mip_material(m, level, uint16_t(base + 256 * level));
                qz_set_material_mip_shift(m, level, uint8_t(level - 1));
            }
        }
        static const char* const kMipNames[4] = {"mip1", "mip2", "mip3", "mip4"};
        for (int32_t level = 1; level <= 4; level++)
            ground_material(base + 256 * level, kMipNames[level - 1], T_GOURAUD_TEXTURED8,
                            flyover_tile_textures[level == 1 ? 0 : level - 1][k]);
    }
    // Sprites the materials do not use (number 0, and any beyond the sets).
    kbx_free_sprites(tiles, 0, FLYOVER_TILE_SPRITES - 1);
}

// ---------------------------------------------------------------------------
// Water and sky
// ---------------------------------------------------------------------------

void flyover_build_wave_tables() {
    // 128 steps are half a period, so the table holds one full wave and an index masked with 255
    // wraps without a jump.
    for (int i = 0; i < 256; i++) flyover_wave[i] = float(6.0 * std::sin(double(i) * 3.1415 / 128.0));
}

void flyover_apply_water(int16_t tile, int16_t* height, int16_t* shade, int32_t column, int32_t row) {
    if (tile != FLYOVER_WATER_TILE) return;
    // Steps of 40 repeat after 32 columns, the steps of 20 below after 64 rows.
    const int32_t i = (FLYOVER_COLUMN_PHASE + 40 * column) & 255;
    const int32_t j = (FLYOVER_ROW_PHASE + 20 * row) & 255;
    // Entries of 6 and 0 give s = 6, thus height 2 and shade 34.
    const float s = flyover_wave[i] + flyover_wave[j];
    *height = int16_t(qz_trunc_i32(s - 4.0f));
    *shade = int16_t(qz_trunc_i32(2.0f * s + 22.0f));
}

void flyover_set_sky_shades(QzObject* object) {
    if (!object || !object->segments || object->segment_count < 1) return;
    QzSegment& s = object->segments[0];
    // The board takes the bits of a float 1.0, the other devices 32 in 16.16 fixed point.
    const int32_t shade = qz_glide_light_scale ? qz_float_bits(1.0f) : 32 << 16;
    for (int32_t f = 0; f < s.face_count && s.faces; f++)
        for (int i = 0; i < 3; i++) s.faces[f].shade[i] = shade;
}
