# add_module_plugin(NAME SOURCES...): a module library named NAME (no "lib" prefix) built from a
# deliverable's sources and the module layer, exporting exactly getModuleProperties and makeModule
# and depending on nothing but the C and C++ runtimes.
#
# add_modhost_check(TARGET [ARGS...]): a test that runs `modhost check` (with ARGS) on the
# module library TARGET builds.
#
# Both work in this tree, from a tree that adds it with add_subdirectory, and from the installed
# package: they read nothing but the layer's target, its properties and the files beside this one.
#
# ModuleKit::module_base is this tree's alias of the layer or the installed package's target.
include_guard(GLOBAL)
include(CheckIPOSupported)

function(add_module_plugin name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE ModuleKit::module_base)
    module_plugin_settings(${name})
endfunction()

# module_plugin_settings(TARGET): the compile and link settings of a module library, for
# add_module_plugin and for this tree's benchmark floors, which must be built exactly as the
# plug-ins.
function(module_plugin_settings name)
    # This project holds its own code to warnings as errors; an author's tree keeps its own rules.
    if(MODULES_WARNINGS_AS_ERRORS)
        target_link_libraries(${name} PRIVATE project_warnings)
    endif()
    # This project's own modules include from its root ("decoder/...", "tests/..."); the layer
    # puts only its own headers on an author's include path.
    if(MODULES_OWN_INCLUDE_DIR)
        target_include_directories(${name} PRIVATE ${MODULES_OWN_INCLUDE_DIR})
    endif()
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    _module_plugin_lto(${name})
    # The decoder's block fills are tight store loops: one that straddles a 32-byte fetch
    # boundary runs measurably slower, so loops start on one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -falign-loops=32)
    endif()
    _module_plugin_exports(${name})
endfunction()

# Link-time optimisation across the layer, when the layer's archive carries intermediate code of
# this very compiler; never for sanitized or fuzzing builds.
function(_module_plugin_lto name)
    get_target_property(lto_compiler ModuleKit::module_base MODULE_PLUGIN_LTO_COMPILER)
    if(NOT lto_compiler STREQUAL "${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}"
       OR MODULES_SANITIZERS OR MODULES_FUZZING)
        return()
    endif()
    # One trial build per configuration run, not one per module.
    get_property(checked GLOBAL PROPERTY MODULE_PLUGIN_IPO_SUPPORTED SET)
    if(NOT checked)
        check_ipo_supported(RESULT supported LANGUAGES CXX)
        set_property(GLOBAL PROPERTY MODULE_PLUGIN_IPO_SUPPORTED ${supported})
    endif()
    get_property(supported GLOBAL PROPERTY MODULE_PLUGIN_IPO_SUPPORTED)
    if(supported)
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            set_property(TARGET ${name} PROPERTY INTERPROCEDURAL_OPTIMIZATION_${config} ON)
        endforeach()
    endif()
endfunction()

# The export map (Linux) or definition file (Windows) beside this file keeps the two entry points
# and nothing else; the runtimes go into the library, so that a host needs nothing more.
function(_module_plugin_exports name)
    set(exports_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    if(WIN32)
        target_sources(${name} PRIVATE ${exports_dir}/module_exports.def)
        target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
            -Wl,--no-undefined)
        return()
    endif()
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${exports_dir}/module_exports.map
        -Wl,--as-needed -static-libgcc)
    # clang puts the sanitizer runtime into executables only: a sanitized plug-in then takes it
    # from the host that loads it, and so cannot be linked with --no-undefined.
    if(NOT (MODULES_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY
        LINK_DEPENDS ${exports_dir}/module_exports.map)
endfunction()

function(add_modhost_check target)
    if(NOT TARGET ModuleKit::modhost)
        message(STATUS "add_modhost_check(${target}): no modhost for ${CMAKE_SYSTEM_NAME}, "
            "no check test")
        return()
    endif()
    # CTest puts the emulator (wine) before a program this build makes for another system, but
    # not before an installed one.
    get_target_property(installed ModuleKit::modhost IMPORTED)
    if(installed AND CMAKE_CROSSCOMPILING_EMULATOR)
        set(modhost ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:ModuleKit::modhost>)
    else()
        set(modhost ModuleKit::modhost)
    endif()
    # modhost check runs each test in a child under a time limit of its own. Under an emulator,
    # or built with this tree's sanitizers, the sweeps run many times slower than natively, so its
    # default limit would time them out on a loaded machine.
    set(args ${ARGN})
    if((CMAKE_CROSSCOMPILING_EMULATOR OR MODULES_SANITIZERS) AND NOT "--timeout" IN_LIST args)
        list(APPEND args --timeout 120)
    endif()
    add_test(NAME ${target}.modhost_check COMMAND ${modhost} check $<TARGET_FILE:${target}> ${args})
endfunction()
