// One run of the host library over both plug-ins and the example module Note Gate, for a memory
// checker to watch: a walk through each module's life (open, events, parameter changes,
// block-size changes, close), then every host sequence of a seed corpus (Note Gate, which has no
// fuzzer of its own, takes the decoder's: the harness drives any module). Exits 1 with a message on
// anything unexpected.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/host_sequence.h"
#include "host/host_instance.h"

namespace {

bool fail(const std::string& what) {
    std::fprintf(stderr, "memcheck_session: %s\n", what.c_str());
    return false;
}

void MODULE_CDECL noRoutine(void*) {}

// The usual life of an instance, with the block size changed under it; the host's guarded blocks
// must come through untouched.
bool walkThrough(const host::ModuleLibrary& library, bool withCallback) {
    host::HostOptions options;
    options.withCallback = withCallback;
    std::string error;
    auto instance = host::HostInstance::create(library, options, &error);
    if (!instance) {
        return fail(error);
    }
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(64);
    instance->open();
    for (int32_t block = 0; block < 4; ++block) {
        instance->sendMidi(instance->clock(), 0x403C90 + block, 0);
        instance->sendMidi(instance->clock(), 0xF8, 1);
        instance->process();
    }
    for (size_t pin = 0; pin < instance->layout().size(); ++pin) {
        if (instance->layout()[pin].description.dataType == PinDataType::Int16) {
            instance->setParameter(static_cast<int32_t>(pin), 2);
        }
    }
    instance->sendPinStatus(2, static_cast<int32_t>(PinStatus::Updating));
    instance->setBlockSize(256);
    instance->sendMidi(instance->clock(), 0x7F40B1, 1);
    instance->setBlockSize(16);
    instance->sendMidi(instance->clock(), 0x403C92, 1);
    instance->runRoutine(&noRoutine);
    instance->open();
    instance->process();
    instance->getProcessFunction();
    if (!instance->guardsIntact()) {
        return fail(library.path() + ": a write past a block");
    }
    if (instance->close() != 1) {
        return fail(library.path() + ": close did not yield 1");
    }
    return true;
}

// Every file of the corpus folder, through the host-sequence harness.
bool replay(const host::ModuleLibrary& library, const std::string& folder, int* count) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    if (error || files.empty()) {
        return fail(folder + ": no seed sequences");
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        fuzz::runHostSequence(library, bytes.data(), bytes.size());
        ++*count;
    }
    return true;
}

}  // namespace

int main() {
    const struct {
        const char* path;
        const char* corpus;
    } plugins[] = {
        {QUORVEL_LIBRARY, FUZZ_CORPUS_DIR "/decoder_sequence"},
        {SELECTOR_LIBRARY, FUZZ_CORPUS_DIR "/selector_sequence"},
        {NOTE_GATE_LIBRARY, FUZZ_CORPUS_DIR "/decoder_sequence"},
    };
    int sequences = 0;
    for (const auto& plugin : plugins) {
        std::string error;
        auto library = host::ModuleLibrary::load(plugin.path, &error);
        if (!library) {
            fail(error);
            return 1;
        }
        if (!walkThrough(*library, true) || !walkThrough(*library, false) ||
            !replay(*library, plugin.corpus, &sequences)) {
            return 1;
        }
    }
    std::printf("memcheck_session: %zu modules walked through, %d seed sequences replayed\n",
                std::size(plugins), sequences);
    return 0;
}
