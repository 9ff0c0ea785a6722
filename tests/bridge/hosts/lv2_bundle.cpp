/*
 * Creates a temporary folder, has the bridge's install command fill it with LV2 bundles, and reads
 * back what lv2ls and lv2info report about them. Listing takes two stages: lv2ls gives the URIs,
 * then one lv2info run per URI gives text that is parsed into ports. Each port's kind comes from
 * its type URIs, and the symbol lookups rely on that kind. The folder's path is the shared state,
 * so install has to come before plugins for there to be anything to list.
 */
#include "tests/bridge/hosts/lv2_bundle.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "tests/support/child_process.h"

namespace bridge_test {

namespace {

// A nonzero return stops the nftw walk, so the first entry that can't be removed ends the cleanup.
// remove() takes both files and empty directories.
int removeEntry(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path);
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Matches on URI endings, so the namespace before the '#' is ignored. A port has several types:
// one gives the direction, another the sort of data. Types ending in #InputPort and #AudioPort
// give signalInput; without #InputPort the same port counts as an output.
Lv2PortKind kindOf(const std::vector<std::string>& types) {
    auto has = [&](const char* suffix) {
        for (const std::string& type : types) {
            if (type.size() >= std::string(suffix).size() &&
                type.compare(type.size() - std::string(suffix).size(), std::string::npos, suffix) ==
                    0) {
                return true;
            }
        }
        return false;
    };
    const bool input = has("#InputPort");
    if (has("#AtomPort")) {
        return input ? Lv2PortKind::midiInput : Lv2PortKind::midiOutput;
    }
    if (has("#CVPort") || has("#AudioPort")) {
        return input ? Lv2PortKind::signalInput : Lv2PortKind::signalOutput;
    }
    // A control output ends up as other, so control means a port the host can set.
    return has("#ControlPort") && input ? Lv2PortKind::control : Lv2PortKind::other;
}

// lv2info's "Port N:" blocks: the type URIs (the first after "Type:", the rest on lines of their
// own), "Symbol:" and "Name:".
std::vector<Lv2Port> portsOf(const std::string& info) {
    std::vector<Lv2Port> ports;
    std::vector<std::string> types;
    bool inTypes = false;
    // A port's kind is known only once all its types are read, so it is set when the next port
    // begins or the text ends. Clearing the types keeps them from leaking into the next port.
    auto finish = [&] {
        if (!ports.empty()) {
            ports.back().kind = kindOf(types);
        }
        types.clear();
    };
    for (const std::string& line : test_support::lines(info)) {
        const std::string text = trimmed(line);
        if (text.rfind("Port ", 0) == 0 && text.back() == ':') {
            finish();
            // Offset 5 skips "Port ", and atoi stops at the colon: "Port 12:" gives index 12.
            ports.push_back(
                {static_cast<uint32_t>(std::atoi(text.c_str() + 5)), Lv2PortKind::other, "", ""});
            inTypes = false;
        } else if (ports.empty()) {
            continue;
        } else if (text.rfind("Type:", 0) == 0) {
            types.push_back(trimmed(text.substr(5)));
            // Further URIs count as types only while this is set; any other line within the port
            // clears it, so a later URI isn't taken for a type.
            inTypes = true;
        } else if (inTypes && text.rfind("http", 0) == 0) {
            types.push_back(text);
        } else {
            inTypes = false;
            if (text.rfind("Symbol:", 0) == 0) {
                ports.back().symbol = trimmed(text.substr(7));
            } else if (text.rfind("Name:", 0) == 0) {
                ports.back().name = trimmed(text.substr(5));
            }
        }
    }
    finish();
    return ports;
}

}  // namespace

std::vector<std::string> Lv2Plugin::symbols(Lv2PortKind kind) const {
    std::vector<std::string> found;
    for (const Lv2Port& port : ports) {
        if (port.kind == kind) {
            found.push_back(port.symbol);
        }
    }
    return found;
}

std::string Lv2Plugin::controlSymbol(const std::string& name) const {
    for (const Lv2Port& port : ports) {
        // The first match in port order wins, so a name that is a prefix of another can pick the
        // wrong one if it is too short.
        if (port.kind == Lv2PortKind::control && port.name.rfind(name, 0) == 0) {
            return port.symbol;
        }
    }
    return "no control port named " + name;
}

Lv2Folder::Lv2Folder() {
    char pattern[] = "/tmp/modhost_lv2_test_XXXXXX";
    // If this fails, path_ stays empty and the destructor has nothing to remove.
    if (mkdtemp(pattern) != nullptr) {
        path_ = pattern;
    }
}

Lv2Folder::~Lv2Folder() {
    if (!path_.empty()) {
        // FTW_DEPTH visits a directory's contents before the directory, which must be empty to be
        // removed. FTW_PHYS keeps the walk from following symbolic links out of the folder.
        nftw(path_.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

bool Lv2Folder::install(const std::vector<std::string>& arguments, std::string* error) const {
    std::vector<std::string> command = {"lv2",      "install",     "--into",   path_,
                                        "--plugin", BRIDGE_PLUGIN, "--helper", BRIDGE_HELPER};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const test_support::ChildResult result = test_support::runChild(MODHOST_PROGRAM, command);
    if (result.exitCode != 0) {
        *error = "modhost lv2 install exited with " + std::to_string(result.exitCode) + ": " +
                 result.out + result.err;
        return false;
    }
    return true;
}

bool Lv2Folder::plugins(std::vector<Lv2Plugin>* found, std::string* error) const {
    // Replaces any earlier value and stays set in this process after the return.
    setenv("LV2_PATH", path_.c_str(), 1);
    const test_support::ChildResult listed = test_support::runChild(LV2LS_PROGRAM, {});
    if (listed.exitCode != 0) {
        *error = "lv2ls exited with " + std::to_string(listed.exitCode) + ": " + listed.err;
        return false;
    }
    for (const std::string& uri : test_support::lines(listed.out)) {
        if (uri.empty()) {
            continue;
        }
        const test_support::ChildResult info = test_support::runChild(LV2INFO_PROGRAM, {uri});
        if (info.exitCode != 0) {
            *error = "lv2info " + uri + " exited with " + std::to_string(info.exitCode) + ": " +
                     info.err;
            return false;
        }
        // Appends to what the caller passed in; if a later lv2info run fails, the plug-ins read so
        // far remain in the list.
        found->push_back({uri, portsOf(info.out)});
    }
    return true;
}

}  // namespace bridge_test
