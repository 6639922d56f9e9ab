// Result codes of the engine's tables and loaders, and the message log.
#pragma once

#include <cstdint>

// A slot index (0 or more) or one of the negative codes below.
using QzResult = int32_t;

constexpr QzResult QZ_SUCCESS = 0;
constexpr QzResult QZ_OUT_OF_MEMORY = -1;
constexpr QzResult QZ_READ_ERROR = -2;
constexpr QzResult QZ_WRITE_ERROR = -3;
constexpr QzResult QZ_TEXTURE_NOT_FOUND = -4;
constexpr QzResult QZ_TEXTURE_TABLE_FULL = -5;
constexpr QzResult QZ_TEXTURE_DELETED = -6;
constexpr QzResult QZ_TEXTURE_LOAD_ERROR = -7;
constexpr QzResult QZ_TEXTURE_ALREADY_LOADED = -8;
constexpr QzResult QZ_SHADE_TABLE_NOT_FOUND = -9;
constexpr QzResult QZ_SHADE_TABLE_FULL = -10;
constexpr QzResult QZ_SHADE_TABLE_DELETED = -11;
constexpr QzResult QZ_SHADE_TABLE_LOAD_ERROR = -12;
constexpr QzResult QZ_SHADE_TABLE_ALREADY_LOADED = -13;
constexpr QzResult QZ_MATERIAL_NOT_FOUND = -14;
constexpr QzResult QZ_MATERIAL_TABLE_FULL = -15;
constexpr QzResult QZ_MATERIAL_DELETED = -16;

// Log flags.
constexpr int32_t QZ_LOG_LOAD_FAILURES = 1;  // the QZO reader logs list entries that fail to load
constexpr int32_t QZ_LOG_PATHS = 2;          // the start-directory routines log directory switches

// Log state: the named log file (null: no log) and the flags.
extern char* qz_log_file_name;
extern int32_t qz_log_flags;

// The fixed text of a code 0..-13, or null for any other code.
const char* qz_result_text(QzResult code);

// Names the log file (emptying it) and sets the flags. Null does nothing
// and returns 0; otherwise 1.
int qz_open_log(const char* name, int32_t flags);
void qz_set_log_flags(int32_t flags);
// Appends "message (detail)\n", or "message\n" when detail is null; silent
// when no log is named or the file cannot be opened.
void qz_log_message(const char* message, const char* detail);
// Logs the code's fixed text with the detail; codes without text write nothing.
void qz_log_result(QzResult code, const char* detail);
// Prints "message\n" to standard output and exits with code 1.
[[noreturn]] void qz_print_and_exit(const char* message);
