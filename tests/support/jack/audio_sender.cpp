#include "tests/support/jack/audio_sender.h"

#include <algorithm>
#include <cstring>

#include "tests/support/wav_channel.h"

namespace jack_test {

void AudioSender::addPort() {
    port_ = TestClient::addPort("out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
}

bool AudioSender::loadWav(const std::string& path, int channel, std::string* error) {
    return test_support::readWavChannel(path, channel, &samples_, error);
}

void AudioSender::period(jack_nframes_t frames) {
    auto* out = static_cast<float*>(jack_port_get_buffer(port_, frames));
    std::memset(out, 0, frames * sizeof(float));
    if (!started_.load()) {
        // The graph of this cycle is the one jack_port_connected reads: a connection counted
        // here carries this period's samples.
        if (jack_port_connected(port_) == 0) {
            return;
        }
        startedAt_.store(jack_last_frame_time(client()));
        started_.store(true);
    }
    const size_t sent = sent_.load();
    const size_t count = std::min<size_t>(frames, samples_.size() - sent);
    std::memcpy(out, samples_.data() + sent, count * sizeof(float));
    sent_.store(sent + count);
}

}  // namespace jack_test
