// The module libraries of one folder, as a host finds them there: each file whose own bytes say
// it is a module library, with the record magic its makeModule gives, so that two libraries a
// host cannot tell apart are named together.
#ifndef TOOLS_MODHOST_CHECK_FOLDER_CHECK_H
#define TOOLS_MODHOST_CHECK_FOLDER_CHECK_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/modhost/check/isolation.h"
#include "tools/modhost/check/report.h"

namespace modhost::check {

// The folder's regular files, by name: module libraries in `libraries`, every other file with why
// it is none ("notes.txt: not a library ...") in `skipped`. False with `error` set when the
// folder cannot be read.
bool findModuleLibraries(const std::string& folder, std::vector<std::string>* libraries,
                         std::vector<std::string>* skipped, std::string* error);

// One test per library, each in a child of its own under the time limit, that runs its
// makeModule and reads the record's magic; then "magics", which fails on a magic two of them
// share, naming both. The lines go to `lines` as each test ends, when it is not null.
LibraryReport checkFolderMagics(const std::string& folder,
                                const std::vector<std::string>& libraries, uint32_t seed,
                                const IsolationOptions& isolation, FILE* lines);

}  // namespace modhost::check

#endif
