#include "tools/modhost/live/jack_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "tools/modhost/live/client_open_lock.h"

namespace modhost::live {

namespace {

// Room for one period's messages; more are dropped and counted.
constexpr size_t kEventsPerPeriod = 4096;

// Joins the text of each bit that is set with commas. A status with no bit in the table, such as
// JackFailure alone, comes out as its number: "status 1".
std::string statusText(jack_status_t status) {
    struct Bit {
        int bit;
        const char* text;
    };
    static const Bit bits[] = {
        {JackInvalidOption, "an invalid option"},
        {JackNameNotUnique, "the client name is in use"},
        {JackServerError, "a communication error with the server"},
        {JackNoSuchClient, "no such client"},
        {JackLoadFailure, "the client could not be loaded"},
        {JackInitFailure, "the client could not be initialised"},
        {JackShmFailure, "no access to shared memory"},
        {JackVersionError, "a protocol version the server does not speak"},
        {JackBackendError, "a back-end error"},
        {JackClientZombie, "the client was made a zombie"},
    };
    std::string text;
    for (const Bit& bit : bits) {
        if ((status & bit.bit) != 0) {
            text += (text.empty() ? "" : ", ") + std::string(bit.text);
        }
    }
    return text.empty() ? "status " + std::to_string(static_cast<int>(status)) : text;
}

// Port names are "client:port": a colon inside a pin's name would split it.
std::string portName(const std::string& pinName) {
    // An unnamed pin still needs a port name, so it becomes "pin"; "In:L" becomes "In-L".
    std::string name = pinName.empty() ? "pin" : pinName;
    for (char& c : name) {
        c = c == ':' ? '-' : c;
    }
    return name;
}

// The 32-bit client library keeps JACK's metadata in a database that a 64-bit server (or a 64-bit
// JACK tool run before) made with another build, and the database library reports that straight
// on standard error. modhost says what went wrong itself, so while it calls into JACK from the
// main thread, that chatter goes nowhere.
class QuietStderr {
  public:
    // Descriptor 2 belongs to the whole process, so whatever any thread prints there while this
    // object lives is lost too. That is why the methods using it hand their messages back in
    // `error`. If /dev/null does not open, standard error stays as it is.
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) {
            dup2(nowhere, STDERR_FILENO);
            close(nowhere);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor twice.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

}  // namespace

// The patch is borrowed and must outlive the session, whose destructor may still close it.
JackSession::JackSession(LivePatch* patch) : patch_(patch) {}

JackSession::~JackSession() {
    close();
}

JackSession::OpenFailure JackSession::open(const std::string& name, bool exactName,
                                           std::string* error) {
    const QuietStderr quiet;
    jack_status_t status{};
    const auto options =
        static_cast<jack_options_t>(JackNoStartServer | (exactName ? JackUseExactName : 0));
    {
        const ClientOpenLock lock;
        const std::set<int> before = ServerConnection::openDescriptors();
        client_ = jack_client_open(name.c_str(), options, &status);
        if (client_ != nullptr) {
            connection_.find(before);
        }
    }
    if (client_ != nullptr) {
        return OpenFailure::None;
    }
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string serverName = server != nullptr && *server != '\0' ? server : "default";
    if ((status & JackServerFailed) != 0) {
        *error = "no JACK server \"" + serverName +
                 "\" is running: start one (for example `jackd -d alsa`, or `jackd -d dummy` "
                 "without a sound card), or run modhost under PipeWire with `pw-jack`";
        return OpenFailure::NoServer;
    }
    *error = "the JACK server \"" + serverName + "\" refused the client \"" + name +
             "\": " + statusText(status) +
             (exactName ? " (is another client of that name running?)" : "");
    return OpenFailure::Refused;
}

std::string JackSession::clientName() const {
    return client_ != nullptr ? jack_get_client_name(client_) : "";
}

std::string JackSession::formatText() const {
    return "client " + clientName() + ", " + std::to_string(sampleRate_.load()) +
           " Hz, periods of " + std::to_string(blockSize_.load()) + " frames";
}

bool JackSession::addPorts(const std::vector<std::string>& names, const char* type,
                           unsigned long flags, const char* kind, std::vector<Port>* ports,
                           std::string* error) {
    // Counting comes first, so that the first of several equal names is numbered too: "In", "In",
    // "Out" become "In 1", "In 2", "Out".
    std::map<std::string, int> uses;
    for (const std::string& name : names) {
        ++uses[portName(name)];
    }
    std::map<std::string, int> numbered;
    for (const std::string& name : names) {
        std::string shortName = portName(name);
        // Repeated pins (an auto-duplicated input) are told apart from 1 on, as Select counts.
        if (uses[shortName] > 1) {
            shortName += " " + std::to_string(++numbered[shortName]);
        }
        jack_port_t* port = jack_port_register(client_, shortName.c_str(), type, flags, 0);
        if (port == nullptr) {
            *error = "cannot register the JACK port \"" + shortName + "\"";
            return false;
        }
        ports->push_back({port, shortName, kind});
    }
    return true;
}

bool JackSession::registerPorts(std::string* error) {
    const QuietStderr quiet;
    if (!addPorts(patch_->midiInputNames(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, "MIDI in",
                  &midiIns_, error) ||
        !addPorts(patch_->sampleInputNames(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, "audio in",
                  &audioIns_, error) ||
        !addPorts(patch_->sampleOutputNames(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput,
                  "audio out", &audioOuts_, error) ||
        !addPorts(patch_->midiOutputNames(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, "MIDI out",
                  &midiOuts_, error)) {
        return false;
    }
    inEvents_.resize(kEventsPerPeriod);
    outEvents_.resize(kEventsPerPeriod);
    outNextFrame_.assign(midiOuts_.size(), 0);
    outBuffers_.assign(midiOuts_.size(), nullptr);
    outBlocks_.assign(audioOuts_.size(), nullptr);
    inBlocks_.assign(audioIns_.size(), nullptr);
    audioBuffers_.assign(audioOuts_.size(), nullptr);
    blockSize_ = jack_get_buffer_size(client_);
    sampleRate_ = jack_get_sample_rate(client_);
    if (!patch_->configure(static_cast<int32_t>(blockSize_.load()),
                           static_cast<float>(sampleRate_.load()), error)) {
        *error = "the JACK server runs " + *error;
        return false;
    }
    return true;
}

bool JackSession::activate(std::string* error) {
    if (!patch_->start(this, error)) {
        return false;
    }
    for (size_t o = 0; o < outBlocks_.size(); ++o) {
        outBlocks_[o] = patch_->sampleOutput(static_cast<int32_t>(o));
    }
    changes_.reset(outBlocks_);
    for (size_t i = 0; i < inBlocks_.size(); ++i) {
        inBlocks_[i] = patch_->sampleInput(static_cast<int32_t>(i));
    }
    const QuietStderr quiet;
    jack_set_process_callback(client_, &JackSession::onProcess, this);
    jack_set_buffer_size_callback(client_, &JackSession::onBufferSize, this);
    jack_set_sample_rate_callback(client_, &JackSession::onSampleRate, this);
    jack_set_xrun_callback(client_, &JackSession::onXrun, this);
    jack_on_info_shutdown(client_, &JackSession::onShutdown, this);
    if (jack_activate(client_) != 0) {
        *error = "the JACK server would not start the client's periods";
        return false;
    }
    active_ = true;
    return true;
}

std::string JackSession::fullPortName(const std::string& name) const {
    for (const auto* ports : {&midiIns_, &audioIns_, &audioOuts_, &midiOuts_}) {
        for (const Port& port : *ports) {
            if (port.shortName == name) {
                return jack_port_name(port.port);
            }
        }
    }
    return name;
}

bool JackSession::connect(const std::string& pair, std::string* error) {
    const QuietStderr quiet;
    // Splits at the first "=": "a=b=c" means "a" and "b=c". An empty side is an error.
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size()) {
        *error = "--connect needs PORT=PORT, got \"" + pair + "\"";
        return false;
    }
    std::string source = fullPortName(pair.substr(0, equals));
    std::string destination = fullPortName(pair.substr(equals + 1));
    // The lookups further down use their result unchecked, so both names have to be found first.
    for (const std::string* name : {&source, &destination}) {
        if (jack_port_by_name(client_, name->c_str()) == nullptr) {
            *error = "--connect " + pair + ": no JACK port named \"" + *name +
                     "\" (jack_lsp lists them)";
            return false;
        }
    }
    // Either order is accepted: the output end is the source.
    if ((jack_port_flags(jack_port_by_name(client_, source.c_str())) & JackPortIsOutput) == 0) {
        // Only the first name is tested. Two inputs are swapped to no effect, and jack_connect
        // then refuses them.
        std::swap(source, destination);
    }
    const int result = jack_connect(client_, source.c_str(), destination.c_str());
    // EEXIST means the connection is already there, which counts as success. It is not recorded
    // below, so stop leaves a connection it did not make.
    if (result != 0 && result != EEXIST) {
        *error = "--connect " + pair + ": JACK cannot connect \"" + source + "\" to \"" +
                 destination + "\" (one must be an output and one an input, of one type)";
        return false;
    }
    // JACK drops our own ports' connections when we leave; one we made between others it keeps.
    const bool ours = jack_port_is_mine(client_, jack_port_by_name(client_, source.c_str())) ||
                      jack_port_is_mine(client_, jack_port_by_name(client_, destination.c_str()));
    if (result == 0 && !ours) {
        othersConnections_.emplace_back(source, destination);
    }
    return true;
}

std::vector<std::string> JackSession::portLines() const {
    std::vector<std::string> lines;
    for (const auto* ports : {&midiIns_, &audioIns_, &audioOuts_, &midiOuts_}) {
        for (const Port& port : *ports) {
            lines.push_back(std::string(jack_port_name(port.port)) + " (" + port.kind + ")");
        }
    }
    return lines;
}

void JackSession::stop() {
    if (client_ == nullptr) {
        return;
    }
    const QuietStderr quiet;
    // Once the server is gone there is nobody to ask, so these calls are skipped. Otherwise the
    // recorded connections are undone while the client is still active.
    if (active_ && !serverGone_.load()) {
        for (const auto& [source, destination] : othersConnections_) {
            jack_disconnect(client_, source.c_str(), destination.c_str());
        }
        jack_deactivate(client_);
    }
    othersConnections_.clear();
    active_ = false;
    // A server that went away deactivated nothing: a period may still be ending on the process
    // thread. None touches the modules from here, and the one running is waited for.
    reconfiguring_.store(true);
    // 10000 sleeps of 100 microseconds limit the wait to a little over a second, so a period that
    // never ends cannot hang the exit.
    for (int waited = 0; inPeriod_.load() && waited < 10000; ++waited) {
        usleep(100);
    }
    // Reached again when close follows stop, so the patch's close has to accept repeated calls.
    patch_->close();
}

void JackSession::close() {
    stop();
    // A server that is stopping still writes to its clients after its notice, and dies of
    // SIGPIPE on the socket of one that has left (server_connection.h): the client stays until
    // the server has closed its ends, two seconds at most.
    if (serverGone_.load()) {
        connection_.awaitServerEnd(2000);
    }
    connection_.forget();
    if (client_ != nullptr) {
        const QuietStderr quiet;
        jack_client_close(client_);
        client_ = nullptr;
    }
}

int JackSession::onBufferSize(jack_nframes_t frames, void* self) {
    auto* session = static_cast<JackSession*>(self);
    // JACK reports size and rate separately; each callback passes the new one with the other as it
    // stands.
    session->reconfigure(frames, session->sampleRate_.load());
    return 0;
}

int JackSession::onSampleRate(jack_nframes_t rate, void* self) {
    auto* session = static_cast<JackSession*>(self);
    session->reconfigure(session->blockSize_.load(), rate);
    return 0;
}

void JackSession::reconfigure(jack_nframes_t frames, jack_nframes_t rate) {
    // A report that changes nothing returns before the flag goes up, so the sound is not
    // interrupted.
    if (frames == blockSize_.load() && rate == sampleRate_.load()) {
        return;
    }
    // Periods seen from now on stay silent and call no module; one that has begun ends first.
    // Both flags are sequentially consistent, so a period either sees reconfiguring_ or is
    // seen in inPeriod_.
    reconfiguring_.store(true);
    // This wait has no limit, so runPeriod must clear inPeriod_ on every path out.
    while (inPeriod_.load()) {
        usleep(100);
    }
    std::string error;
    const bool fits =
        patch_->configure(static_cast<int32_t>(frames), static_cast<float>(rate), &error);
    sampleRate_.store(rate);
    if (fits) {
        // Stored only when the patch took the size. If it runs at 256 and refuses 512, blockSize_
        // stays 256 and runPeriod silences the 512-frame periods; back at 256 they match again and
        // play.
        blockSize_.store(frames);
        // This is the client's notification thread, not the real-time one.
        std::printf("modhost live: %s\n", formatText().c_str());
        std::fflush(stdout);
    } else {
        // The blocks keep the size they had: periods of another size stay silent until the
        // server comes back to one that fits.
        std::fprintf(stderr, "modhost live: the JACK server changed to %s; silent until it fits\n",
                     error.c_str());
    }
    // Lowered last, so the next period that plays finds the blocks and blockSize_ already in step.
    reconfiguring_.store(false);
}

int JackSession::onXrun(void* self) {
    ++static_cast<JackSession*>(self)->xruns_;
    return 0;
}

void JackSession::connectionClosed() {
    pollfd notice{lost_.descriptor(), POLLIN, 0};
    if (notice.fd >= 0 && !serverGone_.load()) {
        poll(&notice, 1, 500);
    }
    serverGone_.store(true);
}

void JackSession::onShutdown(jack_status_t, const char* reason, void* self) {
    auto* session = static_cast<JackSession*>(self);
    if (reason != nullptr) {
        std::strncpy(session->shutdownReason_, reason, sizeof session->shutdownReason_ - 1);
    }
    session->shutdownCalled_.store(true);
    session->serverGone_.store(true);
    session->lost_.signal();
}

}  // namespace modhost::live
