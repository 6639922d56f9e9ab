// The landscape record, its grid meshes, map loading and the wrapped map
// reads, the per-frame update with the level fills, the height query, and
// the projection and drawing of the meshes.
#include "demo/landscape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "demo/flyover.h"

namespace {

// Corner offsets (column, row) of the two faces of a cell, by winding.
constexpr int kCorners[2][2][3][2] = {
    {{{0, 1}, {1, 1}, {0, 0}}, {{1, 1}, {1, 0}, {0, 0}}},
    {{{0, 1}, {0, 0}, {1, 1}}, {{1, 1}, {0, 0}, {1, 0}}},
};

// The largest radius whose mesh counts fit comfortably in 32 bits.
constexpr int32_t kMaxRadius = 1024;

// The C++ remainder takes the sign of the dividend, so a negative one is lifted by one size: -1
// with size 8 gives -1, then 7. An empty map gives 0 instead of a division by zero.
int32_t wrap_index(int32_t value, int32_t size) {
    if (size <= 0) return 0;
    int32_t r = value % size;
    return r < 0 ? r + size : r;
}

// Must agree with the windings landscape_create passes to make_level: fill uses this to find which
// vertex each face corner came from.
int32_t level_winding(int32_t level) { return level == 2 ? LANDSCAPE_WINDING_2 : LANDSCAPE_WINDING_1; }

// The instance goes before the mesh it was created from. Clearing both pointers makes a second
// call harmless, and a level that was never made is skipped because its pointers are still null.
void free_level(Landscape* l, int32_t i) {
    if (l->instances[i]) qz_free_instance(l->instances[i]);
    if (l->objects[i]) qz_free_object(l->objects[i]);
    l->instances[i] = nullptr;
    l->objects[i] = nullptr;
}

// Stores the pair in the record only once both parts exist, so a failure leaves the level's slots
// as they were and landscape_create can clean up with free_level.
bool make_level(Landscape* l, int32_t i, int32_t winding, const char* name) {
    QzObject* mesh = landscape_build_grid_object(l, l->radius, winding);
    if (!mesh) return false;
    qz_change_face_flags(mesh, QZ_FACE_FRONT, 0);
    QzInstance* instance = qz_create_instance(mesh, name);
    if (!instance) {
        qz_free_object(mesh);
        return false;
    }
    qz_set_instance_scale(instance, 1.0f, 1.0f, 1.0f);
    l->objects[i] = mesh;
    l->instances[i] = instance;
    return true;
}

// An image by its kind, logged as the texture loaders log theirs; the
// palette is read into scratch and dropped.
KbxBlock* load_map_image(const char* name) {
    // Must be present for the three kinds whose loaders also hand back a palette; it dies with
    // this call. An unknown kind gives null, which landscape_load_level reports just like an
    // unreadable image.
    KbxPalette scratch;
    switch (qz_image_file_kind(name)) {
    case QZ_IMAGE_PCX: qz_log_message(name, "Loading PCX"); return kbx_load_pcx(name, &scratch);
    case QZ_IMAGE_BLK: qz_log_message(name, "Loading BLK"); return kbx_load_blk(name);
    case QZ_IMAGE_PAK: qz_log_message(name, "Loading PAK"); return kbx_load_pak(name);
    case QZ_IMAGE_IFF: qz_log_message(name, "Loading LBM"); return kbx_load_iff(name, &scratch);
    case QZ_IMAGE_BMP: qz_log_message(name, "Loading BMP"); return kbx_load_bmp(name, &scratch);
    default: return nullptr;
    }
}

// Doubles as the null check, so callers can test a block that was never loaded without a separate
// guard.
bool block_fits(const KbxBlock* b, int32_t w, int32_t h) {
    return b && b->width == w && b->height == h;
}

// The texture size a tile material names; false when it names none.
bool material_texture_size(int32_t material, int32_t* w, int32_t* h) {
    // The material number is checked before it indexes the table, and the texture number it yields
    // is checked in the same way before use.
    if (material < 0 || material >= qz_material_count) return false;
    const int32_t t = qz_materials[material].texture;
    if (t < 0 || t >= qz_texture_count || !qz_textures[t].name) return false;
    *w = qz_textures[t].width;
    *h = qz_textures[t].height;
    // The outputs are already written when an empty texture makes this false, so the caller must
    // go by the result and not by the sizes.
    return *w > 0 && *h > 0;
}

// Parks a shade's raw 32 bits in the view vertex's x between the two passes of fill: the vertex
// pass stores it and the face pass copies it out. The bits are copied rather than converted,
// because they may be a 16.16 number or the pattern of a float.
void store_shade(QzViewVertex* vv, int32_t bits) { std::memcpy(&vv->x, &bits, sizeof bits); }
int32_t load_shade(const QzViewVertex* vv) {
    int32_t bits;
    std::memcpy(&bits, &vv->x, sizeof bits);
    return bits;
}

// One fill of a level's mesh around cell (cell_x, cell_z); board selects
// the float forms of the texture coordinates and shades.
void fill(Landscape* l, int32_t level, int32_t cell_x, int32_t cell_z, bool board) {
    if (level < 1 || level > LANDSCAPE_LEVELS) return;
    const int32_t li = level - 1;
    QzObject* mesh = l->objects[li];
    const KbxBlock* heights = l->height_maps[li];
    if (!mesh || !mesh->segments || mesh->segment_count < 1 || l->width <= 0 || l->height <= 0) return;
    // Without a height image of the landscape's size the mesh keeps its previous contents; missing
    // tiles or shades merely count as 0 further down.
    if (!block_fits(heights, l->width, l->height)) return;
    QzSegment* seg = &mesh->segments[0];
    const int32_t n = l->radius;
    const int32_t side = 2 * n + 1;
    // The mesh must have been built for this radius, since the loops below index by it unchecked.
    // Radius 2 needs 5 x 5 = 25 vertices and 2 x 4 x 4 = 32 faces.
    if (seg->vertex_count != side * side || seg->face_count != 2 * (2 * n) * (2 * n)) return;
    const int16_t* tiles = l->tile_maps[li];
    const KbxBlock* shades = (l->flags & LANDSCAPE_SHADE_MAPS) ? l->shade_maps[li] : nullptr;
    if (!block_fits(shades, l->width, l->height)) shades = nullptr;
    // Kept apart from the shades pointer: with the flag set but no usable image, shades of 0 are
    // still written, so the faces do not keep those of an earlier fill.
    const bool shade_maps = (l->flags & LANDSCAPE_SHADE_MAPS) != 0;

    // The mesh is centred on the cell, so it starts n cells before it. With cell_x 1, n 3 and
    // width 8 the start is -2, wrapped to 6, and the columns run 6, 7, 0, 1 and so on.
    const int32_t start_col = wrap_index(cell_x - n, l->width);
    const int32_t start_row = wrap_index(cell_z - n, l->height);
    const uint8_t* hp = kbx_block_pixels(heights);
    const uint8_t* sp = shades ? kbx_block_pixels(shades) : nullptr;

    int32_t row = start_row;
    for (int32_t r = 0; r < side; r++) {
        int32_t col = start_col;
        const int32_t base = row * l->width;
        for (int32_t c = 0; c < side; c++) {
            const int32_t cell = base + col;
            // A missing tile map counts as tile 0 everywhere, and numbers outside 0..255 are
            // folded to 0 here, before the tile is used for water or material.
            const int16_t tile = tiles ? landscape_tile_number(tiles[cell]) : 0;
            int16_t height = hp[cell];
            int16_t shade = sp ? sp[cell] : 0;
            // Takes height and shade by address, so it has to run before either is stored in the
            // mesh. It gets the wrapped map position, not the position within the mesh.
            flyover_apply_water(tile, &height, &shade, col, row);
            QzVertex& v = seg->vertices[r * side + c];
            // The board form is the float shade times shade_factor, kept as its bits; the software
            // form is 16.16, so shade 20 becomes 1310720. The shift goes through unsigned so that
            // a negative shade is well defined.
            if (shade_maps) {
                if (board)
                    store_shade(v.view, qz_float_bits(float(shade) * l->shade_factor));
                else
                    store_shade(v.view, int32_t(uint32_t(int32_t(shade)) << 16));
            }
            // The normal's slots carry map data here: [0] is the unscaled height that
            // project_levels reads back, [1] the tile number that the face pass below turns into a
            // material.
            v.normal[0] = height;
            v.normal[1] = tile;
            v.y = float(int32_t(height) * l->height_scale);
            // Wrapping at each step lets a map narrower than the mesh repeat several times across
            // it.
            if (++col == l->width) col = 0;
        }
        if (++row == l->height) row = 0;
    }

    // The table counts windings from 0, the constants from 1.
    const int32_t w = level_winding(level) - 1;
    const int32_t cells = 2 * n;
    // A second pass, because a face needs the shades of corners in the next row and column, which
    // the vertex pass must have stored first.
    for (int32_t r = 0; r < cells; r++) {
        for (int32_t c = 0; c < cells; c++) {
            QzFace* faces = &seg->faces[2 * (r * cells + c)];
            // The corner with the lowest row and column names the tile for the whole cell, so both
            // of its faces share one material.
            const QzVertex& origin = seg->vertices[r * side + c];
            int32_t material = l->material_base + origin.normal[1];
            // A tile number outside the material table draws as tile 0.
            if (material < 0 || material >= qz_material_count) material = l->material_base;
            int32_t u_low, u_high, v_low, v_high;
            // The face holds its coordinates as integers, so the board's 0 and 255 are stored as
            // float bit patterns. They do not depend on the texture's size, unlike the software
            // ones.
            if (board) {
                u_low = v_low = qz_float_bits(0.0f);
                u_high = v_high = qz_float_bits(255.0f);
            } else {
                int32_t tw, th;
                if (material_texture_size(material, &tw, &th)) {
                    u_low = v_low = LANDSCAPE_UV_LOW;
                    // For a texture 64 wide this is 63 x 65536 - 32767 = 4096001, one unit above
                    // 62.5 texels.
                    u_high = int32_t(uint32_t(tw - 1) << 16) - LANDSCAPE_UV_HIGH_INSET;
                    v_high = int32_t(uint32_t(th - 1) << 16) - LANDSCAPE_UV_HIGH_INSET;
                } else {
                    // No texture to size the coordinates by: texel 0 only.
                    u_low = v_low = u_high = v_high = 0;
                }
            }
            for (int k = 0; k < 2; k++) {
                QzFace& f = faces[k];
                f.front_material = uint16_t(material);
                for (int i = 0; i < 3; i++) {
                    // The column offset chooses u and the row offset chooses v, so the texture
                    // lies the same way on the cell in either winding, although the corners come
                    // in another order.
                    const int a = kCorners[w][k][i][0], b = kCorners[w][k][i][1];
                    f.u[i] = a ? u_high : u_low;
                    f.v[i] = b ? v_high : v_low;
                    if (shade_maps) f.shade[i] = load_shade(seg->vertices[(r + b) * side + c + a].view);
                }
            }
        }
    }
}

// The pass shared by one, two and three levels: the grid points and steps
// come from the first level's transform, every level makes its own view
// vertices from its own heights.
void project_levels(Landscape* l, QzInstance* instance, QzSegment* const* segs, int32_t count,
                    const QzMatrix* placement, const QzMatrix* view_scene) {
    const int32_t n = l->radius;
    const int32_t side = 2 * n + 1;
    const int32_t faces_per_row = 4 * n;
    // Every level is checked before anything is projected or drawn, so one missing or mismatched
    // mesh leaves the whole landscape undrawn instead of part of it.
    for (int32_t i = 0; i < count; i++)
        if (!segs[i] || segs[i]->vertex_count != side * side || segs[i]->face_count != 2 * (2 * n) * (2 * n) ||
            !segs[i]->vertices || !segs[i]->view_vertices || !segs[i]->faces)
            return;

    QzSegment* seg = segs[0];
    QzMatrix segment_matrix, translation, world, full;
    const QzInstanceSegment* own = instance && instance->segments ? &instance->segments[0] : nullptr;
    if (own) {
        // The rotation is the right-hand operand, so it acts on the points first and the offset
        // moves the turned result.
        qz_translation_matrix(&translation, own->offset[0], own->offset[1], own->offset[2]);
        qz_multiply_matrix(&translation, &own->rotation, &segment_matrix);
    } else {
        qz_identity_matrix(&segment_matrix);
    }
    qz_multiply_matrix(placement, &segment_matrix, &world);
    // The first level's segment alone receives the world matrix and the visible flag; the other
    // levels lend just their vertices and faces.
    seg->world = world;
    seg->flags |= QZ_SEG_VISIBLE;
    qz_multiply_matrix(view_scene, &world, &full);
    const float* m = full.m;

    const float T = float(l->tile_size);
    const float hs = float(l->height_scale);
    // Because the transform is linear, one cell along x, one height unit and one cell along z are
    // constant steps in view space. Each grid point is then reached by additions instead of a full
    // matrix product.
    const float col_step[3] = {T * m[0], T * m[1], T * m[2]};
    const float height_step[3] = {hs * m[4], hs * m[5], hs * m[6]};
    const float row_step[3] = {T * m[8], T * m[9], T * m[10]};
    // The grid offsets are minus the camera cell's world position, so negating them gives that
    // position: an offset of -192 puts the mesh centre at 192. This needs landscape_update to have
    // run for the current camera.
    const float origin_point[3] = {-l->grid_offset_x, 0.0f, -l->grid_offset_z};
    QzViewVertex origin{};
    landscape_transform_point(origin_point, &origin, &full);
    const float origin_v[3] = {origin.view_x, origin.view_y, origin.z};
    float row_start[3];
    // Goes back n columns and n rows from the centre to the mesh's first vertex, matching the
    // order in which fill and the grid builder number the vertices.
    for (int k = 0; k < 3; k++) row_start[k] = origin_v[k] - float(n) * (col_step[k] + row_step[k]);

    const QzProjectFrame f = qz_project_frame();
    for (int32_t r = 0; r < side; r++) {
        float p[3] = {row_start[0], row_start[1], row_start[2]};
        for (int32_t c = 0; c < side; c++) {
            const int32_t idx = r * side + c;
            for (int32_t i = 0; i < count; i++) {
                // Uses the raw height from normal[0], not v.y, since height_step already contains
                // height_scale; v.y would apply the scale twice.
                const float h = float(segs[i]->vertices[idx].normal[0]);
                QzViewVertex* vv = &segs[i]->view_vertices[idx];
                vv->view_x = p[0] + h * height_step[0];
                vv->view_y = p[1] + h * height_step[1];
                vv->z = p[2] + h * height_step[2];
                // Comes after all three view coordinates are set, as it completes the vertex from
                // them using the frame fetched once above.
                qz_finish_view_vertex(vv, f);
            }
            for (int k = 0; k < 3; k++) p[k] += col_step[k];
        }
        for (int k = 0; k < 3; k++) row_start[k] += row_step[k];
        // A strip of cells joins two vertex rows, so strip r - 1 can be drawn only once row r is
        // projected. For radius 2 the strips hold 8 faces each. The levels take turns strip by
        // strip, not mesh by mesh.
        if (r > 0)
            for (int32_t i = 0; i < count; i++)
                qz_device.draw_faces(&segs[i]->faces[(r - 1) * faces_per_row], segs[i]->vertices,
                                     segs[i]->view_vertices, faces_per_row);
    }
}

// Null stands for an absent level; project_levels then refuses the whole draw.
QzSegment* first_segment(QzObject* o) { return o && o->segments && o->segment_count > 0 ? &o->segments[0] : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Record, meshes and maps
// ---------------------------------------------------------------------------

Landscape* landscape_create(int32_t radius, uint32_t flags, int32_t tile_size, int32_t height_scale,
                            int32_t material_base) {
    // At the largest radius the mesh has 2049 x 2049 = 4198401 vertices and 8388608 faces. A tile
    // size of 0 would later be a divisor in landscape_update and landscape_height_at.
    if (radius < 1 || radius > kMaxRadius || tile_size <= 0) return nullptr;
    // Zeroed memory matters: the null pointers tell free_level and landscape_load_level that
    // nothing is there yet, and a width and height of 0 keep update and fill idle until heights
    // are loaded.
    Landscape* l = static_cast<Landscape*>(std::calloc(1, sizeof(Landscape)));
    if (!l) return nullptr;
    l->radius = radius;
    l->flags = flags;
    l->tile_size = tile_size;
    l->height_scale = height_scale;
    l->material_base = material_base;
    l->last_cell_x = l->last_cell_z = LANDSCAPE_NOT_FILLED;
    bool ok = make_level(l, 0, LANDSCAPE_WINDING_1, "Level1");
    // Level 2 belongs to both multi-level flags, so the three-level flag need not be combined with
    // the two-level one.
    if (ok && (flags & (LANDSCAPE_TWO_LEVELS | LANDSCAPE_THREE_LEVELS)))
        ok = make_level(l, 1, LANDSCAPE_WINDING_2, "Level2");
    if (ok && (flags & LANDSCAPE_THREE_LEVELS)) ok = make_level(l, 2, LANDSCAPE_WINDING_1, "Level3");
    if (!ok) {
        // Runs over all three slots whichever step failed, as the unmade ones hold null.
        for (int32_t i = 0; i < LANDSCAPE_LEVELS; i++) free_level(l, i);
        std::free(l);
        return nullptr;
    }
    return l;
}

QzObject* landscape_build_grid_object(Landscape* landscape, int32_t radius, int32_t winding) {
    if (!landscape || radius < 1 || radius > kMaxRadius) return nullptr;
    const int32_t side = 2 * radius + 1;
    const int32_t cells = 2 * radius;
    const size_t vertex_count = size_t(side) * size_t(side);
    const size_t face_count = 2 * size_t(cells) * size_t(cells);
    QzObject* o = qz_alloc_object();
    if (!o) return nullptr;
    QzSegment* s = static_cast<QzSegment*>(std::calloc(1, sizeof(QzSegment)));
    QzVertex* v = static_cast<QzVertex*>(std::calloc(vertex_count, sizeof(QzVertex)));
    QzViewVertex* vv = static_cast<QzViewVertex*>(std::calloc(vertex_count, sizeof(QzViewVertex)));
    QzFace* f = static_cast<QzFace*>(std::calloc(face_count, sizeof(QzFace)));
    // Nothing is attached to the object yet, so the arrays must be freed here one by one; those
    // that failed are null, which free accepts.
    if (!s || !v || !vv || !f) {
        std::free(s), std::free(v), std::free(vv), std::free(f);
        qz_free_object(o);
        return nullptr;
    }
    // From here the arrays belong to the object. Their addresses must stay fixed, because vertices
    // and faces below point straight into them.
    o->segments = s;
    o->segment_count = 1;
    s->vertices = v;
    s->view_vertices = vv;
    s->vertex_count = side * side;
    s->faces = f;
    s->face_count = int32_t(face_count);
    s->flags = QZ_SEG_NEVER_CULL;
    qz_identity_matrix(&s->local);
    qz_identity_matrix(&s->world);
    qz_identity_matrix(&s->parent_rotation);

    const float T = float(landscape->tile_size);
    // Rows and columns are centred on 0, so the index adds the radius: for radius 2 and tile size
    // 64, x and z run from -128 to 128, and vertex 12 is the centre.
    for (int32_t r = -radius; r <= radius; r++)
        for (int32_t c = -radius; c <= radius; c++) {
            QzVertex& p = v[(r + radius) * side + (c + radius)];
            p.x = float(c) * T;
            p.y = 0.0f;
            p.z = float(r) * T;
            // Pairs the vertex with the view vertex of the same index; fill stores its shades
            // through this pointer and project_levels relies on the same numbering.
            p.view = &vv[(r + radius) * side + (c + radius)];
        }
    // A value other than the second winding counts as the first.
    const int w = (winding == LANDSCAPE_WINDING_2) ? 1 : 0;
    for (int32_t r = 0; r < cells; r++)
        for (int32_t c = 0; c < cells; c++)
            for (int k = 0; k < 2; k++) {
                // The face order, two per cell and row by row, is the one fill and project_levels
                // compute again on their own; all three must change together.
                QzFace& face = f[2 * (r * cells + c) + k];
                for (int i = 0; i < 3; i++)
                    face.corners[i] = &v[(r + kCorners[w][k][i][1]) * side + c + kCorners[w][k][i][0]];
                face.front_material = uint16_t(landscape->material_base);
                face.back_material = uint16_t(landscape->material_base);
            }
    // Needs the vertex positions set above, which are still flat at height 0.
    qz_compute_segment_bounds(s);
    qz_compute_object_bounds(o);
    return o;
}

int32_t landscape_load_level(Landscape* landscape, int32_t level, const char* height_file, const char* map_file,
                             const char* shade_file, int32_t shade_divisor) {
    // A bad landscape or level shares the result of a bad height file, as nothing can be loaded in
    // either case. Past this point the shade divisor takes effect at once for every level, even if
    // a map then fails.
    if (!landscape || level < 1 || level > LANDSCAPE_LEVELS) return LANDSCAPE_BAD_HEIGHTS;
    Landscape* l = landscape;
    const int32_t li = level - 1;
    // A divisor of 0 would make the board's shades infinite: take it as 1.
    l->shade_factor = 1.0f / float(shade_divisor != 0 ? shade_divisor : 1);

    if (height_file) {
        KbxBlock* heights = load_map_image(height_file);
        // Ends the load before the tile and shade maps, which are judged against the height
        // image's size. The level's earlier maps stay in place.
        if (!heights || heights->width <= 0 || heights->height <= 0) {
            kbx_free_block(heights);
            return LANDSCAPE_BAD_HEIGHTS;
        }
        // Every level of one landscape shares one map size.
        bool other = false;
        // The level being loaded is left out of the test, so a landscape with a single loaded
        // level may be given heights of a new size.
        for (int32_t i = 0; i < LANDSCAPE_LEVELS; i++)
            if (i != li && l->height_maps[i]) other = true;
        if (other && (heights->width != l->width || heights->height != l->height)) {
            kbx_free_block(heights);
            return LANDSCAPE_BAD_HEIGHTS;
        }
        // The old image goes only after the new one has passed its checks.
        kbx_free_block(l->height_maps[li]);
        l->height_maps[li] = heights;
        l->width = heights->width;
        l->height = heights->height;
        l->world_width = float(l->width * l->tile_size);
        l->world_height = float(l->height * l->tile_size);
    }
    // Stays 0 until some height image has been loaded; then no blank tiles or shades are made
    // below.
    const size_t cells = size_t(l->width > 0 ? l->width : 0) * size_t(l->height > 0 ? l->height : 0);

    int32_t result = LANDSCAPE_LOADED;
    int16_t* tiles = nullptr;
    if (map_file) {
        // Read here rather than through the toolkit's fatal loader, so that
        // a damaged map is reported with its name by the caller.
        int16_t types[KBX_MAP_TILE_TYPES];
        KbxMapObject objects[64];
        if (KbxReader* reader = kbx_open_resource(map_file, false)) {
            tiles = kbx_read_map(reader, 0, types, objects, 64, nullptr, nullptr);
            kbx_close_reader(reader);
        }
        if (!tiles) {
            // The reader was given slot 0, so the map's dimensions are taken from that shared
            // table entry right after the read, before another load can replace them.
            result = LANDSCAPE_BAD_MAP;
        } else if (kbx_tile_maps[0].map_width != l->width || kbx_tile_maps[0].map_height != l->height) {
            // A map of another size than the heights is not used.
            result = LANDSCAPE_MAP_SIZE;
            // The shared slot is cleared first, so that it does not keep the address of tiles
            // about to be freed.
            kbx_tile_maps[0].tiles = nullptr;
            kbx_free_map_tiles(tiles);
            tiles = nullptr;
        }
    } else if (cells > 0) {
        // With no map named, the level gets a sheet of tile 0, which landscape_height_at treats as
        // no ground.
        tiles = static_cast<int16_t*>(std::calloc(cells, sizeof(int16_t)));
    }
    // A named map that failed still replaces the old one, leaving null, which fill reads as tile
    // 0. The old tiles are kept only when no map is named and no heights exist.
    if (map_file || cells > 0) {
        int16_t* old = l->tile_maps[li];
        if (old && old != tiles) {
            if (kbx_tile_maps[0].tiles == old) kbx_tile_maps[0].tiles = nullptr;
            kbx_free_map_tiles(old);
        }
        l->tile_maps[li] = tiles;
    }

    KbxBlock* shades = nullptr;
    if (shade_file) {
        shades = load_map_image(shade_file);
        // A missing image and one of the wrong size give different results, but both are dropped
        // the same way.
        const int32_t problem = !shades ? LANDSCAPE_BAD_SHADES
                                : !block_fits(shades, l->width, l->height) ? LANDSCAPE_SHADE_SIZE
                                                                           : LANDSCAPE_LOADED;
        if (problem != LANDSCAPE_LOADED) {
            kbx_free_block(shades);
            shades = nullptr;
            // Keeps the first problem: a bad tile map is not hidden by a bad shade image after it.
            if (result == LANDSCAPE_LOADED) result = problem;
        }
    }
    // Supplies a sheet of the right size when shading is on, so that landscape_make_slope_shades
    // and landscape_make_shadow_shades have somewhere to write on level 1.
    if (!shades && (l->flags & LANDSCAPE_SHADE_MAPS) && cells > 0) shades = kbx_new_block(int16_t(l->width), int16_t(l->height));
    // With no shade name and shading off, an existing shade map is left alone. Otherwise it is
    // replaced, by null if the named image failed and shading is off.
    if (shades || shade_file || (l->flags & LANDSCAPE_SHADE_MAPS)) {
        if (l->shade_maps[li] != shades) kbx_free_block(l->shade_maps[li]);
        l->shade_maps[li] = shades;
    }
    return result;
}

// The landscape must not be null here, unlike in the map reads below; an empty one gives 0.
int32_t landscape_wrap_column(const Landscape* landscape, int32_t column) { return wrap_index(column, landscape->width); }
int32_t landscape_wrap_row(const Landscape* landscape, int32_t row) { return wrap_index(row, landscape->height); }

uint8_t landscape_read_height_cell(const Landscape* landscape, int32_t column, int32_t row,
                                   const KbxBlock* height_map) {
    // The size test is what keeps the index below inside the image, whichever level's image is
    // passed in.
    if (!landscape || !block_fits(height_map, landscape->width, landscape->height)) return 0;
    const int32_t c = wrap_index(column, landscape->width);
    const int32_t r = wrap_index(row, landscape->height);
    // Cells lie row by row: on an 8 x 8 map, column 9 and row -1 wrap to 1 and 7, which is cell 1
    // + 7 x 8 = 57.
    return kbx_block_pixels(height_map)[c + r * landscape->width];
}

// A bare pointer carries no size, so the tile map must hold width x height entries of this
// landscape.
int16_t landscape_read_tile_cell(const Landscape* landscape, int32_t column, int32_t row, const int16_t* tile_map) {
    if (!landscape || !tile_map || landscape->width <= 0 || landscape->height <= 0) return 0;
    const int32_t c = wrap_index(column, landscape->width);
    const int32_t r = wrap_index(row, landscape->height);
    return landscape_tile_number(tile_map[c + r * landscape->width]);
}

// Shades level 1 from its own heights: a cell whose neighbour in the previous row is higher gets
// 0, any other gets one more than the cell before it, up to 31. From a start of 5, two open cells
// get 6 and 7, an overlooked one 0 and the next open one 1.
void landscape_make_slope_shades(Landscape* landscape, int32_t start) {
    Landscape* l = landscape;
    if (!l || !block_fits(l->height_maps[0], l->width, l->height) || !block_fits(l->shade_maps[0], l->width, l->height))
        return;
    const uint8_t* h = kbx_block_pixels(l->height_maps[0]);
    uint8_t* s = kbx_block_pixels(l->shade_maps[0]);
    // Set once and not per row, so the count runs on from the end of one row into the next.
    int32_t value = start;
    for (int32_t r = 0; r < l->height; r++) {
        // Row 0 is compared with the last row, as the terrain wraps.
        const int32_t prev = r == 0 ? l->height - 1 : r - 1;
        for (int32_t c = 0; c < l->width; c++) {
            if (h[c + prev * l->width] > h[c + r * l->width]) {
                value = 0;
            } else if (value < 31) {
                value++;
            }
            s[c + r * l->width] = uint8_t(value);
        }
    }
}

// Sends a falling ray down the column from every cell of level 1 and marks where it enters and
// leaves the ground. Rays overwrite each other's marks, so the loop order affects the result. The
// cost is 510 steps per cell, over 33 million for a 256 x 256 map.
void landscape_make_shadow_shades(Landscape* landscape) {
    Landscape* l = landscape;
    if (!l || !block_fits(l->height_maps[0], l->width, l->height) || !block_fits(l->shade_maps[0], l->width, l->height))
        return;
    const int32_t W = l->width, H = l->height;
    const uint8_t* h = kbx_block_pixels(l->height_maps[0]);
    uint8_t* s = kbx_block_pixels(l->shade_maps[0]);
    // The value of cells no ray marks; the marks below are 36 or lie between 12 and 31.
    std::memset(s, 32, size_t(W) * size_t(H));
    constexpr int32_t kRayStart = 16678912;  // 254.5 in 16.16
    constexpr int32_t kRayFall = 32768;      // 0.5 per cell
    for (int32_t c = 0; c < W; c++)
        for (int32_t r = 0; r < H; r++) {
            bool below = false, entered = false;
            int32_t run = 0;
            // The ray begins one row past its own cell and wraps, so on a map of fewer than 510
            // rows it crosses some cells more than once.
            int32_t row = (r + 1) % H;
            for (int32_t k = 0; k < 510; k++) {
                // Falls from 254.5 to exactly 0 at step 509, the last one. The ground height is
                // shifted to 16.16 to compare with it; a height of 255 stands above even the
                // start.
                const int32_t ray = kRayStart - k * kRayFall;
                const int32_t ground = int32_t(h[c + row * W]) << 16;
                uint8_t& cell = s[c + row * W];
                if (!below) {
                    if (ray < ground) {
                        // The first entry of a ray is marked 36. A later entry is marked from the
                        // length of the previous stay, so run must be read before it is reset
                        // below.
                        cell = entered ? uint8_t(std::max(12, 32 - run)) : 36;
                        entered = true;
                        run = 1;
                        below = true;
                    }
                }
                // Not an else: the cell just entered is counted here too, so run is 2 after it.
                // Five cells below ground make run 6, and the cell where the ray comes out gets 32
                // - 6 = 26; from run 20 on it gets 12. A ray exactly level with the ground changes
                // nothing.
                if (below) {
                    if (ray < ground) {
                        run++;
                    } else if (ray > ground) {
                        cell = uint8_t(std::max(12, 32 - run));
                        below = false;
                    }
                }
                if (++row == H) row = 0;
            }
        }
}

// ---------------------------------------------------------------------------
// Update, fills and height query
// ---------------------------------------------------------------------------

void landscape_update(Landscape* landscape) {
    Landscape* l = landscape;
    // Before any heights are loaded the size is 0, which would be a divisor below.
    if (!l || !qz_current_camera || l->width <= 0 || l->height <= 0) return;
    // Held in 64 bits because map size times tile size may not fit in 32.
    const int64_t T = l->tile_size;
    const int64_t ww = int64_t(l->width) * T, wh = int64_t(l->height) * T;
    // Wrapped into 0..W x T as repeated steps would: negatives up to 0 or
    // above, values beyond the world down into (0, W x T].
    auto wrap = [](int64_t v, int64_t size) {
        // For a world of 640, -100 becomes 540 and -640 becomes 0, while 640 stays as it is and
        // 1280 becomes 640. Both ends of the range can therefore occur.
        if (v < 0) {
            v %= size;
            if (v < 0) v += size;
        } else if (v > size) {
            v %= size;
            if (v == 0) v = size;
        }
        return v;
    };
    const int64_t cx = wrap(qz_round_i32(qz_current_camera->position[0]), ww);
    const int64_t cz = wrap(qz_round_i32(qz_current_camera->position[2]), wh);
    // The second remainder handles a position exactly at the far end: 640 with tile size 64 is
    // cell 10, which on a map 10 wide is cell 0.
    l->camera_cell_x = int32_t((cx / T) % l->width);
    l->camera_cell_z = int32_t((cz / T) % l->height);
    // Position 200 with tile size 64 gives 8 - 200 = -192. Set before the early return, since
    // positions 0 and 640 of that world share cell 0 but need different offsets.
    l->grid_offset_x = float((cx % T) - cx);
    l->grid_offset_z = float((cz % T) - cz);
    // The mesh contents depend on the cell alone, so movement within a cell needs no refill.
    if (l->camera_cell_x == l->last_cell_x && l->camera_cell_z == l->last_cell_z) return;
    l->last_cell_x = l->camera_cell_x;
    l->last_cell_z = l->camera_cell_z;
    const bool board = qz_display.kind == QZ_DEVICE_3DFX;
    auto fill_one = [&](int32_t level) {
        if (board)
            landscape_fill_level_3dfx(l, level, l->camera_cell_x, l->camera_cell_z);
        else
            landscape_fill_level(l, level, l->camera_cell_x, l->camera_cell_z);
    };
    fill_one(1);
    if (l->flags & LANDSCAPE_TWO_LEVELS) fill_one(2);
    if (l->flags & LANDSCAPE_THREE_LEVELS) {
        fill_one(2);
        fill_one(3);
    }
}

// One coordinate is enough, as a real camera cell is not negative and so cannot match. Call it
// after changing maps or shades while the camera stays in its cell, or the meshes keep the old
// values.
void landscape_force_rebuild(Landscape* landscape) {
    if (landscape) landscape->last_cell_x = LANDSCAPE_NOT_FILLED;
}

void landscape_fill_level(Landscape* landscape, int32_t level, int32_t cell_x, int32_t cell_z) {
    if (!landscape) return;
    // Both routes end in the same fill, which picks the winding from the level number; levels
    // outside 1 to 3 are ignored there.
    if (level == 2)
        landscape_fill_second_level(landscape, cell_x, cell_z);
    else
        fill(landscape, level, cell_x, cell_z, false);
}

void landscape_fill_level_3dfx(Landscape* landscape, int32_t level, int32_t cell_x, int32_t cell_z) {
    if (!landscape) return;
    if (level == 2)
        landscape_fill_second_level_3dfx(landscape, cell_x, cell_z);
    else
        fill(landscape, level, cell_x, cell_z, true);
}

void landscape_fill_second_level(Landscape* landscape, int32_t cell_x, int32_t cell_z) {
    if (landscape) fill(landscape, 2, cell_x, cell_z, false);
}

void landscape_fill_second_level_3dfx(Landscape* landscape, int32_t cell_x, int32_t cell_z) {
    if (landscape) fill(landscape, 2, cell_x, cell_z, true);
}

// Takes the maps as arguments, so any level can be queried. The height is the map's own: this
// query does not call flyover_apply_water, as fill does.
float landscape_height_at(const Landscape* landscape, float x, float z, const KbxBlock* height_map,
                          const int16_t* tile_map) {
    const Landscape* l = landscape;
    // An infinite position must be turned away first, as stepping it by the world size would never
    // bring it into range.
    if (!l || l->width <= 0 || l->height <= 0 || !std::isfinite(x) || !std::isfinite(z)) return 0.0f;
    auto wrap = [](float v, float size) {
        // Far outside the world, one remainder first, so that the steps
        // below stay few.
        if (std::fabs(v) > 8.0f * size) v = std::fmod(v, size);
        while (v < 0.0f) v += size;
        while (v > size) v -= size;
        return v;
    };
    x = wrap(x, l->world_width);
    z = wrap(z, l->world_height);
    const int32_t T = l->tile_size;
    const float inv_t = 1.0f / float(T);
    // Positions are rounded to whole world units, so the surface is sampled once per unit.
    const int32_t ix = qz_round_i32(x), iz = qz_round_i32(z);
    // Truncation equals rounding down here because the wrapped position is not negative. At the
    // far edge the column can equal the width; the cell reads wrap it to 0.
    const int32_t column = qz_trunc_i32(float(ix) * inv_t);
    const int32_t row = qz_trunc_i32(float(iz) * inv_t);
    const float fx = float(ix % T), fz = float(iz % T);
    auto h = [&](int32_t a, int32_t b) {
        return float(int32_t(landscape_read_height_cell(l, column + a, row + b, height_map)) * l->height_scale);
    };
    // No ground means height 0, whatever the height image holds; a null tile map ends here as
    // well.
    if (landscape_read_tile_cell(l, column, row, tile_map) == 0) return 0.0f;
    const float h00 = h(0, 0), h10 = h(1, 0), h01 = h(0, 1), h11 = h(1, 1);
    // The cell is split along the diagonal from its (0, 0) to its (1, 1) corner, as the mesh faces
    // are, so the result follows the drawn triangles. With T 64 and h00 10, h10 30, h01 50, h11
    // 70, the point (16, 48) gives 10 + 5 + 30 = 45 and (48, 16) gives 10 + 15 + 10 = 35. On the
    // diagonal both formulas agree.
    if (fx < fz) return h00 + (h11 - h01) * fx * inv_t + (h01 - h00) * fz * inv_t;
    return h00 + (h10 - h00) * fx * inv_t + (h11 - h10) * fz * inv_t;
}

// ---------------------------------------------------------------------------
// Projection and drawing
// ---------------------------------------------------------------------------

void landscape_transform_point(const float* point, QzViewVertex* view, const QzMatrix* matrix) {
    // Works through the shared qz_point, which is transformed in place, so whatever it held before
    // is lost.
    qz_point.x = point[0];
    qz_point.y = point[1];
    qz_point.z = point[2];
    qz_transform_point(matrix);
    view->view_x = qz_point.x;
    view->view_y = qz_point.y;
    view->z = qz_point.z;
}

void landscape_draw(Landscape* landscape) {
    Landscape* l = landscape;
    if (!l) return;
    QzMatrix view_scene;
    qz_multiply_matrix(&qz_view_matrix, &qz_scene_matrix, &view_scene);

    QzMatrix placement, step;
    qz_identity_matrix(&placement);
    const QzInstance* inst = l->instances[0];
    // Every level is placed by the first level's instance. Without one the placement stays the
    // identity.
    if (inst) {
        const QzInstanceSegment& t = inst->transform;
        qz_rotation_matrix(&placement, t.angles[0], 0.0f, 0.0f);
        qz_rotation_matrix(&step, 0.0f, 0.0f, t.angles[2]);
        // Each new step is the left operand and so acts after those gathered before it: turn about
        // x, then z, then y, then move, then scale. Changing the order changes the result; coming
        // last, the scale also stretches the offset.
        qz_multiply_matrix(&step, &placement, &placement);
        qz_rotation_matrix(&step, 0.0f, t.angles[1], 0.0f);
        qz_multiply_matrix(&step, &placement, &placement);
        qz_translation_matrix(&step, t.offset[0], t.offset[1], t.offset[2]);
        qz_multiply_matrix(&step, &placement, &placement);
        qz_scale_matrix(&step, t.scale[0], t.scale[1], t.scale[2]);
        qz_multiply_matrix(&step, &placement, &placement);
    }
    QzSegment* s1 = first_segment(l->objects[0]);
    if (!s1) return;
    // The flags are tested in order and the first match wins, so the one-level flag hides the
    // others. With none of them set nothing is drawn.
    if (l->flags & LANDSCAPE_ONE_LEVEL)
        landscape_project_one_level(l, l->instances[0], s1, &placement, &view_scene);
    else if (l->flags & LANDSCAPE_TWO_LEVELS)
        landscape_project_two_levels(l, l->instances[0], s1, first_segment(l->objects[1]), &placement, &view_scene);
    else if (l->flags & LANDSCAPE_THREE_LEVELS)
        landscape_project_three_levels(l, l->instances[0], s1, first_segment(l->objects[1]),
                                       first_segment(l->objects[2]), &placement, &view_scene);
}

void landscape_project_one_level(Landscape* landscape, QzInstance* instance, QzSegment* segment,
                                 const QzMatrix* placement, const QzMatrix* view_scene) {
    QzSegment* segs[1] = {segment};
    project_levels(landscape, instance, segs, 1, placement, view_scene);
}

void landscape_project_two_levels(Landscape* landscape, QzInstance* instance, QzSegment* segment,
                                  QzSegment* second, const QzMatrix* placement, const QzMatrix* view_scene) {
    // A null second segment may be passed on; project_levels checks for it and then draws neither
    // level.
    QzSegment* segs[2] = {segment, second};
    project_levels(landscape, instance, segs, 2, placement, view_scene);
}

void landscape_project_three_levels(Landscape* landscape, QzInstance* instance, QzSegment* segment,
                                    QzSegment* second, QzSegment* third, const QzMatrix* placement,
                                    const QzMatrix* view_scene) {
    // The first entry supplies the transform for all three, so the order of this array matters.
    QzSegment* segs[3] = {segment, second, third};
    project_levels(landscape, instance, segs, 3, placement, view_scene);
}
