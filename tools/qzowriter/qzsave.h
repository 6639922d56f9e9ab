// The QZO object writer: a loaded object back to a QZO file that the
// engine's reader loads again, with the materials, textures and shade
// tables it uses (or every entry of the three tables) renumbered densely.
#pragma once

#include <cstdint>

struct QzObject;

// Room of the writer's number lists; entries beyond them are not numbered
// and are written as file number 0.
constexpr int QZ_SAVE_MAX_MATERIALS = 512;
constexpr int QZ_SAVE_MAX_TEXTURES = 256;
constexpr int QZ_SAVE_MAX_SHADE_TABLES = 38;

// Writes the object to file_name ("wb"). keep_all = 0 writes only the
// entries the faces use (with their mip materials, textures and shade
// tables); any other value every named entry of the three tables. 1 when
// the whole file was written, 0 when it could not be created or written.
int32_t qz_save_object(const char* file_name, const QzObject* object, int32_t keep_all);
