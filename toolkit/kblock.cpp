// BLK files.
#include "toolkit/kblock.h"

#include <cstdio>

#include "pc/pc.h"
#include "toolkit/kdpmi.h"
#include "toolkit/libr.h"

// Reads and writes blocks as two 16-bit sizes followed by the raw pixels. Loading opens the
// resource, hands it to the stream routine and closes it whatever the outcome. The sizes, the
// bytes left and the free memory are checked before a block is made.
KbxBlock* kbx_read_blk(KbxReader* reader)
{
    int16_t w = kbx_read_i16le(reader);
    int16_t h = kbx_read_i16le(reader);
    if (kbx_reader_failed(reader) || w < 0 || h < 0)
        return nullptr;
    size_t pixels = size_t(w) * size_t(h);
    if (kbx_reader_left(reader) < int64_t(pixels))
        return nullptr;
    // Five bytes beyond the pixels: the two 16-bit sizes and the spare byte.
    if (kbx_get_free_memory() < pixels + 5)
        return nullptr;
    KbxBlock* block = kbx_new_block(w, h);
    if (!block)
        return nullptr;
    // A short read frees the block here, so the caller gets a complete block or null.
    if (kbx_reader_read(reader, kbx_block_pixels(block), pixels) != pixels) {
        kbx_free_block(block);
        return nullptr;
    }
    return block;
}

KbxBlock* kbx_load_blk(const char* name)
{
    KbxReader* reader = kbx_open_resource(name);
    if (!reader)
        return nullptr;
    KbxBlock* block = kbx_read_blk(reader);
    kbx_close_reader(reader);
    return block;
}

int kbx_save_blk(const char* name, const KbxBlock* block)
{
    if (!block || block->width < 0 || block->height < 0)
        return 1;
    FILE* out = pc_fopen(name, "wb");
    if (!out)
        return 1;
    kbx_write_le_word(out, uint16_t(block->width));
    kbx_write_le_word(out, uint16_t(block->height));
    std::fwrite(kbx_block_pixels(block), 1, size_t(block->width) * size_t(block->height), out);
    return kbx_finish_file(out);
}
