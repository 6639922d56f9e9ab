// The software display devices and their rasterizers: one header for all.
#pragma once

#include "engine/soft/qzspan.h"
#include "engine/soft/qzdraw.h"
#include "engine/soft/qzdevices.h"
#include "engine/soft/qzmethods_base.h"
#include "engine/soft/qzmethods_lit.h"
#include "engine/soft/qzflattex.h"
#include "engine/soft/qztrans.h"
#include "engine/soft/qzgtex.h"
#include "engine/soft/qzpgtex.h"
#include "engine/soft/qzwire.h"
#include "engine/soft/qzclip2d.h"
#include "engine/soft/qzflat.h"
#include "engine/soft/qzgouraud.h"
#include "engine/soft/qzoffset.h"
#include "engine/soft/qzpersp.h"
#include "engine/soft/qzsrcxform.h"
