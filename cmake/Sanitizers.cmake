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

