/*
 * Puts module descriptions into the test bundle, hosts the plug-in loaded from it and turns its
 * output into text or values a test can compare. The module that addDecoder() or addEcho() returns
 * goes to host(), which finds the plug-in's descriptor by that module's URI. Each instance from
 * one probe shares its library, URID map and log, and awaitLines() searches that log.
 * decoderValues() gives the expected samples and framesOtherThan() checks an instance's output
 * against them.
 */
#include "tests/bridge64/bridge_probe.h"

#include <time.h>

#include <sstream>

namespace probe {

PluginLibrary& BridgeProbe::library() {
    if (library_ == nullptr) {
        library_ = std::make_unique<PluginLibrary>(bundle_.path());
    }
    return *library_;
}

bridge::ModuleFile BridgeProbe::addDecoder(const std::string& stem) {
    return bundle_.add(stem, decoderModule("urn:probe:" + stem, bundle_.library()));
}

bridge::ModuleFile BridgeProbe::addEcho(const std::string& stem) {
    using bridge::PortKind;
    bridge::ModuleFile module;
    module.uri = "urn:probe:" + stem;
    module.library = bundle_.library();
    // The second number counts within a kind, so the signal outputs appended below are 0 to 5
    // although they come seventh to twelfth in the list.
    module.ports = {{PortKind::midiInput, 0},   {PortKind::midiInput, 1}, {PortKind::midiOutput, 0},
                    {PortKind::signalInput, 0}, {PortKind::control, 0},   {PortKind::control, 1}};
    for (uint32_t o = 0; o < 6; ++o) {
        module.ports.push_back({PortKind::signalOutput, o});
    }
    return bundle_.add(stem, module);
}

std::vector<std::string> BridgeProbe::awaitLines(const std::vector<std::string>& words,
                                                 size_t count) {
    std::vector<std::string> found;
    // At 2 ms a step this waits at least 20 seconds before giving up; it then returns the lines it
    // has, so the caller must check how many came.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // Each attempt reads the whole log again; without clearing, a line would count once per
        // attempt.
        found.clear();
        for (const std::string& line : log_.lines()) {
            bool all = true;
            for (const std::string& word : words) {
                all = all && line.find(word) != std::string::npos;
            }
            if (all) {
                found.push_back(line);
            }
        }
        if (found.size() >= count) {
            return found;
        }
        const timespec step{0, 2000000};
        nanosleep(&step, nullptr);
    }
    return found;
}

Hosted BridgeProbe::host(const bridge::ModuleFile& module, bool withWorker, double rate,
                         bool withMap, int32_t blockLength, int32_t schedPriority,
                         const std::shared_ptr<ProbeWorker>& shared) {
    Hosted hosted;
    uint32_t client = 0;
    if (withWorker) {
        // A shared worker has several clients, and the number from addClient() ties this instance
        // to its own. Without `withWorker`, `shared` is ignored.
        hosted.worker = shared != nullptr ? shared : std::make_shared<ProbeWorker>();
        client = hosted.worker->addClient();
    }
    hosted.features = std::make_unique<HostFeatures>(
        withMap ? &map_ : nullptr, &log_,
        hosted.worker != nullptr ? hosted.worker->feature(client) : nullptr, blockLength,
        schedPriority);
    const LV2_Descriptor* descriptor = library().descriptor(module.uri);
    EXPECT_NE(descriptor, nullptr) << module.uri;
    // An unknown URI fails the test but still returns, with a null instance that callers must
    // check before using it.
    if (descriptor != nullptr) {
        hosted.instance =
            std::make_unique<ProbeInstance>(descriptor, module, rate, bundle_.path() + "/",
                                            hosted.features->list(), hosted.worker.get(), client);
    }
    return hosted;
}

// Takes at most four bytes. {0x90, 60, 100} gives the word 0x643C90, status 144, channel 1 and
// data 60 and 100, each then scaled by 0.1f.
std::array<float, 5> decoderValues(const std::vector<uint8_t>& bytes) {
    uint32_t word = 0;
    for (size_t b = 0; b < bytes.size(); ++b) {
        word |= uint32_t{bytes[b]} << (8 * b);
    }
    const uint32_t status = word & 0xF0;
    // Channels count from 1, so 0x93 gives 4; a system message keeps its low four bits, so 0xF8
    // gives 8.
    const uint32_t channel = status == 0xF0 ? (word & 0x0F) : (word & 0x0F) + 1;
    const auto scaled = [](uint32_t n) {
        // Multiplying as double rounds to float only once, which matters because framesOtherThan()
        // compares exactly.
        return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
    };
    return {scaled(word), scaled(status), scaled(channel), scaled((word >> 8) & 0xFF),
            scaled((word >> 16) & 0xFF)};
}

std::string framesOtherThan(const ProbeInstance& instance, uint32_t o, uint32_t from, uint32_t to,
                            float value) {
    std::ostringstream text;
    int shown = 0;
    uint32_t differing = 0;
    for (uint32_t f = from; f < to; ++f) {
        const float got = instance.signalOut(o)[f];
        if (got != value) {
            ++differing;
            // Only the first four differing frames are listed, but all are counted; no difference
            // leaves the text empty.
            if (shown++ < 4) {
                text << f << ": " << got << "; ";
            }
        }
    }
    if (differing > 0) {
        text << differing << " frames of output " << o << " differ from " << value;
    }
    return text.str();
}

}  // namespace probe
