# 32-bit x86 Windows with Debian's mingw-w64 cross compiler; the test programs run under wine.
#
# The posix thread model, not the win32 one. GoogleTest takes any Windows build for thread-safe
# and uses std::mutex and std::condition_variable, which the win32 model of this g++ lacks; its
# death tests need that too. The posix model has them through winpthread, which every program
# and library here links statically (-static), so nothing is added to what a DLL imports.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Every program is one self-contained .exe: wine finds no C++ runtime or libgcc DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are found where CMAKE_PREFIX_PATH says as well, so that an installed module kit is
# found in its own prefix.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# ctest and gtest_discover_tests run the .exe files through wine, in a prefix of the build's own
# (WINEPREFIX, when set, names another).
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --default-prefix ${CMAKE_BINARY_DIR}/wineprefix)
