// The Quazel engine: one header for the shared records, the device table
// and the engine's routines.
#pragma once

#include "toolkit/kbx.h"
#if __has_include("engine/qzresult.h")
#include "engine/qzresult.h"
#endif
#if __has_include("engine/qzo.h")
#include "engine/qzo.h"
#endif
