// chunklist.
//
// Every header read is printed; a chunk is decoded only when it lies inside
// its parent, and a decode reads no further than its chunk.
#include "tools/chunklist/chunklist.h"

#include <cstdio>
#include <cstring>

#include "engine/qzo.h"
#include "pc/pc.h"
#include "toolkit/kreader.h"

namespace {

// Pairs a chunk tag with the text printed for it; the names are literals, so a row owns nothing.
struct ChunklistTag {
    uint16_t tag;
    const char* name;
};

// chunklist_tag_name searches these rows from the top. A tag without a row, such as
// QZOCHUNK_SEGMENTPIVOT or QZOCHUNK_MATERIAL_COLOR, still has its header printed, with the type
// UNKNOWN, and its contents are passed over because the decoders have no case for it.
const ChunklistTag chunklist_tags[] = {
    {QZOCHUNK_VERSION, "QZOCHUNK_VERSION"},
    {QZOCHUNK_OBJECTNAME, "QZOCHUNK_OBJECTNAME"},
    {QZOCHUNK_OBJECTFLAGS, "QZOCHUNK_OBJECTFLAGS"},
    {QZOCHUNK_SIGNATURE, "QZOCHUNK_SIGNATURE"},
    {QZOCHUNK_SEGMENTS, "QZOCHUNK_SEGMENTS"},
    {QZOCHUNK_SEGMENTNAME, "QZOCHUNK_SEGMENTNAME"},
    {QZOCHUNK_SEGMENTFLAGS, "QZOCHUNK_SEGMENTFLAGS"},
    {QZOCHUNK_VERTICES, "QZOCHUNK_VERTICES"},
    {QZOCHUNK_FACES, "QZOCHUNK_FACES"},
    {QZOCHUNK_SHADETABLELIST, "QZOCHUNK_SHADETABLELIST"},
    {QZOCHUNK_TEXTURELIST, "QZOCHUNK_TEXTURELIST"},
    {QZOCHUNK_MATERIALLIST, "QZOCHUNK_MATERIALLIST"},
    {QZOCHUNK_MATERIAL_NAME, "QZOCHUNK_MATERIAL_NAME"},
    {QZOCHUNK_MATERIAL_METHOD, "QZOCHUNK_MATERIAL_METHOD"},
    {QZOCHUNK_MATERIAL_TEXNUM, "QZOCHUNK_MATERIAL_TEXNUM"},
    {QZOCHUNK_MATERIAL_BASECOLOR, "QZOCHUNK_MATERIAL_BASECOLOR"},
    {QZOCHUNK_MATERIAL_SHADES, "QZOCHUNK_MATERIAL_SHADES"},
    {QZOCHUNK_MATERIAL_TABLE, "QZOCHUNK_MATERIAL_TABLE"},
    {QZOCHUNK_MATERIAL_ENVMAP, "QZOCHUNK_MATERIAL_ENVMAP"},
    {QZOCHUNK_MATERIAL_MIPMAP, "QZOCHUNK_MATERIAL_MIPMAP"},
    {QZOCHUNK_MATERIAL_END, "QZOCHUNK_MATERIAL_END"},
};

// The reader that all the decoders share. chunklist_file sets it before the first header is read
// and returns it to null after closing it, so the functions below work only during that call.
KbxReader* R;
// Set by the first chunk that does not fit; the listing stops there.
bool chunklist_stopped;
// The name of the material last named, kept across its sub-chunks.
char chunklist_material_name[QZO_STRING_LIMIT + 1];

using ChunklistDecode = void (*)(const QzChunkHeader& h);

// The chunk's payload holds at least n bytes.
bool fits(const QzChunkHeader& h, int64_t n) { return int64_t(h.length) - QZO_CHUNK_HEADER_SIZE >= n; }

// Runs before the chunk's fit is judged, so the header of a chunk that ends the listing stands
// above the reason.
void chunklist_print_header(const QzChunkHeader& h)
{
    std::printf("\nChunk found! Tag:%4x   Length:%i\n", unsigned(h.tag), int(h.length));
    std::printf("Tag Type: %s\n", chunklist_tag_name(h.tag));
}

// A chunk that does not fit in its parent (or in the file) ends the listing
// with the reason.
void chunklist_stop(const QzChunkHeader& h, int64_t parent_end)
{
    chunklist_stopped = true;
    // The order of the tests matters. A length below the header size is wrong whatever surrounds
    // the chunk, so it comes first. After that, a parent that reaches the end of the file means
    // the bytes ran out, while a parent that ends earlier means the child claims more than its
    // parent holds.
    if (h.length < QZO_CHUNK_HEADER_SIZE)
        std::printf("Chunk at offset %i is shorter than its header (length %i)\n", int(h.start), int(h.length));
    else if (parent_end >= kbx_reader_size(R))
        std::printf("The file ends inside the chunk at offset %i (file length %i)\n", int(h.start),
                    int(kbx_reader_size(R)));
    else
        std::printf("Chunk at offset %i runs past the end of its parent (offset %i)\n", int(h.start),
                    int(parent_end));
}

// Prints every header of the list at the cursor and decodes the chunks that
// lie inside the parent.
void chunklist_list(QzChunkCursor c, ChunklistDecode decode)
{
    QzChunkHeader h;
    // A decode can list children through this same function. When a chunk down there does not fit,
    // the flag ends this list too, and so on up to the top.
    while (!chunklist_stopped) {
        int64_t parent_end = c.end;
        // The cursor keeps the place in the list, so a decode may leave the reader anywhere,
        // having read all, some or none of its payload.
        QzChunkStep step = qz_read_chunk_header(R, &c, &h);
        if (step == QZO_CHUNK_END)
            break;
        chunklist_print_header(h);
        // The decoders expect the reader on the first payload byte, hence the seek past the
        // header. If the seek fails, the chunk is left undecoded and the loop goes on.
        if (step == QZO_CHUNK_OVERRUN)
            chunklist_stop(h, parent_end);
        else if (kbx_reader_seek(R, int64_t(h.start) + QZO_CHUNK_HEADER_SIZE))
            decode(h);
    }
}

// Prints a 16-bit count and then the strings that follow it. count_text must take one %i,
// name_text an %i and a %s.
void chunklist_names(const QzChunkHeader& h, const char* count_text, const char* name_text)
{
    if (!fits(h, 2))
        return;
    int count = kbx_read_i16le(R);
    std::printf(count_text, count);
    // The count is not relied on: the loop also ends at the chunk's end or at a failed read. A
    // stored 0xFFFF reads as -1 and lists no names.
    for (int i = 0; i < count && kbx_reader_tell(R) < h.end && !kbx_reader_failed(R); i++)
        std::printf(name_text, i, qz_read_string(R, h.end));
}

// Walks fixed-size face records after a 32-bit count. The count is printed as stored, even when
// fewer records follow.
void chunklist_faces(const QzChunkHeader& h)
{
    if (!fits(h, 4))
        return;
    int32_t count = kbx_read_i32le(R);
    std::printf("Number of faces: %i\n", int(count));
    for (int32_t i = 0; i < count; i++) {
        // A record must lie whole inside the chunk; a partial one at the end is dropped.
        if (kbx_reader_tell(R) + QZO_FACE_RECORD_SIZE > h.end)
            break;
        uint8_t rec[QZO_FACE_RECORD_SIZE];
        if (kbx_reader_read(R, rec, sizeof rec) != sizeof rec)
            break;
        // The materials are words at offsets 0 and 2, the three corners 32-bit values at 4, 8 and
        // 12. Anything after offset 15 is read but not printed.
        std::printf("Front Material: %i\n", int(qzo_get_u16(rec + 0)));
        std::printf("Back Material: %i\n", int(qzo_get_u16(rec + 2)));
        for (int k = 0; k < 3; k++)
            std::printf("Vert %i: %i\n", k + 1, int(qzo_get_i32(rec + 4 + 4 * k)));
    }
}

// Handles the children of the segments chunk. They form one flat run, in which a name chunk marks
// the start of the next segment.
void chunklist_segment_chunk(const QzChunkHeader& h)
{
    switch (h.tag) {
    case QZOCHUNK_SEGMENTNAME:
        std::printf("Segment Name: %s\n", qz_read_string(R, h.end));
        break;
    case QZOCHUNK_SEGMENTFLAGS:
        if (fits(h, 4))
            std::printf("Object Flags: %i\n", int(kbx_read_i32le(R)));
        break;
    // Just the count is shown. The vertex records need no skipping here, since the list finds the
    // next chunk from the header.
    case QZOCHUNK_VERTICES:
        if (fits(h, 4))
            std::printf("Number of vertices: %i\n", int(kbx_read_i32le(R)));
        break;
    case QZOCHUNK_FACES:
        chunklist_faces(h);
        break;
    }
}

void chunklist_material_chunk(const QzChunkHeader& h)
{
    switch (h.tag) {
    case QZOCHUNK_MATERIAL_NAME:
        // Copied because the end chunk, which has no name of its own, prints it several chunks
        // later. snprintf cuts a name that is too long for the buffer.
        std::snprintf(chunklist_material_name, sizeof chunklist_material_name, "%s", qz_read_string(R, h.end));
        std::printf("Material Name: %s\n", chunklist_material_name);
        break;
    case QZOCHUNK_MATERIAL_METHOD:
        if (fits(h, 4))
            std::printf("Render Method: %i\n", int(kbx_read_i32le(R)));
        break;
    case QZOCHUNK_MATERIAL_TEXNUM:
        if (fits(h, 4))
            std::printf("Texture: %i\n", int(kbx_read_i32le(R)));
        break;
    case QZOCHUNK_MATERIAL_BASECOLOR:
        if (fits(h, 1))
            std::printf("Base Color: %i\n", int(kbx_read_u8(R)));
        break;
    case QZOCHUNK_MATERIAL_SHADES:
        if (fits(h, 4))
            std::printf("Shades: %i\n", int(kbx_read_i32le(R)));
        break;
    case QZOCHUNK_MATERIAL_TABLE:
        if (fits(h, 1))
            std::printf("Shadetable: %i\n", int(kbx_read_u8(R)));
        break;
    case QZOCHUNK_MATERIAL_ENVMAP:
        if (fits(h, 2)) {
            int map = kbx_read_u8(R);
            int axis = kbx_read_u8(R);
            std::printf("Environment Map: %i\n", map);
            std::printf("Environment Axis: %i\n", axis);
        }
        break;
    case QZOCHUNK_MATERIAL_MIPMAP:
        // 13 bytes: one flag, four 16-bit material numbers (8) and four one-byte shifts (4).
        if (fits(h, 13)) {
            std::printf("MipMap: %i\n", int(kbx_read_u8(R)));
            int16_t mip[4];
            for (int16_t& m : mip)
                m = kbx_read_i16le(R);
            for (int k = 0; k < 4; k++)
                std::printf("Mip Material %i: %i\n", k + 1, int(mip[k]));
            for (int k = 0; k < 4; k++)
                std::printf("Mip Map Shift %i: %i\n", k + 1, int(kbx_read_u8(R)));
        }
        break;
    case QZOCHUNK_MATERIAL_END:
        std::printf("End of material %s\n\n", chunklist_material_name);
        break;
    }
}

// Handles the children of the signature chunk. The segment and material lists go back into
// chunklist_list with a decoder of their own, which is how the listing descends.
void chunklist_object_chunk(const QzChunkHeader& h)
{
    switch (h.tag) {
    case QZOCHUNK_VERSION:
        // The version is stored as a float: its 32 bits are read as an integer and reinterpreted,
        // not converted.
        if (fits(h, 4))
            std::printf("Version Number: %f\n", double(qz_bits_float(kbx_read_i32le(R))));
        break;
    case QZOCHUNK_OBJECTNAME:
        std::printf("Object Name: %s\n", qz_read_string(R, h.end));
        break;
    case QZOCHUNK_OBJECTFLAGS:
        if (fits(h, 4))
            std::printf("Object Flags: %i\n", int(kbx_read_i32le(R)));
        break;
    case QZOCHUNK_SEGMENTS:
        // The children start after the 4-byte count, hence the offset 4; the material list has no
        // count and uses 0. The listing follows the chunk's length, so a wrong segment count
        // changes only the printed number.
        if (fits(h, 4)) {
            std::printf("Number of segments: %i\n", int(kbx_read_i32le(R)));
            chunklist_list(qz_chunk_children(&h, 4), chunklist_segment_chunk);
        }
        break;
    case QZOCHUNK_SHADETABLELIST:
        chunklist_names(h, "There are %i tables used by this object\n", "Table %i: %s\n");
        break;
    case QZOCHUNK_TEXTURELIST:
        chunklist_names(h, "There are %i textures used by this object\n", "Texture %i: %s\n");
        break;
    case QZOCHUNK_MATERIALLIST:
        chunklist_list(qz_chunk_children(&h, 0), chunklist_material_chunk);
        break;
    }
}

// False when the listing stopped at a chunk that does not fit.
bool chunklist_file(FILE* file)
{
    R = kbx_reader_from_file(file, 0, -1);
    if (!R)
        return false;
    chunklist_material_name[0] = 0;
    chunklist_stopped = false;
    // The whole file is the first chunk's parent: a chunk longer than the
    // file is reported, not listed past the end of its bytes.
    QzChunkCursor top{0, kbx_reader_size(R)};
    QzChunkHeader h;
    QzChunkStep step = qz_read_chunk_header(R, &top, &h);
    // With another tag than the signature at the top, the header is printed and nothing below it
    // is listed, yet the listing counts as complete.
    if (step != QZO_CHUNK_END) {
        chunklist_print_header(h);
        if (step == QZO_CHUNK_OVERRUN)
            chunklist_stop(h, top.end);
        else if (h.tag == QZOCHUNK_SIGNATURE)
            chunklist_list(qz_chunk_children(&h, 0), chunklist_object_chunk);
    } else if (kbx_reader_size(R) > 0) {
        std::printf("The file ends inside the chunk at offset 0 (file length %i)\n", int(kbx_reader_size(R)));
        chunklist_stopped = true;
    }
    kbx_close_reader(R);
    R = nullptr;
    return !chunklist_stopped;
}

}  // namespace

const char* chunklist_tag_name(uint16_t tag)
{
    for (const ChunklistTag& t : chunklist_tags)
        if (t.tag == tag)
            return t.name;
    return "UNKNOWN";
}

// Returns 1 also when the file opened but the listing stopped at a chunk that does not fit.
int chunklist_main(int argc, char** argv)
{
    std::printf("Dump QZO\n");
    std::printf("Version 2.3\n");
    if (argc < 2) {
        std::printf("\nUsage: chunklist filename.qzo\n");
        return 1;
    }
    const char* name = argv[1];
    std::printf("Attempting to Load QZO file (%s)\n", name);
    FILE* file = pc_fopen(name, "rb");
    bool listed = false;
    if (file)
        listed = chunklist_file(file);
    else
        std::printf("Could not open %s\n", name);
    std::printf("Closed QZO file (%s)\n", name);
    return listed ? 0 : 1;
}
