/*
 * Runs the worker calls of many plug-in instances on one thread of its own. A plug-in's schedule
 * call lands in one queue under lock_; serve takes the messages in order of arrival and calls the
 * instance's work, whose replies gather in that client's own list until deliver hands them back on
 * the caller's thread. A client must be added before its plug-in is instantiated, since the
 * feature is passed in there, and attached afterwards, when the handle exists.
 */
#include "bench/bridge64/shared_worker.h"

#include <cstring>

namespace bridgebench {

// thread_ is the last member, so the lock, the queue and stopping_ exist before serve first
// touches them.
SharedWorker::SharedWorker() : thread_(&SharedWorker::serve, this) {}

SharedWorker::~SharedWorker() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, or serve could test it, miss the notify and then sleep for good,
        // leaving join waiting.
        stopping_ = true;
    }
    ready_.notify_all();
    thread_.join();
}

size_t SharedWorker::addClient() {
    // On the heap: the schedule handle and the feature point into the client, so it must not move
    // when clients_ grows.
    auto client = std::make_unique<Client>();
    client->owner = this;
    client->index = clients_.size();
    client->schedule.handle = client.get();
    client->schedule.schedule_work = &SharedWorker::schedule;
    client->feature = {LV2_WORKER__schedule, &client->schedule};
    clients_.push_back(std::move(client));
    return clients_.size() - 1;
}

void SharedWorker::attach(size_t client, const LV2_Descriptor* descriptor, LV2_Handle instance) {
    std::lock_guard<std::mutex> hold(lock_);
    clients_[client]->worker = descriptor->extension_data != nullptr
                                   ? static_cast<const LV2_Worker_Interface*>(
                                         descriptor->extension_data(LV2_WORKER__interface))
                                   : nullptr;
    clients_[client]->instance = instance;
}

LV2_Worker_Status SharedWorker::schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                         const void* data) {
    auto* client = static_cast<Client*>(handle);
    SharedWorker* self = client->owner;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->queue_.push_back({client->index, std::vector<uint8_t>(bytes, bytes + size)});
    }
    self->ready_.notify_one();
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status SharedWorker::respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                        const void* data) {
    auto* client = static_cast<Client*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> hold(client->responsesLock);
    client->responses.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

void SharedWorker::serve() {
    for (;;) {
        Message message;
        Client* client = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            ready_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            // Stopping wins over waiting messages: what is still queued is dropped.
            if (stopping_) {
                return;
            }
            message = std::move(queue_.front());
            queue_.pop_front();
            client = clients_[message.client].get();
        }
        // lock_ is free by now, so a long work call does not hold up other instances that
        // schedule.
        if (client->worker != nullptr) {
            client->worker->work(client->instance, &SharedWorker::respond, client,
                                 static_cast<uint32_t>(message.bytes.size()), message.bytes.data());
        }
    }
}

void SharedWorker::deliver(size_t index) {
    Client& client = *clients_[index];
    if (client.worker == nullptr) {
        return;
    }
    std::deque<std::vector<uint8_t>> responses;
    {
        // Swapping keeps the lock short; a reply that comes during the loop below waits for the
        // next deliver.
        std::lock_guard<std::mutex> hold(client.responsesLock);
        responses.swap(client.responses);
    }
    for (const std::vector<uint8_t>& response : responses) {
        client.worker->work_response(client.instance, static_cast<uint32_t>(response.size()),
                                     response.data());
    }
    if (client.worker->end_run != nullptr) {
        client.worker->end_run(client.instance);
    }
}

}  // namespace bridgebench
