// objalign.
#include "tools/objalign/objalign.h"

#include <cstdio>

#include "engine/qz.h"
#include "engine/soft/qzdevices.h"
#include "tools/qzowriter/qzsave.h"

// Runs load, centre and save in that order on one object, with the tables around it.
int objalign_main(int argc, char** argv)
{
    qz_record_paths(argc > 0 ? argv[0] : nullptr);
    if (argc < 3)
        qz_print_and_exit("OBJALIGN Utility    version 2.3\n\nUsage: \nOBJALIGN file1.QZO file2.QZO\n");
    std::printf("OBJALIGN Utility    version 2.3\n");

    // The VGA procedures only for their texture table; no mode is set.
    qz_probe_vga();
    qz_bind_vga_device();
    // The tables must exist before the object is loaded, as its materials, textures and shade
    // tables go into them.
    qz_alloc_materials(512);
    qz_device.alloc_textures(255);
    qz_alloc_shade_tables(32);

    QzObject* object = qz_load_object(argv[1], 0);
    if (!object)
        qz_print_and_exit("An error has occurred when loading the file.\n");
    float x, y, z;
    qz_center_object(object, &x, &y, &z);
    // The 1 keeps every named material, not just those the faces use. The result is held until the
    // object and tables are freed, so a failed save releases them too.
    int written = qz_save_object(argv[2], object, 1);
    qz_free_object(object);
    qz_device.free_textures();
    qz_free_shade_tables();
    qz_free_materials();
    if (!written) {
        std::printf("An error has occurred when saving the %s file.\n", argv[2]);
        return 1;
    }
    return 0;
}
