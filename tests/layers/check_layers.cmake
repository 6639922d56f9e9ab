# The engine core includes neither display device, and the two devices
# include nothing of each other: what they share lives in the core. The
# virtual PC, its board library and texture kit include nothing above them.
# Run with -DROOT=<source tree>.
set(rules
    "engine/soft|engine/glide/"
    "engine/glide|engine/soft/"
    "engine|engine/soft/"
    "engine|engine/glide/"
    "pc|engine/"
    "pc|toolkit/"
    "pc/board3d|engine/"
    "pc/board3d|toolkit/"
    "pc/texkit|engine/"
    "pc/texkit|toolkit/")
set(faults "")
foreach(rule ${rules})
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 dir)
    list(GET parts 1 forbidden)
    file(GLOB srcs "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
    foreach(src ${srcs})
        file(STRINGS "${src}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${forbidden}")
        foreach(hit ${hits})
            file(RELATIVE_PATH rel "${ROOT}" "${src}")
            string(APPEND faults "${rel}: ${hit}\n")
        endforeach()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes across the device layers:\n${faults}")
endif()
