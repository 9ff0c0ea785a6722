# cmake -DROOT=... -P check_no_module_interface.cmake: fails when a source of the 64-bit tree
# (the bridge's shared code, its plug-in, this probe) includes a header of include/module_abi,
# whose layout is 32-bit.
file(GLOB_RECURSE sources ${ROOT}/bridge/shared/* ${ROOT}/bridge/plugin/* ${ROOT}/tests/bridge64/*
    ${ROOT}/tools/modhost/hooks/*)
foreach(source ${sources})
    if(source MATCHES "\\.(h|cpp)$")
        file(STRINGS ${source} includes REGEX "#include")
        foreach(line ${includes})
            if(line MATCHES "module_abi")
                message(FATAL_ERROR "${source}: ${line}")
            endif()
        endforeach()
    endif()
endforeach()
