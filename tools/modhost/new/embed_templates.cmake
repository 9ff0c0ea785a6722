# cmake -DOUTPUT=FILE.cpp -DTEMPLATES=DIR -P embed_templates.cmake: the files of DIR as
# modhost::kTemplateFiles (tools/modhost/new/template_files.h), each text as bytes, so that no
# character in a template needs escaping.
file(GLOB names RELATIVE ${TEMPLATES} ${TEMPLATES}/*.in)
list(SORT names)
set(arrays "")
set(entries "")
set(index 0)
foreach(name ${names})
    file(READ ${TEMPLATES}/${name} bytes HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
    string(APPEND arrays "const char kText${index}[] = {${bytes} 0};\n")
    string(APPEND entries "    {\"${name}\", kText${index}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
    "// Made by tools/modhost/new/embed_templates.cmake from tools/modhost/new/template/.\n"
    "#include \"tools/modhost/new/template_files.h\"\n\n"
    "namespace modhost {\nnamespace {\n${arrays}}  // namespace\n\n"
    "const TemplateFile kTemplateFiles[] = {\n${entries}};\n"
    "const size_t kTemplateFileCount = sizeof kTemplateFiles / sizeof kTemplateFiles[0];\n\n"
    "}  // namespace modhost\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
