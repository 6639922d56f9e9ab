// Loads a .3DF texture whose header reads but whose texels are cut short
// (argv[1] names the file, written here). The exit procedure tells whether
// the board was shut down before the exit list ran.
#include <cstdio>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"
#include "toolkit/kbx.h"

static void note_exit()
{
    GrMipMapId_t probe = guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 8, 8, GR_TEXFMT_RGB_565,
                                             GR_MIPMAP_NEAREST, GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1,
                                             GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP, GR_TEXTUREFILTER_BILINEAR,
                                             GR_TEXTUREFILTER_BILINEAR, 0.0f, FXFALSE);
    std::printf(probe == GR_NULL_MIPMAP_HANDLE ? "board shut down\n" : "board running\n");
}

int program_main(int argc, char** argv)
{
    if (argc < 2) return 2;
    FILE* f = pc_fopen(argv[1], "wb");
    if (!f) return 3;
    // An 8 x 8 RGB 565 texture needs 128 bytes of texels; ten are there.
    std::fputs("3df v1.0\nrgb565\nlod range: 8 8\naspect ratio: 1 1\n", f);
    std::fwrite("0123456789", 1, 10, f);
    std::fclose(f);

    if (qz_glide_probe() != QZ_DEVICE_3DFX) return 4;
    qz_bind_glide_device();
    if (qz_device.set_mode(640, 480, 60) != 1) return 5;
    qz_device.alloc_textures(4);
    kbx_add_exit_procedure(note_exit);
    std::printf("loading\n");
    std::fflush(stdout);
    qz_device.load_texture(argv[1]);
    std::printf("returned\n");
    return 0;
}
