// The floor that modhost live's CPU is measured against: the least JACK client doing the port
// work live does for one module. In every period it reads every event of each MIDI input port
// and writes each audio output port whole (every sample, the value of the last message read),
// and nothing else; its main thread sleeps until SIGINT or SIGTERM. On leaving it prints the
// periods it ran: "periods P", and with --time-callback the mean time in its process callback:
// "callback mean N ns".
//   live_floor_client --name NAME [--inputs K] [--outputs N] [--module LIB] [--time-callback 1]
// With --module it does the module's own work too, and nothing of modhost's engine: the library
// opened at the server's block size, every message handed to its event entry as it comes, its
// process call, and each of its sample-buffer outputs copied into a port as it stands.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/module_library.h"
#include "host/pin_layout.h"

namespace {

std::vector<jack_port_t*> inputs;
std::vector<jack_port_t*> outputs;
float held = 0;
uint64_t periods = 0;
bool timing = false;
int64_t callbackNanoseconds = 0;

// With --module: the instance, its MIDI input pin and its sample-buffer output blocks.
std::unique_ptr<host::HostInstance> instance;
std::vector<const float*> moduleBlocks;
int32_t moduleClock = 0;

int64_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

uint32_t messageWord(const jack_midi_event_t& event) {
    uint32_t word = 0;
    for (size_t b = 0; b < event.size && b < 3; ++b) {
        word |= uint32_t{event.buffer[b]} << (8 * b);
    }
    return word;
}

void plainPeriod(jack_nframes_t frames) {
    for (jack_port_t* port : inputs) {
        void* buffer = jack_port_get_buffer(port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) == 0 && event.size > 0) {
                held = static_cast<float>(messageWord(event));
            }
        }
    }
    for (jack_port_t* port : outputs) {
        auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
        for (jack_nframes_t n = 0; n < frames; ++n) {
            out[n] = held;
        }
    }
}

void modulePeriod(jack_nframes_t frames) {
    instance->setClock(moduleClock);
    for (size_t input = 0; input < inputs.size(); ++input) {
        void* buffer = jack_port_get_buffer(inputs[input], frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) == 0 && event.size > 0) {
                instance->sendMidi(moduleClock + static_cast<int32_t>(event.time),
                                   static_cast<int32_t>(messageWord(event)),
                                   static_cast<int32_t>(input));
            }
        }
    }
    instance->process();
    moduleClock += static_cast<int32_t>(frames);
    for (size_t o = 0; o < outputs.size(); ++o) {
        auto* out = static_cast<float*>(jack_port_get_buffer(outputs[o], frames));
        const float* block = o < moduleBlocks.size() ? moduleBlocks[o] : nullptr;
        for (jack_nframes_t n = 0; n < frames; ++n) {
            out[n] = block != nullptr ? block[n] : 0.0f;
        }
    }
}

int onProcess(jack_nframes_t frames, void*) {
    const int64_t begin = timing ? now() : 0;
    ++periods;
    if (instance != nullptr) {
        modulePeriod(frames);
    } else {
        plainPeriod(frames);
    }
    if (timing) {
        callbackNanoseconds += now() - begin;
    }
    return 0;
}

// The library opened at `frames` with a host that watches nothing; its outputs' blocks.
bool openModule(const std::string& path, jack_nframes_t frames, jack_nframes_t rate,
                size_t* outputCount) {
    std::string error;
    static std::unique_ptr<host::ModuleLibrary> library;
    library = host::ModuleLibrary::load(path, &error);
    if (library == nullptr) {
        std::fprintf(stderr, "live_floor_client: %s\n", error.c_str());
        return false;
    }
    host::HostOptions options;
    options.observer = std::make_shared<host::HostObserver>();
    instance = host::HostInstance::create(*library, options, &error);
    if (instance == nullptr) {
        std::fprintf(stderr, "live_floor_client: %s\n", error.c_str());
        return false;
    }
    instance->setSampleRate(static_cast<float>(rate));
    instance->setBlockSize(static_cast<int32_t>(frames));
    instance->prepare();
    instance->open();
    const std::vector<host::PinSlot>& layout = instance->layout();
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        const PinDescription& description = layout[pin].description;
        if (description.direction == PinDirection::Output &&
            description.dataType == PinDataType::SampleBuffer) {
            host::SampleBlock* block = instance->block(static_cast<int32_t>(pin));
            moduleBlocks.push_back(block != nullptr ? block->data() : nullptr);
        }
    }
    *outputCount = moduleBlocks.size();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "floor";
    std::string module;
    int inputCount = 1;
    int outputCount = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--name") {
            name = argv[i + 1];
        } else if (option == "--inputs") {
            inputCount = std::atoi(argv[i + 1]);
        } else if (option == "--outputs") {
            outputCount = std::atoi(argv[i + 1]);
        } else if (option == "--module") {
            module = argv[i + 1];
        } else if (option == "--time-callback") {
            timing = std::atoi(argv[i + 1]) != 0;
        } else {
            std::fprintf(stderr, "live_floor_client: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // Blocked before the client library starts its threads, which inherit the mask: only the
    // main thread takes the signals, in sigwait.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(
        name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr) {
        std::fprintf(stderr, "live_floor_client: the JACK server refused %s\n", name.c_str());
        return 2;
    }
    if (!module.empty()) {
        size_t count = 0;
        if (!openModule(module, jack_get_buffer_size(client), jack_get_sample_rate(client),
                        &count)) {
            jack_client_close(client);
            return 2;
        }
        outputCount = static_cast<int>(count);
    }
    for (int k = 0; k < inputCount; ++k) {
        const std::string port = inputCount == 1 ? "MIDI" : "MIDI In " + std::to_string(k + 1);
        inputs.push_back(
            jack_port_register(client, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
    }
    for (int k = 0; k < outputCount; ++k) {
        outputs.push_back(jack_port_register(client, ("out " + std::to_string(k + 1)).c_str(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    }
    jack_set_process_callback(client, &onProcess, nullptr);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "live_floor_client: cannot activate\n");
        return 2;
    }
    int signal = 0;
    sigwait(&stops, &signal);
    jack_deactivate(client);
    jack_client_close(client);
    if (instance != nullptr) {
        instance->close();
    }
    std::printf("periods %llu\n", static_cast<unsigned long long>(periods));
    if (timing && periods > 0) {
        std::printf("callback mean %lld ns\n",
                    static_cast<long long>(callbackNanoseconds / static_cast<int64_t>(periods)));
    }
    return 0;
}
