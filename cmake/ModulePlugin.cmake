# add_module_plugin(NAME SOURCES...): a module library named NAME (no "lib" prefix) built from a
# deliverable's sources and the module layer, exporting exactly getModuleProperties and makeModule
# and depending on nothing but the C and C++ runtimes.
set(MODULE_PLUGIN_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})

# Every event goes through the layer's small operations (callHost, sampleClock, hasPin,
# Pin::sendStatus and sendMidi), each in a file of its own: link-time optimisation inlines them
# into the module's event path. GCC on Linux only, and never for sanitized or fuzzing builds.
include(CheckIPOSupported)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    check_ipo_supported(RESULT MODULE_PLUGIN_LTO_SUPPORTED LANGUAGES CXX)
endif()

function(add_module_plugin name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE module_base project_warnings)
    module_plugin_settings(${name})
    if(MODULE_PLUGIN_LTO_SUPPORTED AND NOT MODULES_SANITIZERS AND NOT MODULES_FUZZING)
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            set_property(TARGET module_base PROPERTY INTERPROCEDURAL_OPTIMIZATION_${config} ON)
        endforeach()
    endif()
endfunction()

# module_plugin_settings(TARGET): the compile and link settings of a module library, for
# add_module_plugin and for the benchmarks' floors, which must be built exactly as the plug-ins.
function(module_plugin_settings name)
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(MODULE_PLUGIN_LTO_SUPPORTED AND NOT MODULES_SANITIZERS AND NOT MODULES_FUZZING)
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            set_property(TARGET ${name} PROPERTY INTERPROCEDURAL_OPTIMIZATION_${config} ON)
        endforeach()
    endif()
    # The decoder's block fills are tight store loops: one that straddles a 32-byte fetch
    # boundary runs measurably slower, so loops start on one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -falign-loops=32)
    endif()
    if(WIN32)
        target_sources(${name} PRIVATE ${MODULE_PLUGIN_EXPORTS_DIR}/module_exports.def)
        target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
            -Wl,--no-undefined)
    else()
        target_link_options(${name} PRIVATE
            -Wl,--version-script=${MODULE_PLUGIN_EXPORTS_DIR}/module_exports.map
            -Wl,--as-needed -static-libgcc)
        if(NOT MODULE_PLUGIN_RUNTIME_FROM_HOST)
            target_link_options(${name} PRIVATE -Wl,--no-undefined)
        endif()
        set_property(TARGET ${name} APPEND PROPERTY
            LINK_DEPENDS ${MODULE_PLUGIN_EXPORTS_DIR}/module_exports.map)
    endif()
endfunction()
