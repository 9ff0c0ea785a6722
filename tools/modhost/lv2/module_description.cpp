/*
 * Loads a module library in a guarded child process and brings its description back to the parent.
 * describeModule maps shared memory, publishes it through `shared` and runs describeInChild, which
 * loads the library, plans its ports and stores the encoded result there; the parent then decodes
 * it. encodeDescription and decodeDescription must handle the same fields in the same order, as
 * the bytes carry no field names. `shared` is one variable for the process, so calls to
 * describeModule must not overlap.
 */
#include "tools/modhost/lv2/module_description.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "host/host_instance.h"
#include "host/pin_layout.h"
#include "module_abi/module_properties.h"
#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/process/guarded_run.h"
#include "tools/modhost/process/library_loading.h"

namespace modhost::lv2 {

namespace {

// `modhost info`'s own limit, once the library has loaded.
constexpr double kDescribeSeconds = 10.0;
// Room for the texts of any module: the check allows 4096 bytes per list text; pages the child
// leaves untouched cost nothing.
constexpr size_t kSharedBytes = 16u << 20;

// Laid over the start of the mapping. `bytes` is declared with one element but stands for all the
// room after `size`, up to kSharedBytes.
struct SharedDescription {
    uint32_t size;
    char bytes[1];
};

// What the child writes into; set by the parent before the fork.
SharedDescription* shared = nullptr;

// A number is its decimal digits and a line break, which is what Reader::number looks for.
void putNumber(int64_t value, std::string* out) {
    *out += std::to_string(value);
    *out += '\n';
}

// The length goes first, so a text may hold line breaks or digits without confusing the reader:
// "ab" is written as 2, a line break, then ab.
void putText(const std::string& text, std::string* out) {
    putNumber(static_cast<int64_t>(text.size()), out);
    *out += text;
}

// Reads in the order the bytes were written and moves at_ forward as it goes. It keeps a
// reference, so the string must outlive it. After a failed read the position is of no use, and the
// caller has to give up.
class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool number(int64_t* value) {
        const size_t end = bytes_.find('\n', at_);
        if (end == std::string::npos) {
            return false;
        }
        const std::string digits = bytes_.substr(at_, end - at_);
        char* stop = nullptr;
        *value = std::strtoll(digits.c_str(), &stop, 10);
        at_ = end + 1;
        return !digits.empty() && *stop == '\0';
    }
    bool number(int32_t* value) {
        int64_t wide = 0;
        const bool read = number(&wide);
        *value = static_cast<int32_t>(wide);
        return read;
    }
    bool text(std::string* value) {
        int64_t size = 0;
        // The sign is tested before the cast, as a negative size would turn into a huge one. The
        // size is compared with what is left rather than added to at_, so the sum cannot overflow.
        if (!number(&size) || size < 0 || static_cast<size_t>(size) > bytes_.size() - at_) {
            return false;
        }
        *value = bytes_.substr(at_, static_cast<size_t>(size));
        at_ += static_cast<size_t>(size);
        return true;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// The child's work: argv is the library and the input count.
int describeInChild(int argc, char** argv) {
    if (argc != 2) {
        return badInput("describing a module needs its library and its input count");
    }
    const std::string path = argv[0];
    const auto inputs = static_cast<int32_t>(std::strtol(argv[1], nullptr, 10));
    std::string error;
    auto library = loadModuleLibrary(path, &error);
    if (library == nullptr) {
        return badInput(error);
    }
    ModuleProperties properties{};
    library->getModuleProperties(0, &properties);
    // Refused here because the URI would otherwise be the bare prefix, the same for every such
    // module.
    if (properties.identifier == nullptr || properties.identifier[0] == '\0') {
        return badInput(path + ": the module has no identifier, which its plug-in URI is made of");
    }
    ModuleDescription description;
    description.identifier = properties.identifier;
    // Kept beside the text because a null name and an empty one both end up as "", and the flag is
    // what tells them apart afterwards.
    description.hasName = properties.name != nullptr;
    description.name = description.hasName ? properties.name : "";
    description.hasAbout = properties.about != nullptr;
    description.about = description.hasAbout ? properties.about : "";
    auto instance = host::HostInstance::create(*library, host::HostOptions(), &error);
    if (instance == nullptr) {
        return badInput(error);
    }
    const std::vector<PinDescription> descriptions = instance->describePins();
    int32_t count = host::describedPinCount(descriptions);
    // The described pins already include the repeating input once, so only the further ones are
    // added: 3 described pins and 4 inputs make 3 + 3 = 6. Without such an input the requested
    // count is ignored and description.inputs stays 0.
    if (autoDuplicatedMidiInput(descriptions)) {
        description.inputs = inputs;
        count += inputs - 1;
    }
    if (!planPorts(host::layoutPins(descriptions, count), &description.ports, &error)) {
        return badInput(path + ": " + error);
    }
    const std::string bytes = encodeDescription(description);
    // Tested before the copy, which would otherwise run past the end of the mapping. Taking off
    // the whole struct size, padding included, leaves slightly less than the real room.
    if (bytes.size() > kSharedBytes - sizeof(SharedDescription)) {
        return badInput(path + ": the module's texts are too long to install");
    }
    std::memcpy(shared->bytes, bytes.data(), bytes.size());
    shared->size = static_cast<uint32_t>(bytes.size());
    return 0;
}

}  // namespace

std::string encodeDescription(const ModuleDescription& description) {
    std::string out;
    putText(description.name, &out);
    putText(description.identifier, &out);
    putText(description.about, &out);
    putNumber(description.hasName ? 1 : 0, &out);
    putNumber(description.hasAbout ? 1 : 0, &out);
    putNumber(description.inputs, &out);
    putNumber(static_cast<int64_t>(description.ports.size()), &out);
    for (const PlannedPort& port : description.ports) {
        putNumber(static_cast<int64_t>(port.kind), &out);
        putText(port.name, &out);
        const ControlValues& control = port.control;
        putNumber(control.list ? 1 : 0, &out);
        putNumber(control.minimum, &out);
        putNumber(control.maximum, &out);
        putNumber(control.defaultValue, &out);
        putNumber(static_cast<int64_t>(control.items.size()), &out);
        for (const ControlItem& item : control.items) {
            putText(item.name, &out);
            putNumber(item.value, &out);
        }
    }
    return out;
}

// Reads into a local and assigns it at the very end, so `description` is unchanged when the bytes
// are cut short or malformed.
bool decodeDescription(const std::string& bytes, ModuleDescription* description) {
    Reader in(bytes);
    ModuleDescription read;
    int32_t hasName = 0;
    int32_t hasAbout = 0;
    int64_t ports = 0;
    if (!in.text(&read.name) || !in.text(&read.identifier) || !in.text(&read.about) ||
        !in.number(&hasName) || !in.number(&hasAbout) || !in.number(&read.inputs) ||
        !in.number(&ports) || ports < 0) {
        return false;
    }
    read.hasName = hasName != 0;
    read.hasAbout = hasAbout != 0;
    for (int64_t p = 0; p < ports; ++p) {
        PlannedPort port{};
        int32_t kind = 0;
        int32_t list = 0;
        int64_t items = 0;
        // The range is tested before the cast, so that no number outside the enum becomes a
        // PortKind. The test relies on `control` being the last kind: one added after it would be
        // refused here.
        if (!in.number(&kind) || kind < 0 ||
            kind > static_cast<int32_t>(bridge::PortKind::control) || !in.text(&port.name) ||
            !in.number(&list) || !in.number(&port.control.minimum) ||
            !in.number(&port.control.maximum) || !in.number(&port.control.defaultValue) ||
            !in.number(&items) || items < 0) {
            return false;
        }
        port.kind = static_cast<bridge::PortKind>(kind);
        port.control.list = list != 0;
        for (int64_t k = 0; k < items; ++k) {
            ControlItem item{};
            if (!in.text(&item.name) || !in.number(&item.value)) {
                return false;
            }
            port.control.items.push_back(item);
        }
        read.ports.push_back(port);
    }
    // Bytes left over mean that writer and reader disagree about the format, so they count as a
    // failure too.
    if (!in.atEnd()) {
        return false;
    }
    *description = read;
    return true;
}

int describeModule(const std::string& library, int32_t inputs, ModuleDescription* description) {
    // MAP_SHARED is what lets the parent see the child's writes; with a private mapping they would
    // stay in the child's own copy. MAP_NORESERVE avoids setting aside swap space for the full
    // size.
    void* memory = mmap(nullptr, kSharedBytes, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        return badInput("cannot share memory with a child process");
    }
    // Has to come before runGuarded, since the child knows the mapping only through the value this
    // pointer has at the fork.
    shared = static_cast<SharedDescription*>(memory);
    // Should the child end with code 0 without storing anything, the parent reads an empty string,
    // which fails to decode and is reported.
    shared->size = 0;
    // Copies, because argv needs writable character arrays that last until runGuarded returns.
    std::string path = library;
    std::string count = std::to_string(inputs);
    char* argv[] = {&path[0], &count[0], nullptr};
    int code = runGuarded(commandName(), &describeInChild, 2, argv, kDescribeSeconds);
    // Any other code means the child or its guard has already reported the failure, so the memory
    // is not read.
    if (code == 0) {
        const std::string bytes(shared->bytes, shared->size);
        if (!decodeDescription(bytes, description)) {
            code =
                badInput(library + ": the child process that loaded it answered nothing readable");
        }
    }
    // Reached on success and on failure alike. The bytes were copied into a string first, so
    // nothing decoded points into the mapping.
    munmap(memory, kSharedBytes);
    shared = nullptr;
    return code;
}

}  // namespace modhost::lv2
