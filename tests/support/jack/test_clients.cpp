/*
 * Runs the tests' JACK clients on a shared base: open() joins a server, activate() gives JACK a
 * static callback, and that callback forwards each cycle to the virtual period(). The sender's
 * period() writes the scheduled messages that have come due, while the recorder's copies audio and
 * MIDI into storage allocated beforehand. Neither sends nor records until armed, and atomics carry
 * progress between JACK's process thread and the test's thread. Ports are added between open() and
 * activate(), and the recorder's data is read after close().
 */
#include "tests/support/jack/test_clients.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace jack_test {

TestClient::~TestClient() {
    close();
}

bool TestClient::open(const std::string& name) {
    jack_status_t status{};
    // With these options a missing server makes the open fail instead of starting one, and a name
    // already taken fails instead of being altered.
    client_ = jack_client_open(
        name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    return client_ != nullptr;
}

bool TestClient::activate() {
    // Set before activation, because JACK does not accept a new process callback on an active
    // client.
    jack_set_process_callback(client_, &TestClient::onProcess, this);
    return jack_activate(client_) == 0;
}

void TestClient::close() {
    // A second call finds null and does nothing, so a derived destructor and the base one can both
    // close.
    if (client_ != nullptr) {
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }
}

bool TestClient::connect(const std::string& source, const std::string& destination) {
    return jack_connect(client_, source.c_str(), destination.c_str()) == 0;
}

jack_port_t* TestClient::addPort(const std::string& name, const char* type, unsigned long flags) {
    return jack_port_register(client_, name.c_str(), type, flags, 0);
}

int TestClient::onProcess(jack_nframes_t frames, void* self) {
    static_cast<TestClient*>(self)->period(frames);
    return 0;
}

void MidiSender::addPorts(int count) {
    for (int k = 0; k < count; ++k) {
        ports_.push_back(
            addPort("out " + std::to_string(k + 1), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput));
    }
}

void MidiSender::period(jack_nframes_t frames) {
    for (jack_port_t* port : ports_) {
        // JACK wants an output MIDI buffer cleared in each cycle before it is written, so this
        // also happens while unarmed or with nothing due.
        jack_midi_clear_buffer(jack_port_get_buffer(port, frames));
    }
    if (!armed_.load()) {
        return;
    }
    size_t next = next_.load();
    // The scan stops at the first message not yet due, so the schedule must be sorted by period.
    // With periods 0, 0 and 3, two messages go out in the first armed cycle and one in the fourth.
    while (next < messages_.size() && messages_[next].period <= periods_) {
        const ScheduledMessage& message = messages_[next];
        void* buffer = jack_port_get_buffer(ports_[static_cast<size_t>(message.port)], frames);
        // An offset past the cycle moves to its last frame: 100 in a cycle of 64 frames becomes
        // 63.
        jack_midi_event_write(buffer, std::min<jack_nframes_t>(message.offset, frames - 1),
                              message.bytes.data(), message.bytes.size());
        sentAt_[next] = jack_last_frame_time(client());
        ++next;
    }
    // Stored after the sentAt_ entries are written, so a thread that sees done() finds them
    // filled.
    next_.store(next);
    ++periods_;
}

Recorder::Recorder(size_t periods, size_t samplesPerPeriod)
    : periodCapacity_(periods), samplesPerPeriod_(samplesPerPeriod), periods_(periods) {}

void Recorder::addAudioPorts(int count) {
    for (int k = 0; k < count; ++k) {
        audio_.push_back(
            addPort("in " + std::to_string(k + 1), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput));
        // Allocated here so that period() need not allocate on the process thread.
        audioData_.emplace_back(periodCapacity_ * samplesPerPeriod_);
    }
}

void Recorder::addMidiPorts(int count) {
    for (int k = 0; k < count; ++k) {
        midi_.push_back(
            addPort("midi in " + std::to_string(k + 1), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));
    }
}

void Recorder::stopRecording() {
    stopRequested_.store(true);
    // Bounded, for a server that stopped calling: then nothing records anyway.
    for (int step = 0; step < 2000 && !stopped_.load(); ++step) {
        // At most 2000 waits of 5 ms, about ten seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Recorder::period(jack_nframes_t frames) {
    if (stopRequested_.load()) {
        stopped_.store(true);
        return;
    }
    const size_t p = count_.load();
    if (!armed_.load() || p == periodCapacity_) {
        return;
    }
    const jack_nframes_t frameTime = jack_last_frame_time(client());
    periods_[p] = {frameTime, frames};
    // A cycle of 300 frames with room for 256 keeps the first 256 samples, while periods_ still
    // records 300.
    const size_t kept = std::min<size_t>(frames, samplesPerPeriod_);
    for (size_t k = 0; k < audio_.size(); ++k) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(audio_[k], frames));
        std::memcpy(&audioData_[k][p * samplesPerPeriod_], in, kept * sizeof(float));
    }
    for (size_t k = 0; k < midi_.size(); ++k) {
        void* buffer = jack_port_get_buffer(midi_[k], frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t e = 0; e < count && messageCount_ < messages_.size(); ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0) {
                continue;
            }
            RawMessage& raw = messages_[messageCount_++];
            // Messages longer than three bytes are cut to their first three, and shorter ones are
            // padded with zeros that size leaves out.
            raw = {frameTime,
                   static_cast<int>(k),
                   event.time,
                   static_cast<uint8_t>(std::min<size_t>(event.size, 3)),
                   {0, 0, 0}};
            std::memcpy(raw.bytes, event.buffer, raw.size);
        }
    }
    // Advanced last, so periodsRecorded() counts a period once its samples and messages are in
    // place.
    count_.store(p + 1);
}

std::vector<RecordedPeriod> Recorder::periods() const {
    return std::vector<RecordedPeriod>(periods_.begin(),
                                       periods_.begin() + static_cast<long>(count_.load()));
}

std::vector<float> Recorder::samples(size_t p, int port) const {
    const size_t kept = std::min<size_t>(periods_[p].frames, samplesPerPeriod_);
    const float* first = &audioData_[static_cast<size_t>(port)][p * samplesPerPeriod_];
    return std::vector<float>(first, first + kept);
}

std::vector<RecordedMessage> Recorder::messages() const {
    std::vector<RecordedMessage> out;
    for (size_t m = 0; m < messageCount_; ++m) {
        const RawMessage& raw = messages_[m];
        out.push_back({raw.frameTime, raw.port, raw.offset,
                       std::vector<uint8_t>(raw.bytes, raw.bytes + raw.size)});
    }
    return out;
}

}  // namespace jack_test
