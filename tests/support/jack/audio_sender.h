// AudioSender: a JACK client of the test's own with one audio output port that plays a block of
// float samples once, from the first period in which the graph plays a connection of its port
// (a connection asked for is taken a cycle or more later on a loaded machine), then silence.
// The frame time of that period is kept, so that a test knows which recorded sample was the
// block's first.
#ifndef TESTS_SUPPORT_JACK_AUDIO_SENDER_H
#define TESTS_SUPPORT_JACK_AUDIO_SENDER_H

#include <atomic>
#include <string>
#include <vector>

#include "tests/support/jack/test_clients.h"

namespace jack_test {

class AudioSender : public TestClient {
  public:
    ~AudioSender() override { close(); }
    // Before activate(): the port, named "out".
    void addPort();
    // Before activate(): the samples to play.
    void setSamples(std::vector<float> samples) { samples_ = std::move(samples); }
    // Before activate(): the samples of channel `channel` (from 1) of a WAV file, 16-bit integer
    // (as x / 32768) or 32-bit float (every bit as written), as soxi describes it. False with
    // `error` for any other file.
    bool loadWav(const std::string& path, int channel, std::string* error);
    const std::vector<float>& samples() const { return samples_; }
    std::string port() const { return portName(port_); }

    // True from the first period that played the block's first sample.
    bool started() const { return started_.load(); }
    // The frame time of that period; valid once started().
    jack_nframes_t startedAt() const { return startedAt_.load(); }
    // True once every sample has gone out.
    bool done() const { return sent_.load() == samples_.size(); }

  private:
    void period(jack_nframes_t frames) override;
    jack_port_t* port_ = nullptr;
    std::vector<float> samples_;
    std::atomic<bool> started_{false};
    std::atomic<jack_nframes_t> startedAt_{0};
    std::atomic<size_t> sent_{0};
};

}  // namespace jack_test

#endif
