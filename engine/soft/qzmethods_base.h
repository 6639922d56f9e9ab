// Slots of the method table filled by the wireframe, flat and Gouraud, the
// offset-table textured, the perspective textured and the source-transform
// families: the unshaded routines of methods 1 to 7, 12, 13, 22 to 25, 30,
// 31, 44 to 63 and 68.
#pragma once

#include "engine/soft/qzdraw.h"

void qz_fill_base_methods(QzMethodRoutines* table);
