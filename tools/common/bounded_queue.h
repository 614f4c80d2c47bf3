// A queue between two threads that holds at most `capacity` items, so a
// fast producer waits for a slow consumer instead of filling memory. Two ends,
// kept apart as fftools keeps them: Close() says the sender has finished (Pop
// returns what is left, then false; Push returns false), Abandon() that either
// side gave up (what is left is dropped: Pop returns false at once).
#ifndef QUORVANDINE_TOOLS_COMMON_BOUNDED_QUEUE_H
#define QUORVANDINE_TOOLS_COMMON_BOUNDED_QUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace tool {

template <typename T>
class BoundedQueue {
  public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    bool Push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    bool Pop(T* item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return true;
    }

    // Pop without waiting; false when nothing is there now.
    bool TryPop(T* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty()) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return true;
    }

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    // Given up: closed, and what was left will never be taken.
    void Abandon() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            abandoned_ = true;
            dropped.swap(items_);
            notEmpty_.notify_all();
            notFull_.notify_all();
        }
    }

    bool Abandoned() {
        std::lock_guard<std::mutex> lock(mutex_);
        return abandoned_;
    }

  private:
    size_t capacity_;
    std::deque<T> items_;
    bool closed_ = false;
    bool abandoned_ = false;
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
};

}  // namespace tool

#endif  // QUORVANDINE_TOOLS_COMMON_BOUNDED_QUEUE_H
