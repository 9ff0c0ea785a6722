// A folder of LV2 bundles of the test's own, filled by `modhost lv2 install`, and what the
// platform's own tools (lv2ls, lv2info) read in it: the plug-ins' URIs and their ports.
#ifndef TESTS_BRIDGE_HOSTS_LV2_BUNDLE_H
#define TESTS_BRIDGE_HOSTS_LV2_BUNDLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace bridge_test {

enum class Lv2PortKind { midiInput, midiOutput, signalOutput, signalInput, control, other };

struct Lv2Port {
    uint32_t index;
    Lv2PortKind kind;
    std::string symbol;
    std::string name;
};

struct Lv2Plugin {
    std::string uri;
    std::vector<Lv2Port> ports;

    // The symbols of the ports of `kind`, in index order.
    std::vector<std::string> symbols(Lv2PortKind kind) const;
    // The symbol of the control port whose name begins with `name` (a module's names may end in
    // spaces), or a text that names no port.
    std::string controlSymbol(const std::string& name) const;
};

class Lv2Folder {
  public:
    // A new empty folder under /tmp, removed with all it holds when this goes.
    Lv2Folder();
    Lv2Folder(const Lv2Folder&) = delete;
    Lv2Folder& operator=(const Lv2Folder&) = delete;
    ~Lv2Folder();

    const std::string& path() const { return path_; }
    // `modhost lv2 install --into PATH` of this build's bridge with `arguments`; false with its
    // output in `error`.
    bool install(const std::vector<std::string>& arguments, std::string* error) const;
    // Every plug-in lv2ls finds with LV2_PATH this folder alone, with the ports lv2info shows.
    bool plugins(std::vector<Lv2Plugin>* found, std::string* error) const;

  private:
    std::string path_;
};

}  // namespace bridge_test

#endif
