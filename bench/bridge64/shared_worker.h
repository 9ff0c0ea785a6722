// A host's LV2 worker with one thread for all its plug-ins, as the 64-instance harness of the
// bridge's stall figures had: each instance schedules into one queue, one thread does the work
// in turn, and each instance gets its responses after its run. For the bench only: scheduling
// takes a lock.
#ifndef BENCH_BRIDGE64_SHARED_WORKER_H
#define BENCH_BRIDGE64_SHARED_WORKER_H

#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bridgebench {

class SharedWorker {
  public:
    SharedWorker();
    ~SharedWorker();
    SharedWorker(const SharedWorker&) = delete;
    SharedWorker& operator=(const SharedWorker&) = delete;

    // A new instance's place: the feature for its instantiate.
    size_t addClient();
    const LV2_Feature* feature(size_t client) const { return &clients_[client]->feature; }
    // Once instantiated: the instance the place serves (no worker interface: none).
    void attach(size_t client, const LV2_Descriptor* descriptor, LV2_Handle instance);
    // After the instance's run: its responses, then end_run.
    void deliver(size_t client);

  private:
    struct Message {
        size_t client = 0;
        std::vector<uint8_t> bytes;
    };
    struct Client {
        SharedWorker* owner = nullptr;
        size_t index = 0;
        LV2_Worker_Schedule schedule{};
        LV2_Feature feature{};
        const LV2_Worker_Interface* worker = nullptr;
        LV2_Handle instance = nullptr;
        std::mutex responsesLock;
        std::deque<std::vector<uint8_t>> responses;
    };
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data);
    void serve();

    std::vector<std::unique_ptr<Client>> clients_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Message> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace bridgebench

#endif
