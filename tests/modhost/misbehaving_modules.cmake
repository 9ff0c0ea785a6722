# Modules that crash or hang in info (while describing their pins) or in play (at the first
# note), or end the process at the first note or as they load, each one fault.
set(misbehaving_modules)
foreach(fault CRASH HANG)
    foreach(where NOTE PINS)
        string(TOLOWER "misbehaving_${fault}_${where}" module)
        add_module_plugin(${module}
            ${PROJECT_SOURCE_DIR}/tests/modhost/check/broken_modules/level_module.cpp
            ${CMAKE_CURRENT_LIST_DIR}/misbehaving_module.cpp)
        target_compile_definitions(${module} PRIVATE MISBEHAVE_${fault})
        if(where STREQUAL "PINS")
            target_compile_definitions(${module} PRIVATE MISBEHAVE_IN_PINS)
        endif()
        list(APPEND misbehaving_modules ${module})
    endforeach()
endforeach()
foreach(where NOTE LOAD)
    string(TOLOWER "misbehaving_exit_${where}" module)
    add_module_plugin(${module}
        ${PROJECT_SOURCE_DIR}/tests/modhost/check/broken_modules/level_module.cpp
        ${CMAKE_CURRENT_LIST_DIR}/misbehaving_module.cpp)
    target_compile_definitions(${module} PRIVATE MISBEHAVE_EXIT)
    if(where STREQUAL "LOAD")
        target_compile_definitions(${module} PRIVATE MISBEHAVE_AT_LOAD)
    endif()
    list(APPEND misbehaving_modules ${module})
endforeach()
