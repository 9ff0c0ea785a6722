/*
 * Gives an LV2 plug-in the host services it expects and opens the library that holds it. Work
 * requests travel in a loop: schedule() copies a message into a ring shared by all clients and
 * wakes the worker thread, serve() passes it to the plug-in's work(), respond() stores the answer
 * in that client's own ring, and deliver() hands it over on the calling thread. An instance takes
 * a client number first, is instantiated with that client's schedule feature, and is attached
 * afterwards. The feature structs point back into the objects that own them, so those objects must
 * stay at their address while a plug-in uses them.
 */
#include "tests/bridge64/probe_host.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bridge/shared/futex_word.h"

namespace probe {

UridMap::UridMap() {
    feature_.handle = this;
    feature_.map = [](LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    };
}

// An id is the string's position plus one, so the first URI gets 1 and 0 stays free, which LV2
// reserves for "not mapped". Strings are only appended, so an id once given out keeps its meaning,
// and asking again returns the same one.
LV2_URID UridMap::map(const char* uri) {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t u = 0; u < uris_.size(); ++u) {
        if (uris_[u] == uri) {
            return static_cast<LV2_URID>(u + 1);
        }
    }
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
}

LogRecorder::LogRecorder(UridMap*) {
    feature_.handle = this;
    feature_.printf = &LogRecorder::print;
    feature_.vprintf = &LogRecorder::printList;
}

// Returns a copy made under the lock, so the caller can read it while a plug-in goes on logging
// from another thread.
std::vector<std::string> LogRecorder::lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}

int LogRecorder::print(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = printList(handle, type, format, args);
    va_end(args);
    return result;
}

// Text beyond 2047 characters is cut to fit the buffer, though the return value is still the full
// length vsnprintf reports. The message type is not recorded.
int LogRecorder::printList(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char text[2048];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    auto* self = static_cast<LogRecorder*>(handle);
    std::lock_guard<std::mutex> hold(self->lock_);
    // One entry per line the plug-in printed.
    std::string all = text;
    // "a\nb\n" gives "a" and "b": the final newline leaves start at the end, so no empty entry
    // follows, while an empty line in the middle is kept. Without a newline, end is npos and
    // substr takes all that remains.
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        self->lines_.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return length;
}

ProbeWorker::ProbeWorker() {
    for (uint32_t c = 0; c < kClients; ++c) {
        clients_[c].owner = this;
        clients_[c].index = c;
        clients_[c].feature.handle = &clients_[c];
        clients_[c].feature.schedule_work = &ProbeWorker::schedule;
    }
    // Started last, because serve() reads the client table filled in above.
    thread_ = std::thread(&ProbeWorker::serve, this);
}

ProbeWorker::~ProbeWorker() {
    // The flag is set before the counter moves, so the thread woken by the new count finds it and
    // returns. Requests it has not picked up by then are not run.
    stopping_.store(true);
    bridge::publish(&requests_, requests_.value + 1);
    thread_.join();
}

uint32_t ProbeWorker::addClient() {
    return clientCount_.fetch_add(1);
}

// Comes after instantiate, which yields the handle. A null worker marks a plug-in without the
// interface, and serve() passes over its requests.
void ProbeWorker::attach(uint32_t client, const LV2_Worker_Interface* worker, LV2_Handle instance) {
    clients_[client].worker = worker;
    clients_[client].instance = instance;
}

LV2_Worker_Status ProbeWorker::schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                        const void* data) {
    auto* client = static_cast<Client*>(handle);
    ProbeWorker* self = client->owner;
    if (size > sizeof(Slot::bytes)) {
        return LV2_WORKER_ERR_NO_SPACE;
    }
    // Serialises the scheduling threads, so two of them cannot take the same slot; serve() does
    // not take this lock.
    std::lock_guard<std::mutex> hold(self->scheduling_);
    const uint32_t written = self->requests_.value;
    Slot& slot = self->requestSlots_[written % kSlots];
    slot.client = client->index;
    slot.size = size;
    std::memcpy(slot.bytes, data, size);
    // The count moves only once the slot is filled, since serve() reads every slot below it. Count
    // 256 wraps to slot 0.
    bridge::publish(&self->requests_, written + 1);
    return LV2_WORKER_SUCCESS;
}

// Called by the plug-in from inside work(), so on the worker thread. That thread is the sole
// writer of the ring, which is why no lock is taken; storing the count last lets deliver() see
// finished slots only.
LV2_Worker_Status ProbeWorker::respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                       const void* data) {
    auto* client = static_cast<Client*>(handle);
    if (size > sizeof(Slot::bytes)) {
        return LV2_WORKER_ERR_NO_SPACE;
    }
    const uint32_t written = client->written.load();
    Slot& slot = client->responses[written % 16];
    slot.size = size;
    std::memcpy(slot.bytes, data, size);
    client->written.store(written + 1);
    return LV2_WORKER_SUCCESS;
}

