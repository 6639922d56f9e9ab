// The physical address space: low memory with the video window, and video
// memory, which is one shared memory object mapped twice (the linear frame
// buffer whole, and 64 KB of it under the window at 0xA0000), so a bank
// switch is a remap and both views always agree.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/core.h"

namespace {

constexpr uint32_t LOW_MAPPED = 0x110000;  // whole pages covering low memory

uint8_t* g_low;          // LOW_MAPPED bytes
uint8_t* g_lfb;          // video memory, whole
uint32_t g_vram_size;
int g_vram_fd = -1;
uint32_t g_window_offset;

int make_memory_object(uint32_t size) {
    int fd = memfd_create("qzpc-video", MFD_CLOEXEC);
    if (fd < 0) {
        char path[] = "/tmp/qzpc-video-XXXXXX";
        fd = mkstemp(path);
        if (fd >= 0) unlink(path);
    }
    if (fd >= 0 && ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

bool map_window(uint32_t offset) {
    void* p = mmap(g_low + PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                   g_vram_fd, off_t(offset));
    if (p == MAP_FAILED) return false;
    g_window_offset = offset;
    return true;
}

bool make_video_memory(uint32_t size) {
    if (g_vram_fd >= 0 && size == g_vram_size) return true;
    if (g_lfb) munmap(g_lfb, g_vram_size);
    if (g_vram_fd >= 0) close(g_vram_fd);
    g_lfb = nullptr;
    g_vram_size = 0;
    g_vram_fd = make_memory_object(size);
    if (g_vram_fd < 0) return false;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, g_vram_fd, 0);
    if (p == MAP_FAILED) return false;
    g_lfb = static_cast<uint8_t*>(p);
    g_vram_size = size;
    return true;
}

}  // namespace

bool pc_memory_reset(uint32_t video_memory) {
    if (!g_low) {
        void* p = mmap(nullptr, LOW_MAPPED, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        g_low = static_cast<uint8_t*>(p);
    }
    // Video memory is at least one window and whole pages.
    video_memory = (video_memory + 0xFFFFu) & ~0xFFFFu;
    if (video_memory < PC_VIDEO_WINDOW_SIZE) video_memory = PC_VIDEO_WINDOW_SIZE;
    if (!make_video_memory(video_memory)) return false;
    if (!map_window(0)) return false;
    std::memset(g_low, 0, PC_VIDEO_WINDOW);
    std::memset(g_low + PC_VIDEO_WINDOW + PC_VIDEO_WINDOW_SIZE, 0,
                LOW_MAPPED - PC_VIDEO_WINDOW - PC_VIDEO_WINDOW_SIZE);
    std::memset(g_lfb, 0, g_vram_size);
    pc_font_write(g_low + PC_ROM_FONT);
    return true;
}

uint8_t* pc_phys(uint32_t addr, uint32_t len) {
    const uint64_t end = uint64_t(addr) + len;
    if (end <= PC_LOW_MEMORY_END) return g_low ? g_low + addr : nullptr;
    if (addr >= PC_LFB_BASE && end <= uint64_t(PC_LFB_BASE) + g_vram_size) return g_lfb + (addr - PC_LFB_BASE);
    return nullptr;
}

uint8_t* pc_real_ptr(uint16_t segment, uint16_t offset, uint32_t len) {
    return pc_phys(uint32_t(segment) * 16 + offset, len);
}

uint8_t* pc_video_memory() { return g_lfb; }
uint32_t pc_video_memory_size() { return g_vram_size; }
uint32_t pc_video_window_offset() { return g_window_offset; }

bool pc_video_map_window(uint32_t offset) {
    if (offset % 4096 != 0 || uint64_t(offset) + PC_VIDEO_WINDOW_SIZE > g_vram_size) return false;
    if (offset == g_window_offset) return true;
    return map_window(offset);
}
