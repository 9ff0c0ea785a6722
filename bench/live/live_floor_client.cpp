// The floor that modhost live's CPU is measured against: the least JACK client doing the port
// work live does for one module. In every period it reads every event of each MIDI input port
// and writes each audio output port whole (every sample, the value of the last message read),
// and nothing else; its main thread sleeps until SIGINT or SIGTERM. On leaving it prints the
// periods it ran: "periods P".
//   live_floor_client --name NAME [--inputs K] [--outputs N]
#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<jack_port_t*> inputs;
std::vector<jack_port_t*> outputs;
float held = 0;
uint64_t periods = 0;

int onProcess(jack_nframes_t frames, void*) {
    ++periods;
    for (jack_port_t* port : inputs) {
        void* buffer = jack_port_get_buffer(port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) == 0 && event.size > 0) {
                uint32_t word = 0;
                for (size_t b = 0; b < event.size && b < 3; ++b) {
                    word |= uint32_t{event.buffer[b]} << (8 * b);
                }
                held = static_cast<float>(word);
            }
        }
    }
    for (jack_port_t* port : outputs) {
        auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
        for (jack_nframes_t n = 0; n < frames; ++n) {
            out[n] = held;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "floor";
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
    std::printf("periods %llu\n", static_cast<unsigned long long>(periods));
    return 0;
}
