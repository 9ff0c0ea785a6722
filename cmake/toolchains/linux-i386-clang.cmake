# 32-bit x86 Linux with clang in -m32 mode and the i386 libraries of a multiarch system. Used for
# the fuzzers, whose runtimes (libFuzzer, the i386 sanitizers) only clang provides.
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
