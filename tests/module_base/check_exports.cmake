# What a host finds in a module library file:
#   cmake -DNM=... -DREADELF=... -DLIBRARIES=a;b [-DSANITIZED=ON] -P check_exports.cmake
#   - the dynamic symbols it defines are exactly getModuleProperties and makeModule;
#   - it needs nothing but the C and C++ runtimes (libc, libm, libstdc++, libgcc_s), and in a
#     sanitized build the sanitizer runtimes;
#   - it is a 32-bit ELF file for Intel 80386;
#   - its file name has no "lib" prefix.
# Prints one line per fault found and fails when there is any.
cmake_minimum_required(VERSION 3.25)

set(expected_exports getModuleProperties makeModule)
set(allowed_needed libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1)
set(faults "")

foreach(library IN LISTS LIBRARIES)
    get_filename_component(name "${library}" NAME)
    if(NOT EXISTS "${library}")
        list(APPEND faults "${name}: no such file")
        continue()
    endif()
    if(name MATCHES "^lib")
        list(APPEND faults "${name}: has the lib prefix")
    endif()

    execute_process(COMMAND "${NM}" -D --defined-only "${library}"
        OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        list(APPEND faults "${name}: nm failed: ${error}")
    else()
        string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
        set(exports "")
        foreach(line IN LISTS lines)
            # "address type name", the name possibly with a version suffix.
            if(line MATCHES "[ \t]([^ \t@]+)(@.*)?$")
                list(APPEND exports "${CMAKE_MATCH_1}")
            endif()
        endforeach()
        list(SORT exports)
        if(NOT exports STREQUAL expected_exports)
            string(REPLACE ";" " " shown "${exports}")
            list(APPEND faults "${name}: exports [${shown}], not exactly getModuleProperties makeModule")
        endif()
    endif()

    execute_process(COMMAND "${READELF}" -h -d "${library}"
        OUTPUT_VARIABLE elf RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        list(APPEND faults "${name}: readelf failed: ${error}")
        continue()
    endif()
    if(NOT elf MATCHES "Class:[ \t]+ELF32")
        list(APPEND faults "${name}: not a 32-bit ELF file")
    endif()
    if(NOT elf MATCHES "Machine:[ \t]+Intel 80386")
        list(APPEND faults "${name}: not built for Intel 80386")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${elf}")
    foreach(line IN LISTS needed_lines)
        string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" needed "${line}")
        if(SANITIZED AND needed MATCHES "^lib(asan|ubsan|lsan|tsan)\\.so")
            continue()
        endif()
        if(NOT needed IN_LIST allowed_needed)
            list(APPEND faults "${name}: needs ${needed}")
        endif()
    endforeach()
endforeach()

if(faults)
    foreach(fault IN LISTS faults)
        message("${fault}")
    endforeach()
    message(FATAL_ERROR "module library check failed")
endif()
list(LENGTH LIBRARIES checked)
message("${checked} module libraries checked")
