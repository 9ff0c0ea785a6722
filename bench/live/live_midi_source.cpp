// A steady MIDI load for the live benchmarks: a JACK client that puts a given number of note
// messages on each of its output ports in every period, spread over the period, until it is
// stopped (SIGINT, SIGTERM, or the end of --seconds).
//   live_midi_source --ports K --per-period M [--seconds S] [--connect PORT]... [--xruns 1]
//                    [--name CLIENT]
// Port k is connected to the k-th --connect destination (the list repeats when shorter). With
// --xruns 1 it prints, on leaving, the xruns the server reported while it was active and the
// periods it ran: "xruns N periods P".
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<bool> stopping{false};
std::vector<jack_port_t*> ports;
int perPeriod = 1;
uint32_t sent = 0;
std::atomic<uint32_t> xruns{0};
std::atomic<uint32_t> periods{0};

void onSignal(int) {
    stopping.store(true);
}

int onXrun(void*) {
    xruns.fetch_add(1);
    return 0;
}

int onProcess(jack_nframes_t frames, void*) {
    periods.fetch_add(1, std::memory_order_relaxed);
    for (size_t k = 0; k < ports.size(); ++k) {
        void* buffer = jack_port_get_buffer(ports[k], frames);
        jack_midi_clear_buffer(buffer);
        for (int m = 0; m < perPeriod; ++m) {
            const auto offset = static_cast<jack_nframes_t>(m * frames / perPeriod);
            const jack_midi_data_t bytes[3] = {
                static_cast<jack_midi_data_t>((sent & 1) != 0 ? 0x80 : 0x90),
                static_cast<jack_midi_data_t>(36 + (sent / 2) % 48), 100};
            jack_midi_event_write(buffer, offset, bytes, 3);
            ++sent;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 1;
    double seconds = 0;
    std::vector<std::string> destinations;
    bool reportXruns = false;
    std::string name = "midi_source";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--ports") {
            count = std::atoi(argv[i + 1]);
        } else if (option == "--per-period") {
            perPeriod = std::atoi(argv[i + 1]);
        } else if (option == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        } else if (option == "--connect") {
            destinations.push_back(argv[i + 1]);
        } else if (option == "--name") {
            name = argv[i + 1];
        } else if (option == "--xruns") {
            reportXruns = std::atoi(argv[i + 1]) != 0;
        } else {
            std::fprintf(stderr, "live_midi_source: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "live_midi_source: no JACK server\n");
        return 2;
    }
    for (int k = 0; k < count; ++k) {
        ports.push_back(jack_port_register(client, ("out " + std::to_string(k + 1)).c_str(),
                                           JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
    }
    jack_set_process_callback(client, &onProcess, nullptr);
    jack_set_xrun_callback(client, &onXrun, nullptr);
    signal(SIGINT, &onSignal);
    signal(SIGTERM, &onSignal);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "live_midi_source: cannot activate\n");
        return 2;
    }
    for (size_t k = 0; k < ports.size() && !destinations.empty(); ++k) {
        const std::string& destination = destinations[k % destinations.size()];
        if (jack_connect(client, jack_port_name(ports[k]), destination.c_str()) != 0) {
            std::fprintf(stderr, "live_midi_source: cannot connect to %s\n", destination.c_str());
        }
    }
    for (double waited = 0; !stopping.load() && (seconds <= 0 || waited < seconds);
         waited += 0.05) {
        usleep(50000);
    }
    jack_deactivate(client);
    jack_client_close(client);
    if (reportXruns) {
        std::printf("xruns %u periods %u\n", xruns.load(), periods.load());
    }
    return 0;
}
