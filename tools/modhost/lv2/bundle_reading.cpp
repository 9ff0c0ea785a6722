/*
 * Reads a bundle back at two depths. installedPlugins goes by the module files alone and keeps an
 * unreadable one as an entry with its error, so that the others are still listed. readBundle
 * builds on it but stops at the first error, and adds the names and symbols from each Turtle file
 * after matching its ports to the module file's. The Turtle is searched line by line, not parsed,
 * so this relies on the layout install writes.
 */
#include "tools/modhost/lv2/bundle_reading.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/modhost/lv2/turtle_text.h"

namespace modhost::lv2 {

namespace {

bool readText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    // An empty file inserts nothing and sets the stream's failbit, which is not looked at: the
    // text is then "" and the result true.
    bytes << in.rdbuf();
    *text = bytes.str();
    return true;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Sorted because readdir promises no order. "." and ".." are among the names, so callers filter
// them; a folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            names.push_back(entry->d_name);
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The text must be longer than the ending, so a file named just ".module" does not pass as a
    // plug-in with an empty stem.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The value after `key` on a line of the Turtle ("lv2:index 3 ;"), the key indented.
bool valueAfter(const std::string& line, const std::string& key, std::string* value) {
    // For the key "lv2:index", the line "    lv2:index 3 ;" gives "3 ;": the closing mark stays in
    // the value. Comparing the key with its space keeps a longer word that starts the same from
    // matching.
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, key.size() + 1, key + " ") != 0) {
        return false;
    }
    *value = line.substr(start + key.size() + 1);
    return true;
}

bool stringAfter(const std::string& line, const std::string& key, std::string* value) {
    std::string rest;
    size_t at = 0;
    return valueAfter(line, key, &rest) && readTurtleString(rest, &at, value);
}

// The name and the ports' indices, symbols and names, from the lines install writes.
bool readTurtle(const std::string& text, ListedModule* module) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string value;
        // The plug-in's own name comes first, its project's after the ports.
        if (stringAfter(line, "doap:name", &value)) {
            module->name = module->name.empty() ? value : module->name;
        } else if (valueAfter(line, "lv2:index", &value)) {
            // An index line opens a port, and the symbol and name lines after it go to that last
            // port, so the index has to come first. strtol stops at the " ;" behind the number.
            module->ports.push_back({});
            module->ports.back().index =
                static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
        } else if (module->ports.empty()) {
            // Before the first index line there is no port to fill, and back() or pop_back() on
            // the empty list would be undefined.
            continue;
        } else if (stringAfter(line, "lv2:symbol", &value)) {
            module->ports.back().symbol = value;
        } else if (stringAfter(line, "lv2:name", &value)) {
            module->ports.back().name = value;
        } else if (valueAfter(line, "lv2:designation", &value) &&
                   value.compare(0, 17, "lv2:freeWheeling ") == 0) {
            // The bridge's own port after the module's, which the module file does not list.
            module->ports.pop_back();
        }
    }
    return true;
}

}  // namespace

bool isBundle(const std::string& folder) {
    struct stat status {};
    return stat((folder + "/manifest.ttl").c_str(), &status) == 0;
}

std::vector<std::string> bundlesIn(const std::string& folder) {
    std::vector<std::string> bundles;
    for (const std::string& name : namesIn(folder)) {
        const std::string path = folder + "/" + name;
        // The leading '.' rules out "." and ".." and also the hidden folders writeBundle fills
        // beside a bundle, which hold a manifest.ttl before they are complete.
        if (name[0] != '.' && isFolder(path) && isBundle(path)) {
            bundles.push_back(path);
        }
    }
    return bundles;
}

std::vector<InstalledPlugin> installedPlugins(const std::string& bundle) {
    std::vector<InstalledPlugin> plugins;
    for (const std::string& name : namesIn(bundle)) {
        if (!endsWith(name, ".module")) {
            continue;
        }
        InstalledPlugin plugin;
        // 7 is the length of ".module": "amp.module" gives "amp".
        plugin.stem = name.substr(0, name.size() - 7);
        const std::string path = bundle + "/" + name;
        std::string text;
        std::string why;
        // `why` is still empty when the file could not be opened, as the parser is then not
        // called; the general words stand in for it.
        if (!readText(path, &text) || !bridge::readModuleFile(text, &plugin.file, &why)) {
            plugin.error = path + ": " + (why.empty() ? "cannot be read" : why);
        }
        plugins.push_back(plugin);
    }
    return plugins;
}

// Modules are appended one by one, so after a false result the list still holds those read before
// the error.
bool readBundle(const std::string& bundle, std::vector<ListedModule>* modules, std::string* error) {
    for (const InstalledPlugin& plugin : installedPlugins(bundle)) {
        if (!plugin.error.empty()) {
            *error = plugin.error;
            return false;
        }
        ListedModule module;
        module.bundle = bundle;
        module.stem = plugin.stem;
        module.file = plugin.file;
        const std::string path = bundle + "/" + plugin.stem + ".module";
        std::string text;
        const std::string turtle = bundle + "/" + module.stem + ".ttl";
        if (!readText(turtle, &text) || !readTurtle(text, &module)) {
            *error = turtle + ": cannot be read";
            return false;
        }
        // Ports after the module's are the bridge's own (freewheeling), not the module's.
        if (module.ports.size() < module.file.ports.size()) {
            *error = turtle + ": " + std::to_string(module.ports.size()) + " ports, but " + path +
                     " has " + std::to_string(module.file.ports.size());
            return false;
        }
        // The count was checked above, so this can only shorten the list: with 4 ports in the
        // module file and 5 in the Turtle, the fifth is dropped.
        module.ports.resize(module.file.ports.size());
        for (size_t p = 0; p < module.ports.size(); ++p) {
            // The kind is taken from the module file by position, so each index must equal its
            // place. Indices 0, 2, 1 stop at p = 1, before port 2 gets the kind of port 1.
            if (module.ports[p].index != static_cast<int32_t>(p)) {
                *error = turtle + ": port " + std::to_string(p) + " is out of order";
                return false;
            }
            module.ports[p].kind = module.file.ports[p].kind;
        }
        modules->push_back(module);
    }
    return true;
}

}  // namespace modhost::lv2
