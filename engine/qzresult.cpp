// Result codes and the message log.
#include "engine/qzresult.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/kexit.h"

// Turns result codes into texts and appends messages to a log file whose name is kept here.
// Logging does nothing until qz_open_log has stored a name, and each message then opens and closes
// the file itself.
char* qz_log_file_name = nullptr;
int32_t qz_log_flags = 0;

// Indexed by the negated code, so the order must match the code values: -4 gives "Texture map not
// found in array".
static const char* const result_texts[] = {
    "Generic Success message",
    "Generic out of memory message",
    "Generic read error message",
    "Generic write error message",
    "Texture map not found in array",
    "Texture array is full",
    "Texture deleted successfully",
    "Error loading the texture",
    "Texture is already loaded",
    "Shadetable not found in array",
    "Shadetable array is full",
    "Shadetable deleted successfully",
    "Error loading the shadetable",
    "Shadetable is already loaded",
};

const char* qz_result_text(QzResult code)
{
    if (code > 0 || code < QZ_SHADE_TABLE_ALREADY_LOADED)
        return nullptr;
    return result_texts[-code];
}

int qz_open_log(const char* name, int32_t flags)
{
    if (!name)
        return 0;
    size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (!copy)
        return 0;
    // The copy is made before the old name is freed, so the argument may be the current name, and
    // a failed allocation leaves the previous log in force.
    std::memcpy(copy, name, n);
    std::free(qz_log_file_name);  // a second log replaces the first name
    qz_log_file_name = copy;
    qz_log_flags = flags;
    // Opening for writing empties an existing file; later messages append.
    if (FILE* f = pc_fopen(qz_log_file_name, "w"))
        std::fclose(f);
    return 1;
}

void qz_set_log_flags(int32_t flags) { qz_log_flags = flags; }

void qz_log_message(const char* message, const char* detail)
{
    if (!qz_log_file_name || !message)
        return;
    FILE* f = pc_fopen(qz_log_file_name, "a");
    if (!f)
        return;
    // Names come from object files: never let them act as a format.
    if (detail)
        std::fprintf(f, "%s (%s)\n", message, detail);
    else
        std::fprintf(f, "%s\n", message);
    std::fclose(f);
}

void qz_log_result(QzResult code, const char* detail)
{
    // A code outside the table has no text and logs nothing.
    if (const char* text = qz_result_text(code))
        qz_log_message(text, detail);
}

void qz_print_and_exit(const char* message)
{
    std::printf("%s\n", message);
    kbx_exit(1);
}
