// The texture table and the software devices' texture operations.
#include "engine/qztexture.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/qzdevice.h"
#include "engine/qzglobals.h"
#include "engine/qzobjutil.h"
#include "engine/qzresult.h"
#include "toolkit/kblock.h"
#include "toolkit/kbmp.h"
#include "toolkit/kfadecol.h"
#include "toolkit/kiff.h"
#include "toolkit/kpak.h"
#include "toolkit/kpcx.h"

// Keeps a fixed-size array of named textures and reads image files into it. Loading picks a reader
// from the file extension, may remap the image or replace the shared palette, and then passes the
// block to the current device's add routine. The functions here that fill, search and empty the
// array treat a null name as a free slot. A slot owns both its name and its pixel block. The array
// has to be allocated before a texture can be added to it.
QzTexture* qz_textures = nullptr;
int32_t qz_texture_count = 0;
char* qz_texture_path = nullptr;
int32_t qz_texture_format = 0;
KbxPalette qz_palette = {};


// Uses the lowest free slot and takes over the block on success. On either error the block still
// belongs to the caller. A null block is allowed and gives a size of 0 x 0.
int32_t qz_add_texture(const char* name, KbxBlock* block)
{
    for (int32_t i = 0; i < qz_texture_count; i++) {
        QzTexture* t = &qz_textures[i];
        if (t->name)
            continue;
        // A null name becomes an empty string, since a null would leave the slot marked free.
        char* copy = qz_copy_name(name ? name : "");
        if (!copy)
            return QZ_OUT_OF_MEMORY;
        t->name = copy;
        t->block = block;
        t->colour = 0;  // a freed slot still holds its last image's colour
        t->width = block ? block->width : 0;
        t->height = block ? block->height : 0;
        t->scale_u = 1.0f;
        t->scale_v = 1.0f;
        return i;
    }
    return QZ_TEXTURE_TABLE_FULL;
}

void qz_alloc_textures(int32_t count)
{
    // An existing table is released through the device's own routine, so that the device in use
    // decides how its textures are freed.
    if (qz_textures)
        qz_device.free_textures();
    if (count <= 0)
        return;
    // Zeroed slots have null names and so start out free. If the allocation fails, the count is 0
    // and the searches find nothing.
    qz_textures = static_cast<QzTexture*>(std::calloc(size_t(count), sizeof(QzTexture)));
    qz_texture_count = qz_textures ? count : 0;
}

void qz_free_textures()
{
    for (int32_t i = 0; i < qz_texture_count; i++) {
        QzTexture* t = &qz_textures[i];
        // Free slots are skipped, as their block pointer is already null.
        if (t->name) {
            std::free(t->name);
            kbx_free_block(t->block);
            t->name = nullptr;
            t->block = nullptr;
        }
    }
    std::free(qz_textures);
    qz_textures = nullptr;
    qz_texture_count = 0;
}

int32_t qz_find_texture(const char* name)
{
    if (!name)
        return QZ_TEXTURE_NOT_FOUND;
    // Names are compared with their case, exactly as they were registered.
    for (int32_t i = 0; i < qz_texture_count; i++)
        if (qz_textures[i].name && std::strcmp(qz_textures[i].name, name) == 0)
            return i;
    return QZ_TEXTURE_NOT_FOUND;
}

int32_t qz_delete_texture(const char* name)
{
    int32_t i = qz_find_texture(name);
    // A failed search passes its own negative code on. Success is negative too, so callers must
    // compare the code and not its sign.
    if (i < 0)
        return i;
    QzTexture* t = &qz_textures[i];
    std::free(t->name);
    kbx_free_block(t->block);
    t->name = nullptr;
    t->block = nullptr;
    return QZ_TEXTURE_DELETED;
}

// Finds the most frequent palette index in the image and stores it in the slot. Adding a texture
// resets the colour to 0, so this has to be called afterwards. A bad index or a slot without a
// block gives 0.
uint8_t qz_compute_texture_colour(int32_t index)
{
    if (index < 0 || index >= qz_texture_count || !qz_textures[index].block)
        return 0;
    QzTexture* t = &qz_textures[index];
    // 32-bit counters: a 256 x 256 image of one colour must not wrap to 0.
    uint32_t count[256] = {};
    int32_t w = t->block->width, h = t->block->height;
    const uint8_t* p = kbx_block_pixels(t->block);
    // The pixels are read as one run of width x height bytes; the product is formed in 64 bits so
    // that large sizes cannot overflow.
    if (w > 0 && h > 0)
        for (int64_t n = int64_t(w) * h; n > 0; n--)
            count[*p++]++;
    int best = 0;
    for (int c = 0; c < 256; c++)
        if (count[c] >= count[best])
            best = c;
    t->colour = uint8_t(best);
    return t->colour;
}

