# What `cmake --install` puts into the prefix for module authors: the interface headers, the
# layer's archive and headers, add_module_plugin and add_modhost_check with the export files they
# link with, the module host library a host or an author's test links (ModuleKit::module_host),
# the guide, the example, the templates, the toolchain files, a CMake package
# (find_package(ModuleKit CONFIG)), pkg-config files, and modhost where this platform has one.
# All of it is component `kit`; the two modules
# are the user package's (cmake/Packaging.cmake) and stay out of a plain install.
include(CMakePackageConfigHelpers)

set(MODULEKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ModuleKit)
set(MODULEKIT_TOOLCHAINS_DIR ${CMAKE_INSTALL_DATADIR}/ModuleKit/toolchains)
set(kit_generated ${PROJECT_BINARY_DIR}/kit)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/module_abi ${PROJECT_SOURCE_DIR}/module_base
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT kit
    FILES_MATCHING PATTERN "*.h" PATTERN record_entries.h EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT kit
    FILES_MATCHING PATTERN "*.h")
install(TARGETS module_abi module_base module_host EXPORT ModuleKitTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kit)
if(TARGET modhost)
    install(TARGETS modhost EXPORT ModuleKitTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kit)
endif()
install(EXPORT ModuleKitTargets NAMESPACE ModuleKit:: DESTINATION ${MODULEKIT_CMAKE_DIR}
    COMPONENT kit)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kit/ModuleKitConfig.cmake.in
    ${kit_generated}/ModuleKitConfig.cmake
    INSTALL_DESTINATION ${MODULEKIT_CMAKE_DIR}
    PATH_VARS MODULEKIT_TOOLCHAINS_DIR)
# A 64-bit project, or another major version, is told this package does not fit.
write_basic_package_version_file(${kit_generated}/ModuleKitConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${kit_generated}/ModuleKitConfig.cmake
    ${kit_generated}/ModuleKitConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/ModulePlugin.cmake
    ${PROJECT_SOURCE_DIR}/cmake/module_exports.map
    ${PROJECT_SOURCE_DIR}/cmake/module_exports.def
    DESTINATION ${MODULEKIT_CMAKE_DIR} COMPONENT kit)

install(FILES
    ${PROJECT_SOURCE_DIR}/cmake/toolchains/linux-i386.cmake
    ${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-i686.cmake
    DESTINATION ${MODULEKIT_TOOLCHAINS_DIR} COMPONENT kit)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/cmake/toolchains/wine-run.sh
    DESTINATION ${MODULEKIT_TOOLCHAINS_DIR} COMPONENT kit)

# pkg-config: modulekit for a module (the layer, its flags and the two entry points to keep),
# modulekit-abi for a host (the interface headers alone).
if(WIN32)
    set(MODULEKIT_KEEP_ENTRIES "-Wl,--undefined=_getModuleProperties -Wl,--undefined=_makeModule")
else()
    set(MODULEKIT_KEEP_ENTRIES "-Wl,--undefined=getModuleProperties -Wl,--undefined=makeModule")
endif()
# The files find the prefix from where they are (${pcfiledir}), so the kit can move.
file(RELATIVE_PATH MODULEKIT_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" MODULEKIT_PC_TO_PREFIX "${MODULEKIT_PC_TO_PREFIX}")
foreach(pc modulekit modulekit-abi)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/kit/${pc}.pc.in ${kit_generated}/${pc}.pc @ONLY)
    install(FILES ${kit_generated}/${pc}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT kit)
endforeach()

# What an author reads, laid out as in the tree so that the pages' links hold: the guide, the
# layer's README, Note Gate with its tests, under share/doc/PACKAGE; the templates modhost new
# writes from (built into it as well), under share/ModuleKit/template.
install(FILES ${PROJECT_SOURCE_DIR}/docs/writing-a-module.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT kit)
install(FILES ${PROJECT_SOURCE_DIR}/module_base/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/module_base COMPONENT kit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/note_gate
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT kit)
install(FILES ${PROJECT_SOURCE_DIR}/tests/examples/note_gate_test.cpp
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/tests/examples COMPONENT kit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/modhost/new/template/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/ModuleKit/template COMPONENT kit)
