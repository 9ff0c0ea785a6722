# MODULES_SANITIZERS: sanitizers every target is built with (e.g. address,undefined), so that a
# sanitized host and the plug-ins it loads share one runtime. Any report ends the program.
# MODULES_FUZZING adds libFuzzer's coverage to every target; only the fuzzers link libFuzzer.
set(MODULES_SANITIZERS "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")
option(MODULES_FUZZING "Instrument every target for libFuzzer (clang only)" OFF)

if(MODULES_SANITIZERS)
    add_compile_options(-fsanitize=${MODULES_SANITIZERS} -fno-sanitize-recover=all
        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${MODULES_SANITIZERS})
endif()
if(MODULES_FUZZING)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang puts the sanitizer runtime into executables only: a sanitized plug-in then takes it from
# the host that loads it, and so cannot be linked with --no-undefined.
if(MODULES_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(MODULE_PLUGIN_RUNTIME_FROM_HOST ON)
else()
    set(MODULE_PLUGIN_RUNTIME_FROM_HOST OFF)
endif()
