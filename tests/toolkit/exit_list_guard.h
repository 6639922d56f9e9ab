// The exit list as a test found it, put back when the test ends. Every
// detection after a VESA state reset allocates the transfer buffer again and
// registers its release once more; without this, a suite run as one process
// fills the 32 slots.
#pragma once

#include "toolkit/kexit.h"

struct ExitListGuard {
    KbxExitList saved = kbx_exit_list;
    ExitListGuard() = default;
    ExitListGuard(const ExitListGuard&) = delete;
    ExitListGuard& operator=(const ExitListGuard&) = delete;
    ~ExitListGuard() { kbx_exit_list = saved; }
};
