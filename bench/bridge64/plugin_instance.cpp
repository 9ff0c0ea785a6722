/*
 * Plays the LV2 host for the bridge plug-in, so that one run call can be timed from this process.
 * Loading picks the module file with the wanted URI, opens the shared library, instantiates the
 * matching descriptor, connects a buffer to every port the module file lists and activates. Each
 * timed run then rewrites the MIDI input and resets the output atoms before calling the plug-in,
 * and the query methods read what that run left in the same buffers. The plug-in holds raw
 * pointers into the instance's options, features and buffers, so these must stay in place until
 * the destructor has unwound the steps.
 */
#include "bench/bridge64/plugin_instance.h"

#include <dirent.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/bridge/latency_stats.h"

namespace bridgebench {

namespace {

constexpr size_t kSequenceBytes = 65536;
// Room for a run of four pieces.
constexpr size_t kSampleFrames = 4 * bridge::kBlockFrames;

// Sorted because readdir promises no order. A directory that cannot be opened gives an empty list,
// which findModule then reports as a missing URI.
std::vector<std::string> moduleFiles(const std::string& bundle) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(bundle.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".module") == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first match in name order wins. A file that cannot be parsed is skipped and its fault
// dropped; `module` is meaningful only when this returns true.
bool findModule(const std::string& bundle, const std::string& uri, bridge::ModuleFile* module,
                std::string* error) {
    for (const std::string& name : moduleFiles(bundle)) {
        std::ifstream file(bundle + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        std::string fault;
        if (bridge::readModuleFile(text.str(), module, &fault) && module->uri == uri) {
            return true;
        }
    }
    *error = "no module file in " + bundle + " has the URI " + uri;
    return false;
}

// The atom:Sequence a MIDI port's buffer holds.
LV2_Atom_Sequence* sequenceOf(std::vector<uint64_t>* buffer) {
    return reinterpret_cast<LV2_Atom_Sequence*>(buffer->data());
}

}  // namespace

std::unique_ptr<PluginInstance> PluginInstance::load(const std::string& bundle,
                                                     const std::string& uri, double rate,
                                                     int32_t block,
                                                     const std::vector<float>& controls,
                                                     int perPeriod, std::string* error,
                                                     const LV2_Feature* extra) {
    std::unique_ptr<PluginInstance> instance(new PluginInstance(perPeriod));
    // On failure the unique_ptr destroys the half-built instance, and the destructor releases only
    // the stages that were reached.
    if (!findModule(bundle, uri, &instance->module_, error) ||
        !instance->open(bundle, uri, rate, block, extra, error)) {
        return nullptr;
    }
    instance->connectPorts(controls);
    if (instance->descriptor_->activate != nullptr) {
        instance->descriptor_->activate(instance->handle_);
    }
    instance->active_ = true;
    return instance;
}

bool PluginInstance::open(const std::string& bundle, const std::string& uri, double rate,
                          int32_t block, const LV2_Feature* extra, std::string* error) {
    // Kept in a member because options_ stores its address, which has to outlive this call.
    block_ = block;
    midiEvent_ = urids_.map(LV2_MIDI__MidiEvent);
    sequence_ = urids_.map(LV2_ATOM__Sequence);
    chunk_ = urids_.map(LV2_ATOM__Chunk);
    const LV2_URID intType = urids_.map(LV2_ATOM__Int);
    // Filled in this order because each list points into the one before: features_ into options_,
    // featureList_ into features_. The all-zero entry ends the options.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         intType, &block_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
         intType, &block_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    features_ = {{LV2_URID__map, urids_.mapFeature()},
                 {LV2_URID__unmap, urids_.unmapFeature()},
                 {LV2_OPTIONS__options, options_.data()},
                 {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    for (const LV2_Feature& feature : features_) {
        featureList_.push_back(&feature);
    }
    if (extra != nullptr) {
        featureList_.push_back(extra);
    }
    // The plug-in finds the end of the feature list by this null.
    featureList_.push_back(nullptr);

    const std::string path = bundle.back() == '/' ? bundle : bundle + "/";
    // RTLD_NOW resolves every function symbol here, so a missing one fails the load and no lazy
    // binding lands inside a timed run.
    library_ = dlopen((path + "modhost-lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        *error = std::string("cannot load the plug-in: ") + dlerror();
        return false;
    }
    auto libDescriptor =
        reinterpret_cast<LV2_Lib_Descriptor_Function>(dlsym(library_, "lv2_lib_descriptor"));
    if (libDescriptor == nullptr) {
        *error = "the plug-in has no lv2_lib_descriptor";
        return false;
    }
    lib_ = libDescriptor(path.c_str(), featureList_.data());
    // Stops at the first matching URI or at the null that ends the plug-in's list. A null lib_
    // skips the loop and ends in the same error as an unlisted URI.
    for (uint32_t k = 0; lib_ != nullptr && descriptor_ == nullptr; ++k) {
        const LV2_Descriptor* descriptor = lib_->get_plugin(lib_->handle, k);
        if (descriptor == nullptr) {
            break;
        }
        if (uri == descriptor->URI) {
            descriptor_ = descriptor;
        }
    }
    if (descriptor_ == nullptr) {
        *error = "the plug-in does not list " + uri;
        return false;
    }
    handle_ = descriptor_->instantiate(descriptor_, rate, path.c_str(), featureList_.data());
    if (handle_ == nullptr) {
        *error = "the plug-in did not instantiate " + uri;
        return false;
    }
    return true;
}

// A port's position in the module file is used as its LV2 port index, so the two orders must
// agree. The buffers must not be resized after connect_port, since the plug-in keeps their
// addresses.
void PluginInstance::connectPorts(const std::vector<float>& controls) {
    buffers_.resize(module_.ports.size());
    for (size_t index = 0; index < module_.ports.size(); ++index) {
        const bridge::Port& port = module_.ports[index];
        std::vector<uint64_t>& buffer = buffers_[index];
        switch (port.kind) {
            case bridge::PortKind::midiInput:
                buffer.assign(kSequenceBytes / 8, 0);
                midiInputs_.push_back(index);
                break;
            case bridge::PortKind::midiOutput:
                buffer.assign(kSequenceBytes / 8, 0);
                midiOutputs_.push_back(index);
                break;
            case bridge::PortKind::signalOutput:
                // Two 4-byte samples fit in each 8-byte word, hence the half. A run must not
                // exceed kSampleFrames frames.
                buffer.assign(kSampleFrames / 2, 0);
                signalOutputs_.push_back(index);
                break;
            case bridge::PortKind::signalInput:
                buffer.assign(kSampleFrames / 2, 0);
                break;
            case bridge::PortKind::control: {
                buffer.assign(1, 0);
                // Controls are matched by ordinal, not by port index; those beyond the given
                // values get 0.
                const float value = port.ordinal < controls.size() ? controls[port.ordinal] : 0.0F;
                std::memcpy(buffer.data(), &value, sizeof(value));
                break;
            }
        }
        descriptor_->connect_port(handle_, static_cast<uint32_t>(index), buffer.data());
    }
    for (size_t index : midiInputs_) {
        LV2_Atom_Sequence* sequence = sequenceOf(&buffers_[index]);
        sequence->atom.type = sequence_;
        // A size covering just the body header means a sequence without events.
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    }
    clearOutputs();
}

// Only the first MIDI input gets the notes; the others are set to empty. perPeriod must not exceed
// bridge::kMaxEvents, the size of the local array.
void PluginInstance::writeInput(uint32_t frames) {
    for (size_t k = 0; k < midiInputs_.size(); ++k) {
        LV2_Atom_Sequence* sequence = sequenceOf(&buffers_[midiInputs_[k]]);
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        if (k != 0) {
            continue;
        }
        Note notes[bridge::kMaxEvents];
        load_.next(frames, notes);
        auto* at = reinterpret_cast<uint8_t*>(sequence + 1);
        for (int n = 0; n < load_.perPeriod(); ++n) {
            auto* event = reinterpret_cast<LV2_Atom_Event*>(at);
            event->time.frames = notes[n].frame;
            event->body.type = midiEvent_;
            event->body.size = 3;
            std::memcpy(event + 1, notes[n].bytes, 3);
            lastNote_ = notes[n];
            // A 16-byte event header plus the padded body makes 24 bytes, so four notes bring
            // atom.size to 8 + 4 * 24 = 104.
            const uint32_t step = sizeof(LV2_Atom_Event) + 8;  // 3 bytes padded to 8
            at += step;
            sequence->atom.size += step;
        }
    }
}

// Before a run an output atom states its capacity, 65536 - 8 = 65528 bytes, as a chunk. The
// plug-in replaces type and size with what it wrote, so this has to be repeated before each run.
void PluginInstance::clearOutputs() {
    for (size_t index : midiOutputs_) {
        LV2_Atom_Sequence* sequence = sequenceOf(&buffers_[index]);
        sequence->atom.type = chunk_;
        sequence->atom.size = kSequenceBytes - sizeof(LV2_Atom);
    }
}

// Input and outputs are prepared before the first clock reading, so the result covers the run call
// alone.
int64_t PluginInstance::timedRun(uint32_t frames) {
    writeInput(frames);
    clearOutputs();
    const int64_t begin = nowNanoseconds();
    descriptor_->run(handle_, frames);
    return nowNanoseconds() - begin;
}

// Counts the MIDI events on the first MIDI output. Call it after a timedRun: until then the atom's
// size is the capacity set by clearOutputs, not a length of events.
uint32_t PluginInstance::midiOutCount() const {
    if (midiOutputs_.empty()) {
        return 0;
    }
    const auto* sequence =
        reinterpret_cast<const LV2_Atom_Sequence*>(buffers_[midiOutputs_[0]].data());
    uint32_t count = 0;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
        count += event->body.type == midiEvent_ ? 1 : 0;
    }
    return count;
}

// `ordinal` counts signal outputs in port order, and `frames` should be the length of the last
// run. An unknown ordinal or zero frames gives 0.
float PluginInstance::lastSample(uint32_t ordinal, uint32_t frames) const {
    if (ordinal >= signalOutputs_.size() || frames == 0) {
        return 0.0F;
    }
    const auto* samples = reinterpret_cast<const float*>(buffers_[signalOutputs_[ordinal]].data());
    return samples[frames - 1];
}

// Unwinds in reverse order of loading. The library is closed last because the deactivate and
// cleanup functions live in it; active_ is tested first because descriptor_ may still be null
// after a failed load.
PluginInstance::~PluginInstance() {
    if (active_ && descriptor_->deactivate != nullptr) {
        descriptor_->deactivate(handle_);
    }
    if (handle_ != nullptr) {
        descriptor_->cleanup(handle_);
    }
    if (lib_ != nullptr && lib_->cleanup != nullptr) {
        lib_->cleanup(lib_->handle);
    }
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

}  // namespace bridgebench
