/*
 * Drives one plug-in instance through its LV2 life: the constructor prepares buffers,
 * instantiates, connects ports, attaches the worker and activates, and the destructor undoes this.
 * A cycle is clearMidi(), then events added in frame order, then run(), then reading the outputs.
 * The plug-in keeps raw pointers into the vectors here, so they must not be resized once ports are
 * connected.
 */
#include "tests/bridge64/probe_instance.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace probe {

namespace {

// Relies on the null entry that ends the list. Without a map feature it returns null, and the
// constructor then leaves the atom types at 0.
const LV2_URID_Map* mapOf(const LV2_Feature* const* features) {
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0) {
            return static_cast<const LV2_URID_Map*>((*f)->data);
        }
    }
    return nullptr;
}

}  // namespace

ProbeInstance::ProbeInstance(const LV2_Descriptor* descriptor, const bridge::ModuleFile& module,
                             double rate, const std::string& bundle,
                             const LV2_Feature* const* features, ProbeWorker* worker,
                             uint32_t client)
    : descriptor_(descriptor), module_(module), worker_(worker), client_(client) {
    if (const LV2_URID_Map* map = mapOf(features)) {
        sequenceType_ = map->map(map->handle, LV2_ATOM__Sequence);
        midiType_ = map->map(map->handle, LV2_MIDI__MidiEvent);
        chunkType_ = map->map(map->handle, LV2_ATOM__Chunk);
    }
    using bridge::PortKind;
    // Elements of uint64_t give the 8-byte alignment atoms require; 65536 bytes make 8192 of them.
    midiIns_.assign(portCount(module, PortKind::midiInput),
                    std::vector<uint64_t>(kSequenceBytes / 8));
    midiOuts_.assign(portCount(module, PortKind::midiOutput),
                     std::vector<uint64_t>(kSequenceBytes / 8));
    signalIns_.assign(portCount(module, PortKind::signalInput), std::vector<float>(kMostFrames));
    // Filled with -1 so that a frame the plug-in never wrote can be told from silence it did
    // write.
    signalOuts_.assign(portCount(module, PortKind::signalOutput),
                       std::vector<float>(kMostFrames, -1.0f));
    controls_.assign(portCount(module, PortKind::control), 0.0f);
    // Has to follow the mapping and the sizing above, as it stamps sequenceType_ into each input
    // buffer.
    clearMidi();
    instance_ = descriptor->instantiate(descriptor, rate, bundle.c_str(), features);
    if (instance_ == nullptr) {
        return;
    }
    // The LV2 port index is the position in module.ports, while the ordinal picks a buffer among
    // ports of the same kind: a signalInput at index 5 with ordinal 1 is given signalIns_[1].
    for (uint32_t index = 0; index < module.ports.size(); ++index) {
        const bridge::Port& port = module.ports[index];
        void* data = nullptr;
        switch (port.kind) {
            case PortKind::midiInput:
                data = midiIns_[port.ordinal].data();
                break;
            case PortKind::midiOutput:
                data = midiOuts_[port.ordinal].data();
                break;
            case PortKind::signalOutput:
                data = signalOuts_[port.ordinal].data();
                break;
            case PortKind::signalInput:
                data = signalIns_[port.ordinal].data();
                break;
            case PortKind::control:
                data = &controls_[port.ordinal];
                break;
        }
        descriptor->connect_port(instance_, index, data);
    }
    // The free-wheeling port comes right after the module's own: with 7 ports, its index is 7.
    descriptor->connect_port(instance_, static_cast<uint32_t>(module.ports.size()), &freeWheeling_);
    if (worker_ != nullptr && descriptor->extension_data != nullptr) {
        // extension_data may answer null for a plug-in without a worker interface; the null is
        // stored, and ProbeWorker checks for it.
        worker_->attach(client_,
                        static_cast<const LV2_Worker_Interface*>(
                            descriptor->extension_data(LV2_WORKER__interface)),
                        instance_);
    }
    if (descriptor->activate != nullptr) {
        descriptor->activate(instance_);
    }
}

