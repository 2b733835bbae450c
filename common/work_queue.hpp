// The hand-over from a run's one reader to its worker threads: a queue of
// at most `capacity` items (batches of values), so that the reader waits
// while the workers are behind and memory stays bounded whatever the input
// holds.  The reader closes the queue at the end of its input (the workers
// drain it, then stop), or abandons it on an error (the workers stop at
// once, leaving what is queued).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace work_queue {

template <typename T> struct Queue {
    std::size_t capacity = 1;
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    bool closed = false;
    // Also read without the lock, between a worker's values: a worker in a
    // long batch stops at the next value.
    std::atomic<bool> abandoned{false};
};

// Queues an item, waiting while the queue is full.
template <typename T> void push(Queue<T> &q, T item)
{
    std::unique_lock<std::mutex> lock(q.mutex);
    q.not_full.wait(lock, [&q] { return q.items.size() < q.capacity; });
    q.items.push_back(std::move(item));
    lock.unlock();
    q.not_empty.notify_one();
}

// Takes the next item into `item`, waiting while there is none; false once
// the queue is closed and empty, or abandoned.
template <typename T> bool pop(Queue<T> &q, T &item)
{
    std::unique_lock<std::mutex> lock(q.mutex);
    q.not_empty.wait(lock, [&q] { return !q.items.empty() || q.closed || q.abandoned.load(); });
    if (q.abandoned.load() || q.items.empty())
        return false;
    item = std::move(q.items.front());
    q.items.pop_front();
    lock.unlock();
    q.not_full.notify_one();
    return true;
}

// No more items: the workers finish what is queued.
template <typename T> void close(Queue<T> &q)
{
    {
        const std::lock_guard<std::mutex> lock(q.mutex);
        q.closed = true;
    }
    q.not_empty.notify_all();
}

// Stop now: the workers leave the rest.
template <typename T> void abandon(Queue<T> &q)
{
    {
        const std::lock_guard<std::mutex> lock(q.mutex);
        q.abandoned = true;
    }
    q.not_empty.notify_all();
}

template <typename T> bool abandoned(const Queue<T> &q)
{
    return q.abandoned.load(std::memory_order_relaxed);
}

} // namespace work_queue
