# add_module_plugin(NAME SOURCES...): a module library named NAME (no "lib" prefix) built from a
# deliverable's sources and the module layer, exporting exactly getModuleProperties and makeModule
# and depending on nothing but the C and C++ runtimes.
set(MODULE_PLUGIN_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(add_module_plugin name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE module_base project_warnings)
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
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