ProbeInstance::~ProbeInstance() {
    // There is nothing to undo when instantiate refused. Otherwise LV2 wants deactivate before
    // cleanup.
    if (instance_ != nullptr) {
        if (descriptor_->deactivate != nullptr) {
            descriptor_->deactivate(instance_);
        }
        descriptor_->cleanup(instance_);
    }
}

void ProbeInstance::disconnect(uint32_t index) {
    descriptor_->connect_port(instance_, index, nullptr);
}

void ProbeInstance::clearMidi() {
    for (auto& buffer : midiIns_) {
        LV2_Atom_Sequence* s = sequence(buffer);
        s->atom.type = sequenceType_;
        // An atom's size leaves out its own header, so an empty sequence still counts the 8 bytes
        // of unit and pad. Unit 0 means the stamps are frames.
        s->atom.size = sizeof(LV2_Atom_Sequence_Body);
        s->body.unit = 0;
        s->body.pad = 0;
    }
}

// Since atom.size counts from the body, body plus size is where the next event goes. A 3-byte
// message takes 16 bytes of event header plus 3, padded to 24, so an empty sequence grows from 8
// to 32. The event's own size stays 3; the padding only keeps the next event aligned.
void ProbeInstance::addAtom(uint32_t ordinal, uint32_t frame, LV2_URID type, const void* body,
                            uint32_t size) {
    LV2_Atom_Sequence* s = sequence(midiIns_[ordinal]);
    auto* event =
        reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&s->body) + s->atom.size);
    event->time.frames = frame;
    event->body.type = type;
    event->body.size = size;
    std::memcpy(event + 1, body, size);
    s->atom.size += static_cast<uint32_t>(lv2_atom_pad_size(sizeof(LV2_Atom_Event) + size));
}

void ProbeInstance::addMidi(uint32_t ordinal, uint32_t frame, const uint8_t* bytes, uint32_t size) {
    addAtom(ordinal, frame, midiType_, bytes, size);
}

void ProbeInstance::addMidi(uint32_t ordinal, uint32_t frame,
                            std::initializer_list<uint8_t> bytes) {
    addMidi(ordinal, frame, bytes.begin(), static_cast<uint32_t>(bytes.size()));
}

// Copies the events out, so the result outlives the next run(). Atoms of other types are skipped.
std::vector<Midi> ProbeInstance::midiOut(uint32_t ordinal) const {
    std::vector<Midi> events;
    const auto* s = reinterpret_cast<const LV2_Atom_Sequence*>(midiOuts_[ordinal].data());
    LV2_ATOM_SEQUENCE_FOREACH(s, event) {
        if (event->body.type == midiType_) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(event + 1);
            events.push_back({static_cast<uint32_t>(event->time.frames),
                              std::vector<uint8_t>(bytes, bytes + event->body.size)});
        }
    }
    return events;
}

// Uses the same type filter as midiOut(), so both agree on the number of events.
uint32_t ProbeInstance::midiOutCount(uint32_t ordinal) const {
    uint32_t count = 0;
    const auto* s = reinterpret_cast<const LV2_Atom_Sequence*>(midiOuts_[ordinal].data());
    LV2_ATOM_SEQUENCE_FOREACH(s, event) {
        count += event->body.type == midiType_ ? 1 : 0;
    }
    return count;
}

void ProbeInstance::run(uint32_t frames) {
    // LV2 has the host put the buffer's capacity in atom.size and the plug-in replace it with the
    // length it wrote. It must be set again before each run, or the last cycle's length would pass
    // for the capacity.
    for (auto& buffer : midiOuts_) {
        LV2_Atom_Sequence* s = sequence(buffer);
        s->atom.type = chunkType_;
        s->atom.size = outputCapacity_;
    }
    descriptor_->run(instance_, frames);
    // Responses go out after the plug-in's run() on the same thread. Those the worker finishes
    // later wait for the next cycle.
    if (worker_ != nullptr) {
        worker_->deliver(client_);
    }
}

}  // namespace probe
