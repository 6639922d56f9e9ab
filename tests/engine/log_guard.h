// The engine's message log as a test found it (normally: no log), put back
// when the test ends, so a log named in a test's scratch folder is not
// written, or reported as named, by the tests after it.
#pragma once

#include <cstdlib>
#include <cstring>

#include "engine/qzresult.h"

struct LogGuard {
    char* saved_name = qz_log_file_name ? strdup(qz_log_file_name) : nullptr;
    int32_t saved_flags = qz_log_flags;
    LogGuard() = default;
    LogGuard(const LogGuard&) = delete;
    LogGuard& operator=(const LogGuard&) = delete;
    ~LogGuard()
    {
        std::free(qz_log_file_name);
        qz_log_file_name = saved_name;
        qz_log_flags = saved_flags;
    }
};
