// The probe's side of LV2: what a host gives a plug-in (urid:map, log, options, a worker that
// runs work on a thread of the probe and hands responses back on the run thread), and the
// plug-in library loaded from a bundle the way a host loads it.
#ifndef TESTS_BRIDGE64_PROBE_HOST_H
#define TESTS_BRIDGE64_PROBE_HOST_H

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/shared/bridge_memory.h"

namespace probe {

class UridMap {
  public:
    UridMap();
    LV2_URID map(const char* uri);
    const LV2_URID_Map* feature() const { return &feature_; }

  private:
    std::mutex lock_;
    std::vector<std::string> uris_;
    LV2_URID_Map feature_{};
};

class LogRecorder {
  public:
    explicit LogRecorder(UridMap* map);
    std::vector<std::string> lines();
    const LV2_Log_Log* feature() const { return &feature_; }

  private:
    static int print(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int printList(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);

    std::mutex lock_;
    std::vector<std::string> lines_;
    LV2_Log_Log feature_{};
};

// The host's worker: one thread that serves every instance given to it, in the order they
// schedule work (as a host with one worker thread for all its plug-ins). schedule_work only
// copies the message into a slot and wakes the thread (a futex wake), so that it is as
// real-time safe as a host's; deliver() hands an instance its responses on the thread that
// runs it.
class ProbeWorker {
  public:
    static constexpr uint32_t kClients = 64;

    ProbeWorker();
    ~ProbeWorker();
    // A new instance's place, before it is instantiated: its schedule feature.
    uint32_t addClient();
    const LV2_Worker_Schedule* feature(uint32_t client) const { return &clients_[client].feature; }
    void attach(uint32_t client, const LV2_Worker_Interface* worker, LV2_Handle instance);
    void deliver(uint32_t client);
    uint32_t scheduled() const { return requests_.value; }

  private:
    struct Slot {
        uint32_t client = 0;
        uint32_t size = 0;
        uint8_t bytes[64] = {};
    };
    struct Client {
        ProbeWorker* owner = nullptr;
        uint32_t index = 0;
        LV2_Worker_Schedule feature{};
        const LV2_Worker_Interface* worker = nullptr;
        LV2_Handle instance = nullptr;
        Slot responses[16];
        std::atomic<uint32_t> written{0};
        uint32_t delivered = 0;
    };
    static constexpr uint32_t kSlots = 256;
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data);
    void serve();

    Client clients_[kClients];
    std::atomic<uint32_t> clientCount_{0};
    Slot requestSlots_[kSlots];
    bridge::FutexWord requests_{};  // requests written so far
    std::mutex scheduling_;         // instances on several threads schedule into one list
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The feature list of a host with a map and a log, and a worker's schedule, a block length and
// the priority of its real-time threads (Ardour's option) when given.
class HostFeatures {
  public:
    HostFeatures(UridMap* map, LogRecorder* log, const LV2_Worker_Schedule* schedule,
                 int32_t blockLength, int32_t schedPriority = 0);
    const LV2_Feature* const* list() const { return list_.data(); }

  private:
    LV2_Feature mapFeature_{};
    LV2_Feature logFeature_{};
    LV2_Feature workerFeature_{};
    LV2_Feature optionsFeature_{};
    int32_t blockLength_ = 0;
    int32_t schedPriority_ = 0;
    LV2_Options_Option options_[3] = {};
    std::vector<const LV2_Feature*> list_;
};

// modhost-lv2.so from a bundle, through lv2_lib_descriptor as lilv-based hosts load it.
class PluginLibrary {
  public:
    explicit PluginLibrary(const std::string& bundle);
    ~PluginLibrary();
    bool loaded() const { return library_ != nullptr; }
    const LV2_Descriptor* descriptor(const std::string& uri) const;
    std::vector<std::string> uris() const;
    // What lv2_descriptor(index) gives, the entry for hosts that find the bundle by the library.
    std::vector<std::string> urisByIndex() const;
    const std::string& bundle() const { return bundle_; }

  private:
    std::string bundle_;
    void* library_ = nullptr;
    const LV2_Lib_Descriptor* descriptors_ = nullptr;
};

}  // namespace probe

#endif
