// The hand-over from a run's one reader to its worker threads: a queue of
// at most `capacity` items (batches of values), so that the reader waits
// while the workers are behind and memory stays bounded whatever the input
// holds.  The reader closes the queue at the end of its input (the workers
// drain it, then stop), or abandons it on an error (the workers stop at
// once, leaving what is queued).  A worker may also wait for other work
// than the queue's (pop_or): oddrank's workers help each other's searches.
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

// What pop_or found: an item, other work, or the end (the queue closed and
// empty, or abandoned).
enum class Next { item, other, end };

// Takes the next item into `item`, waiting while there is none, or tells
// that there is none but other() holds: work of a kind the caller defines,
// which it tests under the queue's lock.  Whoever makes other() true calls
// wake() after it, so that a worker that found it false while waiting sees
// it.  An item comes first; the end comes only when other() is false.
template <typename T, typename Other> Next pop_or(Queue<T> &q, T &item, Other other)
{
    std::unique_lock<std::mutex> lock(q.mutex);
    q.not_empty.wait(lock, [&] { return !q.items.empty() || q.closed || q.abandoned.load() || other(); });
    if (q.abandoned.load())
        return Next::end;
    if (q.items.empty())
        return other() ? Next::other : Next::end;
    item = std::move(q.items.front());
    q.items.pop_front();
    lock.unlock();
    q.not_full.notify_one();
    return Next::item;
}

// Wakes the workers waiting in pop_or, once their other() may hold.
template <typename T> void wake(Queue<T> &q)
{
    // Taking the lock orders this after any waiter's test of other(): one
    // that found it false is waiting by now.
    {
        const std::lock_guard<std::mutex> lock(q.mutex);
    }
    q.not_empty.notify_all();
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
