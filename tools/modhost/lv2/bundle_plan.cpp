/*
 * Works out which files a bundle is to hold and where their bytes come from, leaving the writing
 * to others. Both planners fill a BundleFiles with texts made here and copies to take, starting
 * from the plug-ins read out of the bundle. An install goes through the installed plug-ins first,
 * so that the stems and library names in use are known before the new modules get theirs. A
 * removal resolves its names first, then keeps the rest. The lists handed in are appended to, not
 * cleared, and may be partly filled when a planner returns false.
 */
#include "tools/modhost/lv2/bundle_plan.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <set>

namespace modhost::lv2 {

namespace {

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A library copied into the bundle: named relative to it.
bool insideBundle(const std::string& library) {
    return !library.empty() && library[0] != '/';
}

// A file that cannot be opened counts as different, so its library gets a path of its own instead
// of sharing one unchecked. With both ends given, std::equal is also false when one file is merely
// the start of the other.
bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) {
        return false;
    }
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// Copies `name` from the bundle as it was, once.
void keepFile(const std::string& bundle, const std::string& name, std::set<std::string>* named,
              BundleFiles* files) {
    // Two kept plug-ins may share lib/a.so: the second insert fails and adds no copy. A repeated
    // entry would make the writing fail, as it creates each file with O_EXCL.
    if (named->insert(name).second) {
        files->copies.push_back({name, bundle + "/" + name, false});
    }
}

void keepPlugin(const std::string& bundle, const InstalledPlugin& plugin,
                std::set<std::string>* named, BundleFiles* files) {
    keepFile(bundle, plugin.stem + ".ttl", named, files);
    keepFile(bundle, plugin.stem + ".module", named, files);
    if (insideBundle(plugin.file.library)) {
        keepFile(bundle, plugin.file.library, named, files);
    }
}

// With "amp" and "amp_2" taken, "amp" gives "amp_3". The result is not reserved here: the caller
// adds it to its set before asking again.
std::string freeStem(const std::string& stem, const std::set<std::string>& taken) {
    std::string free = stem;
    for (int n = 2; taken.count(free) != 0; ++n) {
        free = stem + "_" + std::to_string(n);
    }
    return free;
}

// The advice holds because planRemoval finds a plug-in by its stem even when its module file
// cannot be read.
std::string unreadable(const InstalledPlugin& plugin) {
    return plugin.error + " (modhost lv2 remove " + plugin.stem + " takes it out)";
}

}  // namespace

