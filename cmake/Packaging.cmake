# What a user takes away: the two module libraries and how to install them, as a zip for
# Windows and a tar.gz for Linux (cpack in a build tree of that platform).
if(WIN32)
    set(MODULE_PACKAGE_SYSTEM win32)
    set(MODULE_PACKAGE_GENERATOR ZIP)
    set(MODULE_PACKAGE_NOTES ${PROJECT_SOURCE_DIR}/packaging/INSTALL-windows.txt)
else()
    set(MODULE_PACKAGE_SYSTEM linux-i386)
    set(MODULE_PACKAGE_GENERATOR TGZ)
    set(MODULE_PACKAGE_NOTES ${PROJECT_SOURCE_DIR}/packaging/INSTALL-linux.txt)
endif()

# The libraries sit at the top of the package, as they go straight into a host's module folder;
# the import libraries of the Windows build are of no use to a host and stay out. Only the
# package takes them: a plain `cmake --install` installs the kit (cmake/KitInstall.cmake).
install(TARGETS decoder selector
    RUNTIME DESTINATION . COMPONENT modules EXCLUDE_FROM_ALL
    LIBRARY DESTINATION . COMPONENT modules EXCLUDE_FROM_ALL)
install(FILES ${MODULE_PACKAGE_NOTES} DESTINATION . RENAME INSTALL.txt COMPONENT modules
    EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME quorvel-modules)
set(CPACK_PACKAGE_VENDOR "the quorvel authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI decoder and MIDI selector modules for 32-bit hosts")
set(CPACK_SYSTEM_NAME ${MODULE_PACKAGE_SYSTEM})
set(CPACK_GENERATOR ${MODULE_PACKAGE_GENERATOR})
# One archive of the modules component alone: the kit's files stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};modules;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