int32_t qz_image_file_kind(const char* file_name)
{
    if (!file_name)
        return QZ_IMAGE_UNKNOWN;
    // Only the last dot counts, so "wall.old.pcx" is read as PCX. The text compared includes the
    // dot and ignores case.
    const char* dot = std::strrchr(file_name, '.');
    if (!dot)
        return QZ_IMAGE_UNKNOWN;
    std::string ext(dot);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    static const struct {
        const char* ext;
        int32_t kind;
    } kinds[] = {{".PCX", QZ_IMAGE_PCX}, {".BLK", QZ_IMAGE_BLK}, {".PAK", QZ_IMAGE_PAK}, {".LBM", QZ_IMAGE_IFF},
                 {".IFF", QZ_IMAGE_IFF}, {".BMP", QZ_IMAGE_BMP}, {".3DF", QZ_IMAGE_3DF}};
    for (const auto& k : kinds)
        if (ext == k.ext)
            return k.kind;
    return QZ_IMAGE_UNKNOWN;
}

void qz_set_texture_path(const char* path)
{
    // The new path is put in front of file names unchanged, so it needs its own trailing
    // separator.
    std::free(qz_texture_path);
    qz_texture_path = path ? qz_copy_name(path) : nullptr;
}

void qz_set_texture_format(int32_t format) { qz_texture_format = format; }

// The caller owns the returned block and must pass a file name that is not null. The kind is set
// even when the result is null.
KbxBlock* qz_read_texture_image(const char* file_name, int32_t* kind)
{
    // Indexed by the image kind, so the order must follow the values of the kind constants.
    static const char* const details[8] = {nullptr,       "Loading PCX", nullptr,       "Loading BLK",
                                           "Loading PAK", "Loading LBM", "Loading BMP", "Loading 3DF"};
    *kind = qz_image_file_kind(file_name);
    // No fixed buffer: a long path simply fails to open.
    std::string path = std::string(qz_texture_path ? qz_texture_path : "") + file_name;
    if (*kind == QZ_IMAGE_UNKNOWN)
        return nullptr;
    // Logged before the file is opened, so the log also names files that then fail to load.
    qz_log_message(path.c_str(), details[*kind]);
    KbxPalette file_palette{};
    KbxBlock* block = nullptr;
    bool has_palette = true;
    switch (*kind) {
    case QZ_IMAGE_PCX:
        block = kbx_load_pcx(path.c_str(), &file_palette);
        break;
    case QZ_IMAGE_BLK:
        block = kbx_load_blk(path.c_str());
        // This format brings no palette, so the remap and copy below must not use the empty one.
        has_palette = false;
        break;
    case QZ_IMAGE_PAK:
        block = kbx_load_pak(path.c_str());
        has_palette = false;
        break;
    case QZ_IMAGE_IFF:
        block = kbx_load_iff(path.c_str(), &file_palette);
        break;
    case QZ_IMAGE_BMP:
    case QZ_IMAGE_3DF:  // the software devices read only BMP data here
        block = kbx_load_bmp(path.c_str(), &file_palette);
        break;
    }
    if (block && has_palette) {
        // The remap reads the shared palette, so it has to come before the copy that overwrites
        // it. An image that failed to load changes neither.
        if (qz_remap_on_load)
            kbx_remap_palette(&file_palette, block, &qz_palette);
        if (qz_copy_palette_on_load)
            qz_palette = file_palette;
    }
    return block;
}

int32_t qz_load_texture(const char* file_name)
{
    if (!file_name)
        return QZ_TEXTURE_LOAD_ERROR;
    // Checked before reading, so a repeated load cannot change the shared palette. The key is the
    // name without the texture path.
    if (qz_find_texture(file_name) >= 0)
        return QZ_TEXTURE_ALREADY_LOADED;
    int32_t kind;
    KbxBlock* block = qz_read_texture_image(file_name, &kind);
    if (!block)
        return QZ_TEXTURE_LOAD_ERROR;
    // Goes through the device, which may keep textures in its own way; a negative result means
    // that the block was not taken.
    int32_t index = qz_device.add_texture(file_name, block);
    if (index < 0)
        kbx_free_block(block);  // not taken: the image is not kept
    return index;
}
