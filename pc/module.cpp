// The DOS extender's DLL loader: a module name becomes a shared library
// beside the program, named as Linux names one ("glide2x" ->
// libglide2x.so); entries are found by name.
// The 3D board module also gets its output shown here, through the board's
// picture slot.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "pc/core.h"
#include "pc/module.h"

// Finds a program's DLLs as shared libraries in one folder and links the 3D board module to the
// machine. The loader must be started before a load succeeds, since starting settles and checks
// the folder. Loading passes a module the host table, through which it can register its board
// callbacks in g_board. From then on the picture slot pulls frames through board_picture, and a
// machine reset reaches the module through board_reset.
struct PcModule {
    std::string name;  // lower case
    void* handle;
};

namespace {

constexpr int MAX_MODULES = 8;
// A fixed array keeps the PcModule pointers given to callers valid as more modules load; entries
// are not removed.
PcModule g_modules[MAX_MODULES];
int g_module_count;
std::string g_folder_override;  // "" = the program's folder
std::string g_folder;           // set once the loader has started
bool g_started;
const PcBoardModule* g_board;

int host_board_type() {
    const std::string& b = pc_settings().board;
    if (b == "voodoo") return PC_BOARD_VOODOO;
    if (b == "sst96") return PC_BOARD_SST96;
    if (b == "at3d") return PC_BOARD_AT3D;
    return PC_BOARD_NONE;
}

void host_board_attach(const PcBoardModule* board) { g_board = board; }
void host_frame_shown() { pc_frame_shown(); }
// The setting is in megabytes: 4 gives 4 << 20 = 4194304 bytes.
uint32_t host_board_texture_memory() { return pc_settings().board_memory << 20; }

const PcModuleHost g_host = {sizeof(PcModuleHost), host_board_type, host_board_attach,
                             host_frame_shown,     pc_fopen,        host_board_texture_memory};

bool program_folder(std::string* out) {
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash) return false;
    // The folder of a program in the root is the root itself.
    out->assign(path, slash == path ? 1 : size_t(slash - path));
    return true;
}

// 565 -> 8-bit per component by repeating the top bits.
inline uint8_t expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }
// Full scale stays full scale: 63 gives 252 | 3 = 255, and 33 gives 132 | 2 = 134.
inline uint8_t expand6(unsigned v) { return uint8_t((v << 2) | (v >> 4)); }

bool board_picture(PcPicture* out) {
    PcBoardFront f{};
    if (!g_board || !g_board->front || !g_board->front(&f)) return false;
    if (!f.pixels || f.width <= 0 || f.height <= 0 || f.stride < f.width) return false;
    out->width = f.width;
    out->height = f.height;
    out->indexed = false;
    out->aspect_x = out->aspect_y = 1;
    out->pixels.resize(size_t(f.width) * size_t(f.height) * 3);
    uint8_t* px = out->pixels.data();
    for (int y = 0; y < f.height; ++y) {
        // The stride counts pixels, as does arithmetic on this pointer; rows may be wider than the
        // picture, so each start is computed afresh.
        const uint16_t* row = f.pixels + size_t(y) * size_t(f.stride);
        for (int x = 0; x < f.width; ++x, px += 3) {
            const unsigned c = row[x];
            px[0] = expand5(c >> 11);
            px[1] = expand6((c >> 5) & 63);
            px[2] = expand5(c & 31);
        }
    }
    return true;
}

void board_reset() {
    // Attached even with no board yet, because board_picture looks at g_board on every call.
    pc_picture_attach(PC_PICTURE_BOARD, board_picture);
    if (g_board && g_board->reset) g_board->reset();
}

}  // namespace

PC_DEVICE(board3d, board_reset, nullptr, nullptr);

void pc_host_module_folder(const char* folder) {
    g_folder_override = folder ? folder : "";
    // Loads are refused until the loader starts again and accepts the new folder; modules already
    // loaded stay in the table.
    g_started = false;
}

bool pc_module_loader_start() {
    if (g_started) return true;
    std::string folder;
    if (!g_folder_override.empty()) folder = g_folder_override;
    else if (!program_folder(&folder)) return false;
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    closedir(d);
    g_folder = folder;
    g_started = true;
    return true;
}

PcModule* pc_module_load(const char* name) {
    if (!g_started || !name || !*name) return nullptr;
    std::string lower;
    for (const char* p = name; *p; ++p) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c == '.') return nullptr;  // a module name, not a path
        lower += char(std::tolower(c));
    }
    // Searching before the limit check lets a loaded module be found even when the table is full.
    for (int i = 0; i < g_module_count; ++i)
        if (g_modules[i].name == lower) return &g_modules[i];
    if (g_module_count >= MAX_MODULES) return nullptr;
    const std::string path = g_folder + "/lib" + lower + ".so";
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps one module's exports from resolving another's symbols.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    PcModule* m = &g_modules[g_module_count++];
    m->name = lower;
    m->handle = handle;
    if (void* attach = dlsym(handle, "qzpc_module_attach"))
        reinterpret_cast<PcModuleAttachProc>(attach)(&g_host);
    return m;
}

PcModuleProc pc_module_entry(PcModule* module, const char* name) {
    if (!module || !module->handle || !name || !*name) return nullptr;
    return reinterpret_cast<PcModuleProc>(dlsym(module->handle, name));
}