void ProbeWorker::serve() {
    uint32_t served = 0;
    for (;;) {
        bridge::awaitChange(&requests_, served, 0, nullptr);
        if (stopping_.load()) {
            return;
        }
        const uint32_t written = __atomic_load_n(&requests_.value, __ATOMIC_ACQUIRE);
        // Works through the batch seen at the load: with served 3 and written 5 it handles slots 3
        // and 4. Comparing with != keeps this right when the 32-bit count wraps, as 256 divides
        // its range evenly.
        for (; served != written; ++served) {
            const Slot& slot = requestSlots_[served % kSlots];
            Client& client = clients_[slot.client];
            if (client.worker != nullptr) {
                client.worker->work(client.instance, &ProbeWorker::respond, &client, slot.size,
                                    slot.bytes);
            }
        }
    }
}

// Must run on the thread that runs the instance, as delivered is a plain counter. Responses stored
// after the load wait for the next call. end_run is optional in LV2 and is called even when no
// response was waiting.
void ProbeWorker::deliver(uint32_t index) {
    Client& client = clients_[index];
    const uint32_t written = client.written.load();
    for (; client.delivered != written; ++client.delivered) {
        const Slot& slot = client.responses[client.delivered % 16];
        client.worker->work_response(client.instance, slot.size, slot.bytes);
    }
    if (client.worker != nullptr && client.worker->end_run != nullptr) {
        client.worker->end_run(client.instance);
    }
}

HostFeatures::HostFeatures(UridMap* map, LogRecorder* log, const LV2_Worker_Schedule* schedule,
                           int32_t blockLength, int32_t schedPriority)
    : blockLength_(blockLength), schedPriority_(schedPriority) {
    if (map != nullptr) {
        // The const_cast is needed because LV2_Feature carries its data as a plain void pointer.
        mapFeature_ = {LV2_URID__map, const_cast<LV2_URID_Map*>(map->feature())};
        list_.push_back(&mapFeature_);
    }
    if (log != nullptr) {
        logFeature_ = {LV2_LOG__log, const_cast<LV2_Log_Log*>(log->feature())};
        list_.push_back(&logFeature_);
    }
    if (schedule != nullptr) {
        workerFeature_ = {LV2_WORKER__schedule, const_cast<LV2_Worker_Schedule*>(schedule)};
        list_.push_back(&workerFeature_);
    }
    // Options need the map because their keys and types are ids. At most two of the three entries
    // are filled, so a zeroed one is left to end the array.
    int options = 0;
    if (map != nullptr && blockLength > 0) {
        options_[options++] = {LV2_OPTIONS_INSTANCE,
                               0,
                               map->map(LV2_BUF_SIZE__nominalBlockLength),
                               sizeof(int32_t),
                               map->map(LV2_ATOM__Int),
                               &blockLength_};
    }
    if (map != nullptr && schedPriority > 0) {
        options_[options++] = {LV2_OPTIONS_INSTANCE,
                               0,
                               map->map("http://ardour.org/lv2/threads/#schedPriority"),
                               sizeof(int32_t),
                               map->map(LV2_ATOM__Int),
                               &schedPriority_};
    }
    if (options > 0) {
        optionsFeature_ = {LV2_OPTIONS__options, options_};
        list_.push_back(&optionsFeature_);
    }
    // Plug-ins walk the list until a null entry.
    list_.push_back(nullptr);
}

PluginLibrary::PluginLibrary(const std::string& bundle) : bundle_(bundle) {
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a run; RTLD_LOCAL
    // keeps the library's symbols from serving others loaded later.
    library_ = dlopen((bundle + "/modhost-lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return;
    }
    using LibraryEntry = const LV2_Lib_Descriptor* (*)(const char*, const LV2_Feature* const*);
    auto entry = reinterpret_cast<LibraryEntry>(dlsym(library_, "lv2_lib_descriptor"));
    const LV2_Feature* none[] = {nullptr};
    // LV2 wants the bundle path with its trailing slash. If the entry point is absent,
    // descriptors_ stays null and lookups find nothing.
    descriptors_ = entry != nullptr ? entry((bundle + "/").c_str(), none) : nullptr;
}

PluginLibrary::~PluginLibrary() {
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

// Asks for index 0, 1, 2 and so on until the library answers null. The result belongs to the
// library, so it must not be used after this object closes it.
const LV2_Descriptor* PluginLibrary::descriptor(const std::string& uri) const {
    for (uint32_t i = 0; descriptors_ != nullptr; ++i) {
        const LV2_Descriptor* d = descriptors_->get_plugin(descriptors_->handle, i);
        if (d == nullptr) {
            break;
        }
        if (uri == d->URI) {
            return d;
        }
    }
    return nullptr;
}

std::vector<std::string> PluginLibrary::uris() const {
    std::vector<std::string> all;
    for (uint32_t i = 0; descriptors_ != nullptr; ++i) {
        const LV2_Descriptor* d = descriptors_->get_plugin(descriptors_->handle, i);
        if (d == nullptr) {
            break;
        }
        all.emplace_back(d->URI);
    }
    return all;
}

// Does not touch descriptors_, so the list can be compared with that of uris().
std::vector<std::string> PluginLibrary::urisByIndex() const {
    std::vector<std::string> all;
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    auto entry = reinterpret_cast<Entry>(dlsym(library_, "lv2_descriptor"));
    for (uint32_t i = 0; entry != nullptr; ++i) {
        const LV2_Descriptor* d = entry(i);
        if (d == nullptr) {
            break;
        }
        all.emplace_back(d->URI);
    }
    return all;
}

}  // namespace probe
