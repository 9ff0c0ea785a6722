// modhost info: what a module library describes.
#include <cstdio>
#include <string>

#include "host/host_instance.h"
#include "host/module_library.h"
#include "tools/modhost/commands.h"

namespace modhost {

namespace {

const char* directionName(PinDirection direction) {
    return direction == PinDirection::Input ? "input" : "output";
}

void printText(const char* label, const char* text) {
    std::printf("%s: %s\n", label, text != nullptr ? text : "(none)");
}

}  // namespace

int runInfo(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: modhost info LIB\n");
        return 2;
    }
    const std::string path = argv[0];
    std::string error;
    auto library = host::ModuleLibrary::load(path, &error);
    if (library == nullptr) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 2;
    }
    ModuleProperties properties{};
    if (library->getModuleProperties(0, &properties) != 1) {
        std::fprintf(stderr, "modhost: %s: getModuleProperties(0) refused\n", path.c_str());
        return 2;
    }
    printText("name", properties.name);
    printText("identifier", properties.identifier);
    printText("about", properties.about);
    auto instance = host::HostInstance::create(*library, host::HostOptions(), &error);
    if (instance == nullptr) {
        std::fprintf(stderr, "modhost: %s\n", error.c_str());
        return 2;
    }
    std::printf("pins:\n");
    int32_t index = 0;
    for (const PinDescription& pin : instance->describePins()) {
        std::printf("  %d \"%s\" %s type %d default %s list %s flags 0x%x\n", index++,
                    pin.name != nullptr ? pin.name : "", directionName(pin.direction),
                    static_cast<int>(pin.dataType),
                    pin.defaultText != nullptr ? pin.defaultText : "-",
                    pin.listText != nullptr ? pin.listText : "-", pin.flags);
    }
    return 0;
}

}  // namespace modhost
