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
#include "engine/qzmath.h"
#include "engine/qzpoly.h"
#include "engine/qzlight.h"
#include "engine/qzobject.h"
#include "engine/qzcamera.h"
#include "engine/qzmaterial.h"
#include "engine/qzdevice.h"
#include "engine/qzglobals.h"
#include "engine/qzkey.h"
#include "engine/qzinstance.h"
#include "engine/qzviewport.h"
#include "engine/qzshading.h"
#include "engine/qzframe.h"
#if __has_include("engine/qzshade.h")
#include "engine/qzshade.h"
#endif
#include "engine/qzface.h"
#if __has_include("engine/qztexture.h")
#include "engine/qztexture.h"
#endif
#if __has_include("engine/qzobjutil.h")
#include "engine/qzobjutil.h"
#endif
#if __has_include("engine/qzmotion.h")
#include "engine/qzmotion.h"
#endif
#if __has_include("engine/qzgui.h")
#include "engine/qzgui.h"
#endif
#if __has_include("engine/soft/qzsoft.h")
#include "engine/soft/qzsoft.h"
#endif
