# cmake -DOBJDUMP=... -DLIBRARY=... -P check_dll_tables.cmake
# Reads the PE headers, export table and import table of LIBRARY with objdump -p and fails on
# anything a host cannot take as a one-file, 32-bit module library.
cmake_policy(VERSION 3.25)

set(expected_exports getModuleProperties makeModule)
set(allowed_imports KERNEL32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
    OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -p ${LIBRARY} failed: ${dump_error}")
endif()

set(faults "")
if(NOT dump MATCHES "file format pei-i386")
    list(APPEND faults "not a pei-i386 file")
endif()
if(NOT dump MATCHES "\nMagic[ \t]+010b[ \t]+\\(PE32\\)")
    list(APPEND faults "optional header is not PE32")
endif()
if(NOT dump MATCHES "\nCharacteristics[^\n]*\n([ \t]+[^\n]*\n)*[ \t]+DLL\n")
    list(APPEND faults "not marked as a DLL")
endif()

# Export table: the lines after "[Ordinal/Name Pointer] Table" read "\t[   N] name".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n((\t\\[[ 0-9]+\\] [^\n]*\n)*)"
    export_block "${dump}")
set(exports "")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" export_lines "${CMAKE_MATCH_1}")
foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exports "${name}")
endforeach()
list(SORT exports)
if(NOT exports STREQUAL expected_exports)
    string(REPLACE ";" " " found "${exports}")
    list(APPEND faults "exports [${found}], not only getModuleProperties and makeModule")
endif()

# Import table: one "\tDLL Name: X" line per imported library.
string(REGEX MATCHALL "\n\tDLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "^\n\tDLL Name: " "" name "${line}")
    list(APPEND imports "${name}")
    if(NOT name IN_LIST allowed_imports)
        list(APPEND faults "imports ${name}")
    endif()
endforeach()
if(imports STREQUAL "")
    list(APPEND faults "no import table found")
endif()

get_filename_component(file_name ${LIBRARY} NAME)
if(faults)
    # One unwrapped line per fault, then the failure.
    foreach(fault IN LISTS faults)
        message(NOTICE "${file_name}: ${fault}")
    endforeach()
    message(FATAL_ERROR "${file_name}: DLL table check failed")
endif()
message(STATUS "${file_name}: PE32 i386 DLL; exports ${exports}; imports ${imports}")
