# The 64-bit tree (build/linux64): the LV2 bridge's plug-in, which a 64-bit host loads, and its
# probe. The module interface is 32-bit, so nothing built here includes include/module_abi; a
# test checks the sources for it.
# The build type and the C++ settings come from the top-level file, as for the 32-bit tree.

option(MODULES_BUILD_TESTS "Build the tests" ${PROJECT_IS_TOP_LEVEL})
option(MODULES_BUILD_BENCHMARKS "Build the benchmarks" OFF)
if(MODULES_BUILD_TESTS)
    enable_testing()
endif()

include(GNUInstallDirs)
include(cmake/ProjectWarnings.cmake)
find_package(Threads REQUIRED)

add_subdirectory(bridge/shared)
add_subdirectory(bridge/plugin)

if(MODULES_BUILD_TESTS)
    add_subdirectory(tools/modhost/hooks)
    add_subdirectory(tests/bridge64)
endif()

if(MODULES_BUILD_BENCHMARKS AND EXISTS ${PROJECT_SOURCE_DIR}/bench/bridge64/CMakeLists.txt)
    add_subdirectory(bench/bridge64)
endif()
