// Slots of the method table filled by the flat-shaded, translucent and
// Gouraud-shaded textured families: the flat slots of methods 12 to 35 and
// 48 to 63, the Gouraud slots of 24 to 35 and 56 to 63, and the unshaded
// routines of the translucent methods 36 to 41, 64 to 67, 69 and 70.
#pragma once

#include "engine/soft/qzdraw.h"

void qz_fill_lit_methods(QzMethodRoutines* table);
