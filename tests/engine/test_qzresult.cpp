// Result texts and the message log, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/qz.h"
#include "tests/engine/log_guard.h"
#include "tests/toolkit/run_program.h"

namespace {

// Reads in binary mode so that the bytes come back untranslated. A file that cannot be opened also
// gives an empty string, so the result alone does not tell a missing file from an empty one.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Gives each test a fresh directory, with path naming a log that does not exist yet. TearDown
// deletes that log before the directory, because rmdir takes only an empty one; a test that
// creates another file there has to remove it itself.
class MessageLog : public ::testing::Test {
protected:
    LogGuard log_guard;
    void SetUp() override
    {
        pc_reset();
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a literal.
        char tmpl[] = "/tmp/qzlogXXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/engine.log";
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, path;
};

TEST_F(MessageLog, WithoutALogNothingIsWritten)
{
    // Both calls come before any log is opened and must simply return.
    qz_log_message("smoke.pcx", "Loading PCX");
    qz_log_result(QZ_READ_ERROR, "smoke.pcx");
    EXPECT_EQ(qz_log_file_name, nullptr);
    EXPECT_EQ(qz_open_log(nullptr, 3), 0);
    EXPECT_EQ(qz_log_flags, 0);  // a null name sets nothing
}

TEST_F(MessageLog, OpenEmptiesTheFileAndEachMessageIsOneLine)
{
    write_file(path, "old contents\n");
    EXPECT_EQ(qz_open_log(path.c_str(), QZ_LOG_LOAD_FAILURES), 1);
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(qz_log_flags, QZ_LOG_LOAD_FAILURES);
    qz_log_message("smoke.pcx", "Loading PCX");
    // With a null text the brackets are left out too.
    qz_log_message("smoke.pcx", nullptr);
    // Names come from files: format characters are written as they are.
    qz_log_message("100%s%n.pcx", "%d%%");
    EXPECT_EQ(read_file(path), "smoke.pcx (Loading PCX)\nsmoke.pcx\n100%s%n.pcx (%d%%)\n");
    // The new flags replace the old ones, and the log stays open under the same name.
    qz_set_log_flags(QZ_LOG_PATHS);
    EXPECT_EQ(qz_log_flags, QZ_LOG_PATHS);
    EXPECT_STREQ(qz_log_file_name, path.c_str());
}

TEST_F(MessageLog, ASecondLogReplacesTheFirst)
{
    std::string other = dir + "/second.log";
    qz_open_log(path.c_str(), 0);
    qz_log_message("first", nullptr);
    qz_open_log(other.c_str(), 0);
    qz_log_message("second", nullptr);
    // Both files are read after the second message, which shows that it went to the new log alone.
    EXPECT_EQ(read_file(path), "first\n");
    EXPECT_EQ(read_file(other), "second\n");
    std::remove(other.c_str());
}

TEST_F(MessageLog, AMissingFolderDropsMessagesSilently)
{
    std::string bad = dir + "/no/such/folder.log";
    // The 1 means that a name was accepted, not that the file can be written: the folder does not
    // exist and the call still succeeds.
    EXPECT_EQ(qz_open_log(bad.c_str(), 0), 1);
    qz_log_message("lost", nullptr);
    EXPECT_NE(access(bad.c_str(), F_OK), 0);
}

TEST_F(MessageLog, ResultTextsByteForByte)
{
    struct Case {
        QzResult code;
        const char* line;  // null: nothing is written
    };
    const Case cases[] = {
        {QZ_SUCCESS, "Generic Success message (f)\n"},
        {QZ_OUT_OF_MEMORY, "Generic out of memory message (f)\n"},
        {QZ_READ_ERROR, "Generic read error message (f)\n"},
        {QZ_WRITE_ERROR, "Generic write error message (f)\n"},
        {QZ_TEXTURE_NOT_FOUND, "Texture map not found in array (f)\n"},
        {QZ_TEXTURE_TABLE_FULL, "Texture array is full (f)\n"},
        {QZ_TEXTURE_DELETED, "Texture deleted successfully (f)\n"},
        {QZ_TEXTURE_LOAD_ERROR, "Error loading the texture (f)\n"},
        {QZ_TEXTURE_ALREADY_LOADED, "Texture is already loaded (f)\n"},
        {QZ_SHADE_TABLE_NOT_FOUND, "Shadetable not found in array (f)\n"},
        {QZ_SHADE_TABLE_FULL, "Shadetable array is full (f)\n"},
        {QZ_SHADE_TABLE_DELETED, "Shadetable deleted successfully (f)\n"},
        {QZ_SHADE_TABLE_LOAD_ERROR, "Error loading the shadetable (f)\n"},
        {QZ_SHADE_TABLE_ALREADY_LOADED, "Shadetable is already loaded (f)\n"},
        {QZ_MATERIAL_NOT_FOUND, nullptr},
        {QZ_MATERIAL_TABLE_FULL, nullptr},
        {QZ_MATERIAL_DELETED, nullptr},
        {1, nullptr},
        {-17, nullptr},
        {INT32_MIN, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Opening again empties the log, so the file holds at most the line of this case.
        qz_open_log(path.c_str(), 0);
        qz_log_result(c.code, "f");
        EXPECT_EQ(read_file(path), c.line ? c.line : "");
    }
    // The code values themselves are part of the interface.
    EXPECT_EQ(QZ_SHADE_TABLE_ALREADY_LOADED, -13);
    EXPECT_EQ(QZ_MATERIAL_DELETED, -16);
}

// Runs in a separate program, since the call under test ends its process. The %s%n in the expected
// output shows that the message is not used as a format.
TEST(PrintAndExit, PrintsTheLineToStdoutAndExitsWith1ThroughTheExitList)
{
    // The message is printed as it is, the video mode is left alone, and the
    // exit procedure runs after the message.
    ProgramRun run = run_program("exit_check", {"print_and_exit"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "Cannot open file: %s%n\nmode 19\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
