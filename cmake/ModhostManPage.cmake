# modhost.1, made with help2man from modhost --help and --version, with each command's own
# --help as a section of its own. Run at build time:
#   cmake -DMODHOST=path -DHELP2MAN=path -DOUTPUT=modhost.1 -P ModhostManPage.cmake
foreach(variable MODHOST HELP2MAN OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "ModhostManPage.cmake needs -D${variable}=...")
    endif()
endforeach()

# Text shown as it stands in roff: backslashes and hyphens escaped, no line read as a request.
function(roff_verbatim text result)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    # The open box that marks trailing blanks, by its name, whatever the reader's encoding.
    string(REPLACE "␣" "\\[u2423]" text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

set(include_text "[COMMANDS]\n")
foreach(command info play check live "lv2 install" "lv2 list")
    separate_arguments(words UNIX_COMMAND "${command}")
    execute_process(COMMAND ${MODHOST} ${words} --help
        OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "modhost ${command} --help failed: ${status}")
    endif()
    roff_verbatim("${help}" help)
    string(APPEND include_text ".SS \"modhost ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND include_text
    "[EXIT STATUS]\n"
    "0 when the command did what was asked, 1 when a check or the module failed, 2 on bad input\n"
    "(one line on standard error naming the fault).\n")

get_filename_component(folder ${OUTPUT} DIRECTORY)
set(include_file ${folder}/modhost.h2m)
file(WRITE ${include_file} "${include_text}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1
        "--name=load, play and check modules of the 32-bit module interface"
        --include=${include_file} --output=${OUTPUT} ${MODHOST}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed: ${status}")
endif()
