// The KBX toolkit: one header for all of it.
#pragma once

#include "toolkit/ktarget.h"
#if __has_include("toolkit/kexit.h")
#include "toolkit/kexit.h"
#endif
#if __has_include("toolkit/kdpmi.h")
#include "toolkit/kdpmi.h"
#endif
#if __has_include("toolkit/ksetmode.h")
#include "toolkit/ksetmode.h"
#endif
#if __has_include("toolkit/ksetcol.h")
#include "toolkit/ksetcol.h"
#endif
#if __has_include("toolkit/kretrace.h")
#include "toolkit/kretrace.h"
#endif
#if __has_include("toolkit/kdraw.h")
#include "toolkit/kdraw.h"
#endif
#if __has_include("toolkit/ktext.h")
#include "toolkit/ktext.h"
#endif
#if __has_include("toolkit/kscreen.h")
#include "toolkit/kscreen.h"
#endif
#if __has_include("toolkit/kfadecol.h")
#include "toolkit/kfadecol.h"
#endif
#if __has_include("toolkit/kreader.h")
#include "toolkit/kreader.h"
#endif
#if __has_include("toolkit/libr.h")
#include "toolkit/libr.h"
#endif
#if __has_include("toolkit/kpcx.h")
#include "toolkit/kpcx.h"
#endif
#if __has_include("toolkit/kblock.h")
#include "toolkit/kblock.h"
#endif
#if __has_include("toolkit/kpak.h")
#include "toolkit/kpak.h"
#endif
#if __has_include("toolkit/kiff.h")
#include "toolkit/kiff.h"
#endif
#if __has_include("toolkit/kbmp.h")
#include "toolkit/kbmp.h"
#endif
#if __has_include("toolkit/loadspr.h")
#include "toolkit/loadspr.h"
#endif
#if __has_include("toolkit/kbxscrol.h")
#include "toolkit/kbxscrol.h"
#endif
#if __has_include("toolkit/kkeyint.h")
#include "toolkit/kkeyint.h"
#endif
#if __has_include("toolkit/kticker.h")
#include "toolkit/kticker.h"
#endif
#if __has_include("toolkit/mouse.h")
#include "toolkit/mouse.h"
#endif