bool planInstall(const std::string& bundle, const std::vector<InstalledPlugin>& installed,
                 const std::vector<std::string>& canonical, const BundleSettings& settings,
                 const BridgeBinaries& binaries, bool copy, std::vector<BundleModule>* modules,
                 BundleFiles* files, std::vector<std::string>* kept, std::string* error) {
    std::set<std::string> uris;
    for (const BundleModule& module : *modules) {
        uris.insert(module.uri);
    }
    std::map<std::string, std::string> replacedStems;
    std::set<std::string> stems;
    std::vector<ManifestEntry> entries;
    std::set<std::string> named;
    // A library in the bundle by its name there: where its bytes come from.
    std::map<std::string, std::string> libraries;
    for (const InstalledPlugin& plugin : installed) {
        if (!plugin.error.empty()) {
            *error = unreadable(plugin);
            return false;
        }
        // Recorded before the test for a replacement, so that no new module takes the stem of a
        // plug-in being replaced: it is held for the module with that URI.
        stems.insert(plugin.stem);
        if (uris.count(plugin.file.uri) != 0) {
            replacedStems[plugin.file.uri] = plugin.stem;
            continue;
        }
        kept->push_back(plugin.file.uri);
        entries.push_back({plugin.file.uri, plugin.stem});
        keepPlugin(bundle, plugin, &named, files);
        // Only kept plug-ins count here. The library of a replaced one leaves its name free, so a
        // changed build can take the same lib/NAME again.
        if (insideBundle(plugin.file.library)) {
            libraries[plugin.file.library] = bundle + "/" + plugin.file.library;
        }
    }
    // By URI, so that the names given do not hang on the order of the libraries.
    std::vector<size_t> order(modules->size());
    // Indices are sorted instead of the modules, because canonical[k] belongs to (*modules)[k].
    // Two new modules with the stem "amp" and the URIs urn:a and urn:b get "amp" and "amp_2",
    // whichever was given first.
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return (*modules)[a].uri < (*modules)[b].uri; });
    for (size_t k : order) {
        BundleModule& module = (*modules)[k];
        const auto replaced = replacedStems.find(module.uri);
        if (replaced != replacedStems.end()) {
            module.stem = replaced->second;
        } else {
            module.stem = freeStem(module.stem, stems);
            stems.insert(module.stem);
        }
        if (copy) {
            const std::string name = "lib/" + baseName(canonical[k]);
            // The map gives the source of the bytes, which for a library added in this loop is its
            // canonical path, as nothing is in the bundle yet. Two modules of /x/a.so share
            // lib/a.so; /y/a.so with other bytes, for the stem "amp", goes to lib/amp/a.so.
            const auto there = libraries.find(name);
            module.library = there == libraries.end() || sameBytes(there->second, canonical[k])
                                 ? name
                                 : "lib/" + module.stem + "/" + baseName(canonical[k]);
            // Fails when the name is already listed with the same bytes, from a kept plug-in or an
            // earlier module: that copy serves this module too.
            if (libraries.emplace(module.library, canonical[k]).second) {
                named.insert(module.library);
                files->copies.push_back({module.library, canonical[k], false});
            }
        }
        entries.push_back({module.uri, module.stem});
        // The stem and the library have to be final by now, since both texts are made from the
        // module as it stands.
        files->texts.push_back({module.stem + ".ttl", moduleTurtle(module, settings)});
        files->texts.push_back({module.stem + ".module", moduleFile(module, settings)});
    }
    // Made after the loop, when the entries are complete, but put first among the texts.
    files->texts.insert(files->texts.begin(), {"manifest.ttl", manifestTurtle(entries)});
    // The programs come from `binaries`, not from the old bundle, so the kept plug-ins get these
    // ones too.
    files->copies.push_back({kHelperFileName, binaries.helper, true});
    files->copies.push_back({kPluginFileName, binaries.plugin, true});
    return true;
}

bool planRemoval(const std::string& bundle, const std::vector<InstalledPlugin>& installed,
                 const std::vector<std::string>& names, BundleFiles* files,
                 std::vector<std::string>* removed, size_t* remaining, std::string* error) {
    std::set<std::string> gone;
    for (const std::string& name : names) {
        const auto found =
            std::find_if(installed.begin(), installed.end(), [&](const InstalledPlugin& plugin) {
                // The URI is compared only when the module file could be read; a broken plug-in is
                // reached by its stem.
                return plugin.stem == name || (plugin.error.empty() && plugin.file.uri == name);
            });
        if (found == installed.end()) {
            *error = name + ": no plug-in of " + bundle + " has this URI or stem";
            return false;
        }
        // A plug-in named twice, say by its URI and by its stem, is reported once.
        if (gone.insert(found->stem).second) {
            removed->push_back(found->error.empty() ? found->file.uri : found->stem);
        }
    }
    std::vector<ManifestEntry> entries;
    std::set<std::string> named;
    for (const InstalledPlugin& plugin : installed) {
        if (gone.count(plugin.stem) != 0) {
            continue;
        }
        // Tested after the skip above: a broken plug-in may be taken out, but one that stays stops
        // the removal, as the manifest needs its URI and the copies need its library.
        if (!plugin.error.empty()) {
            *error = unreadable(plugin);
            return false;
        }
        entries.push_back({plugin.file.uri, plugin.stem});
        keepPlugin(bundle, plugin, &named, files);
    }
    *remaining = entries.size();
    files->texts.push_back({"manifest.ttl", manifestTurtle(entries)});
    // These sources, like those of the kept files, lie in the bundle itself, so it must stay in
    // place until the new one is filled.
    files->copies.push_back({kHelperFileName, bundle + "/" + kHelperFileName, true});
    files->copies.push_back({kPluginFileName, bundle + "/" + kPluginFileName, true});
    return true;
}

}  // namespace modhost::lv2
