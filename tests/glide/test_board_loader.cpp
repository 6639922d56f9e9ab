// The DLL loader and the Glide procedures' binding: modules by name beside
// the program, entries by exported name, and the three fatal ends.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"
#include "pc/board3d/glide.h"
#include "pc/host.h"

namespace {

std::string temp_dir() {
    char dir[] = "/tmp/qzpc-mod-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

// The shared library the C run-time lives in: a real module without any
// Glide entry.
std::string libc_path() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&std::fopen), &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

// The fatal message goes to standard output; the child sends it to the
// error stream, where the death test reads it.
void call_glide_with_folder(const std::string& folder) {
    dup2(2, 1);
    pc_host_module_folder(folder.c_str());
    grGlideInit();
    std::printf("still running\n");
    std::exit(0);
}

// Death tests run first, before any test of this program has bound Glide.
TEST(BoardLoaderDeathTest, FolderThatCannotBeReadCannotStartTheLoader) {
    pc_reset();
    EXPECT_EXIT(call_glide_with_folder("/nonexistent/qzpc-modules"), ::testing::ExitedWithCode(1),
                "^Fatal error: unable to initialize DLL loader\\.$");
}

TEST(BoardLoaderDeathTest, MissingModuleCannotBeLoaded) {
    pc_reset();
    const std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EXIT(call_glide_with_folder(dir), ::testing::ExitedWithCode(1), "^Fatal error: unable to load DLL\\.$");
    rmdir(dir.c_str());
}

TEST(BoardLoaderDeathTest, FileThatIsNoLibraryCannotBeLoaded) {
    pc_reset();
    const std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/libglide2x.so";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a library\n", f);
    std::fclose(f);
    EXPECT_EXIT(call_glide_with_folder(dir), ::testing::ExitedWithCode(1), "^Fatal error: unable to load DLL\\.$");
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(BoardLoaderDeathTest, ModuleWithoutTheEntryPoint) {
    pc_reset();
    const std::string lib = libc_path();
    ASSERT_FALSE(lib.empty());
    const std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/libglide2x.so";
    ASSERT_EQ(symlink(lib.c_str(), path.c_str()), 0);
    EXPECT_EXIT(call_glide_with_folder(dir), ::testing::ExitedWithCode(1),
                "^Fatal error: unable to find entry point in DLL\\.$");
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// Inside the probe a library that cannot be loaded is no board: 0, with the
// mode list empty and the device kind as it was; the program goes on.
TEST(BoardLoaderDeathTest, ProbeWithoutTheLibraryFindsNoBoard) {
    const std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EXIT(
        {
            pc_reset();
            pc_host_module_folder(dir.c_str());
            qz_display.kind = QZ_DEVICE_VGA;
            qz_add_video_mode(19, 320, 200, 8, 0, 1, 1);
            const int32_t found = qz_glide_probe();
            std::fprintf(stderr, "probe %d modes %d kind %d\n", found, qz_count_video_modes(), qz_display.kind);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^probe 0 modes 0 kind 1\n$");
    rmdir(dir.c_str());
}

TEST(BoardLoaderDeathTest, TheFatalEndRunsTheExitList) {
    pc_reset();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            pc_atexit([] { std::printf("[exit list]"); });
            pc_host_module_folder("/nonexistent/qzpc-modules");
            grBufferSwap(1);
        },
        ::testing::ExitedWithCode(1), "unable to initialize DLL loader\\.\\[exit list\\]$");
}

TEST(BoardLoader, ModulesByNameBesideTheProgram) {
    pc_reset();
    ASSERT_TRUE(pc_module_loader_start());
    PcModule* m = pc_module_load("glide2x");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pc_module_load("GLIDE2X"), m);  // DOS names: one module whatever the case
    EXPECT_NE(pc_module_entry(m, "grGlideInit"), nullptr);
    EXPECT_NE(pc_module_entry(m, "guTexAllocateMemory"), nullptr);
    EXPECT_EQ(pc_module_entry(m, "grNoSuchProcedure"), nullptr);
    EXPECT_EQ(pc_module_entry(m, ""), nullptr);
    EXPECT_EQ(pc_module_entry(nullptr, "grGlideInit"), nullptr);
    EXPECT_EQ(pc_module_load("nosuchmodule"), nullptr);
    // A module name is not a path.
    for (const char* name : {"../bin/glide2x", "glide2x.so", "sub/glide2x", "sub\\glide2x", ""})
        EXPECT_EQ(pc_module_load(name), nullptr) << name;
}

TEST(BoardLoader, EveryGlideProcedureIsExported) {
    pc_reset();
    ASSERT_TRUE(pc_module_loader_start());
    PcModule* m = pc_module_load("glide2x");
    ASSERT_NE(m, nullptr);
    const char* names[] = {
        "grGlideInit", "grSstQueryHardware", "grSstSelect", "grSstWinOpen", "grGlideShutdown", "grRenderBuffer",
        "grBufferSwap", "grBufferNumPending", "grBufferClear", "grClipWindow", "grLfbLock", "grLfbUnlock",
        "grLfbWriteColorFormat", "grLfbReadRegion", "grLfbWriteRegion", "grGlideGetState", "grGlideSetState",
        "grDisableAllEffects", "grDepthBufferMode", "grDepthBufferFunction", "grDepthMask", "grCullMode",
        "grDepthBiasLevel", "guColorCombineFunction", "grConstantColorValue", "grAlphaBlendFunction",
        "grAlphaTestFunction", "grAlphaTestReferenceValue", "grAlphaCombine", "guAlphaSource", "grChromakeyMode",
        "grChromakeyValue", "grTexMipMapMode", "grTexCombineFunction", "guTexSource", "grTexDownloadTable",
        "grTexTextureMemRequired", "guTexAllocateMemory", "guTexDownloadMipMap", "guTexMemReset", "gu3dfGetInfo",
        "gu3dfLoad", "grDrawTriangle", "grDrawLine", "guDrawTriangleWithClip", "grFogMode", "grFogColorValue",
        "guFogGenerateLinear", "grFogTable"};
    static_assert(sizeof names / sizeof names[0] == 49);
    for (const char* n : names) EXPECT_NE(pc_module_entry(m, n), nullptr) << n;
}

}  // namespace
