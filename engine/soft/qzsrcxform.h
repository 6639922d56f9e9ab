// T_SOURCETRANSFORM: every pixel the triangle covers is replaced by its
// entry in a 256-byte table (the material's shade-table data), so the
// triangle recolours whatever lies behind it.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"

void qz_raster_source_transform(QzPolygon* polygon, const uint8_t* table);
// Stores the table in the span state's lookup for its span.
void qz_raster_source_transform_clipped(QzPolygon* polygon, const uint8_t* table);
// Columns first .. last of a row, cut to the clip window, through lookup.
void qz_span_source_transform(uint8_t* row, int32_t first, int32_t last);
