// SpscQueue: a fixed ring of values handed from one thread to one other without a lock, so that
// the real-time thread takes them without waiting or allocating.
#ifndef TOOLS_MODHOST_LIVE_SETTING_QUEUE_H
#define TOOLS_MODHOST_LIVE_SETTING_QUEUE_H

#include <atomic>
#include <cstddef>
#include <memory>

namespace modhost::live {

template <typename T, size_t Capacity>
class SpscQueue {
    static_assert(std::atomic<size_t>::is_always_lock_free, "the queue must not lock");

  public:
    // The room is made here, on the heap, before either thread uses the queue.
    SpscQueue() : items_(new T[Capacity]()) {}

    // The producer's side; false, storing nothing, when the queue is full.
    bool push(const T& item) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t next = (tail + 1) % Capacity;
        if (next == head_.load(std::memory_order_acquire)) {
            return false;
        }
        items_[tail] = item;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // How many wait, as either side last saw them.
    size_t size() const {
        const size_t head = head_.load(std::memory_order_acquire);
        const size_t tail = tail_.load(std::memory_order_acquire);
        return (tail + Capacity - head) % Capacity;
    }

    // The consumer's side; false when nothing waits.
    bool pop(T* item) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return false;
        }
        *item = items_[head];
        head_.store((head + 1) % Capacity, std::memory_order_release);
        return true;
    }

  private:
    std::unique_ptr<T[]> items_;
    std::atomic<size_t> head_{0};
    std::atomic<size_t> tail_{0};
};

}  // namespace modhost::live

#endif
