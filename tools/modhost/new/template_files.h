// The files `modhost new` writes, as templates: the texts of tools/modhost/new/template/, built
// into modhost so that it needs no folder of its own to find them.
#ifndef TOOLS_MODHOST_NEW_TEMPLATE_FILES_H
#define TOOLS_MODHOST_NEW_TEMPLATE_FILES_H

#include <cstddef>

namespace modhost {

struct TemplateFile {
    const char* name;  // as in the template folder: "module.cpp.in"
    const char* text;
};

extern const TemplateFile kTemplateFiles[];
extern const size_t kTemplateFileCount;

}  // namespace modhost

#endif
