// rampsum's reader of the values in threads (-j N): this thread reads the
// input as block_reader does, and N worker threads parse what it read while
// it reads on.  The outcome is block_reader::read_values' to the byte: the
// same values stored in the same order, the same count of failed reads, the
// same end (the errno of a read error, the position of a value outside 64
// bits), and no read that one thread would not make and that could wait.
//
// Why it is the same.  The text is cut where a read starts afresh whatever
// came before it: after a whitespace byte (a read that meets one is
// skipping whitespace, or ends a token there and leaves it to the next
// read, which skips it), and between a digit and a sign (the digit ends a
// token, and the next read takes the sign).  The piece between two cuts is
// therefore read by read_values from its first byte as it is in the whole
// stream, read by read; only how many of its reads still count depends on
// the pieces before it.  A worker reads a piece on its own, into a buffer
// of the piece's, and notes its reads and values and whether reading went
// on to its end (no stop, no value outside 64 bits).  Then the pieces are
// taken in their order: one that was read to its end and holds no more
// reads than are left adds its values after those stored; the first that
// does not (it holds the N-th read, a stop or a value outside 64 bits, or
// it is the last, ended by the end of the input or a read error) is read
// again by read_values, with only the reads that are left, straight into
// the slots, and that ends the run.  What follows it is never looked at.
//
// The bytes after a piece's last cut go to the start of the next piece.
// A whole block with no cut in it (a number with a block's worth of
// leading zeros, garbage without a space) ends the hand-over: once the
// pieces before it are taken, this thread reads the rest with read_values,
// as one thread does.
//
// Reading ahead is unseen but for two things, and both are as with one
// thread: a read error after the end is never reported, as above; and a
// read that may wait (a pipe with nothing in it yet) is made only when one
// thread would make it: when every piece is taken, the run has not ended,
// and the bytes waiting for the next piece do not end it by themselves
// (after "5 ", "x" does, a stop, and "9x" does with one read left: the N-th
// value and the byte that ends it).  A terminal is read in this thread
// alone.
//
// Without a count (to_end, read_all's rules) the text is cut only after
// whitespace, since every token must be whole; the slots grow as pieces
// are taken, and move only while no worker copies into them: a piece that
// needs them to is left to the worker whose copy ends last, which takes it
// once it is done.  The first piece that does not end in a whole value
// ends the run as before.
//
// Memory: besides the slots, up to 2 N + 2 pieces of two blocks of text and
// half as many values as bytes, made as they are needed; only what is used
// of them is touched.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/console.hpp"
#include "rampsum/block_reader.hpp"

namespace read_in_threads {

struct Free {
    void operator()(void *p) const { std::free(p); }
};

enum class State {
    free,    // not in use
    filling, // this thread reads into it
    queued,  // handed over, for a worker to parse
    parsing, // a worker parses it
    parsed,  // waiting to be taken, in order
    copying, // taken: a worker copies its values into the slots
};

// One piece of the text, and what a worker made of it.
struct Piece {
    std::unique_ptr<char[], Free> text;           // 2 blocks and the padding
    std::unique_ptr<std::int64_t[], Free> values; // a block's bytes' worth, and one
    std::size_t size = 0;
    bool last = false; // the input ends after it: at its end, or with
    int error = 0;     // the errno of a read error
    std::uint64_t order = 0;
    State state = State::free;
    bool whole = false; // parsed to its end: no stop, no value outside 64 bits
    std::int64_t reads = 0;
    std::int64_t stored = 0;
    std::int64_t *to = nullptr; // where its values go, once taken
};

// What the reader and the workers share; all but the fixed part under
// `mutex`.
struct Run {
    std::int64_t *slots = nullptr;
    std::int64_t n = 0;
    block_reader::Slots *to_end = nullptr; // without a count: the slots, which grow
    console::Token *token = nullptr;       // then the bad token of the end
    std::atomic<std::int64_t> *meter = nullptr;
    std::size_t block = 0;
    std::size_t most = 0;      // pieces: they are made as they are needed
    std::vector<Piece> pieces; // never more than `most`, so never moved
    bool more = true;          // a piece may yet be made

    std::mutex mutex;
    std::condition_variable work;  // to the workers: a piece queued, no more to come, or the end
    std::condition_variable freed; // to the reader: a piece free or taken, or the end
    std::uint64_t handed = 0;      // pieces handed over so far
    std::uint64_t next = 0;        // the order of the next piece to take
    bool closed = false;           // no more pieces will be handed over
    // The reads and values of the pieces taken, and once `ended`, the
    // outcome as read_values gives it.
    std::int64_t reads = 0;
    std::int64_t stored = 0;
    bool ended = false;
    console::Got got{console::Read::ok, 0};
    std::int64_t index = 0;
};

inline block_reader::Reader over(char *text, std::size_t size, int error)
{
    return {nullptr, -1, text, size, text, text + size, true, error};
}

// A piece read on its own: as many reads as it holds (each takes a byte).
// Without a count its values, at most one for two of its bytes, fit the
// piece's array, which therefore never grows.
inline void parse(Piece &p, const Run &run)
{
    block_reader::Reader r = over(p.text.get(), p.size, 0);
    if (run.to_end != nullptr) {
        block_reader::Slots values{p.values.get(), static_cast<std::int64_t>(run.block) + 1};
        console::Token token;
        p.stored = 0;
        p.whole = block_reader::read_all(r, values, p.stored, p.reads, token).read == console::Read::ok;
        return;
    }
    const console::Got got = block_reader::read_values(
        r, p.values.get(), static_cast<std::int64_t>(p.size) + 1, p.stored, p.reads);
    p.whole = got.read == console::Read::ok && r.next == r.end;
}

// Reads [text, text + size) with the reads left, into the slots after those
// stored, and ends the run with what that gave.
inline void end_with(Run &run, block_reader::Reader &r)
{
    if (run.to_end != nullptr) {
        // No copy is in flight (the callers see to it): the slots may move.
        std::int64_t index = 0;
        run.got = block_reader::read_all(r, *run.to_end, run.stored, index, *run.token);
        run.slots = run.to_end->data;
        run.index = index;
        run.reads = index;
        run.ended = true;
        return;
    }
    std::int64_t stored = 0;
    std::int64_t index = 0;
    run.got = block_reader::read_values(r, run.slots + run.stored, run.n - run.reads, stored, index);
    run.stored += stored;
    run.index = run.reads + index;
    run.reads = run.index;
    run.ended = true;
}

inline bool copying(const Run &run)
{
    return std::any_of(run.pieces.begin(), run.pieces.end(),
                       [](const Piece &p) { return p.state == State::copying; });
}

// Takes the parsed pieces that are next in order, and adds to `mine` those
// whose values are to be copied.  Under the lock.
inline void take(Run &run, std::vector<Piece *> &mine)
{
    while (!run.ended) {
        Piece *p = nullptr;
        for (Piece &q : run.pieces) {
            if (q.state == State::parsed && q.order == run.next)
                p = &q;
        }
        if (p == nullptr)
            break;
        const bool copy = p->whole && !p->last && p->reads <= run.n - run.reads;
        if (run.to_end != nullptr && (!copy || run.stored + p->stored > run.to_end->capacity) && copying(run))
            break;
        ++run.next;
        if (copy) {
            if (run.to_end != nullptr) {
                block_reader::make_room(*run.to_end, run.stored + p->stored);
                run.slots = run.to_end->data;
            }
            p->to = run.slots + run.stored;
            p->state = State::copying;
            mine.push_back(p);
            run.stored += p->stored;
            run.reads += p->reads;
            if (run.reads == run.n) {
                run.index = run.n;
                run.ended = true;
            }
        } else {
            block_reader::Reader r = over(p->text.get(), p->size, p->last ? p->error : 0);
            end_with(run, r);
            p->state = State::free;
        }
        if (run.meter != nullptr)
            run.meter->store(run.reads, std::memory_order_relaxed);
    }
    if (run.ended)
        run.work.notify_all();
    run.freed.notify_all();
}

// One worker: parses the queued pieces, first come first, and takes what
// it can after each.
inline void work(Run &run)
{
    std::vector<Piece *> mine;
    mine.reserve(run.most);
    std::unique_lock<std::mutex> lock(run.mutex);
    for (;;) {
        Piece *p = nullptr;
        run.work.wait(lock, [&run, &p] {
            p = nullptr;
            if (run.ended)
                return true;
            for (Piece &q : run.pieces) {
                if (q.state == State::queued && (p == nullptr || q.order < p->order))
                    p = &q;
            }
            return p != nullptr || run.closed;
        });
        if (run.ended || p == nullptr)
            return;
        p->state = State::parsing;
        lock.unlock();
        if (!p->last)
            parse(*p, run);
        lock.lock();
        p->state = State::parsed;
        take(run, mine);
        while (!mine.empty()) {
            lock.unlock();
            for (const Piece *q : mine)
                std::copy_n(q->values.get(), q->stored, q->to);
            lock.lock();
            for (Piece *q : mine)
                q->state = State::free;
            mine.clear();
            run.freed.notify_all();
            // A piece left until no copy was in flight (without a count).
            take(run, mine);
        }
    }
}

// A new piece, or null when no more can be made.  Under the lock, or
// before the workers start.
inline Piece *new_piece(Run &run)
{
    if (!run.more || run.pieces.size() == run.most)
        return nullptr;
    Piece p;
    p.text.reset(static_cast<char *>(std::malloc(2 * run.block + block_reader::padding)));
    p.values.reset(static_cast<std::int64_t *>(std::malloc((run.block + 1) * sizeof(std::int64_t))));
    run.more = p.text && p.values;
    if (!run.more)
        return nullptr;
    run.pieces.push_back(std::move(p));
    return &run.pieces.back();
}

// A free piece, or null once the run has ended.  A new one is made only
// when none is free, so that a short input takes two or three.
inline Piece *free_piece(Run &run)
{
    std::unique_lock<std::mutex> lock(run.mutex);
    Piece *p = nullptr;
    run.freed.wait(lock, [&run, &p] {
        p = nullptr;
        for (Piece &q : run.pieces) {
            if (q.state == State::free)
                p = &q;
        }
        if (p == nullptr && !run.ended)
            p = new_piece(run);
        return run.ended || p != nullptr;
    });
    if (run.ended)
        return nullptr;
    p->state = State::filling;
    return p;
}

inline void hand_over(Run &run, Piece &p)
{
    {
        const std::lock_guard<std::mutex> lock(run.mutex);
        p.order = run.handed++;
        p.state = State::queued;
    }
    run.work.notify_one();
}

// Where the text [0, size) is cut: the last place after `from` where a
// read starts afresh (after whitespace, or between a digit and a sign), or
// 0 if there is none.
inline std::size_t last_cut(const char *text, std::size_t from, std::size_t size, bool whole = false)
{
    for (std::size_t j = size; j > from && j > 0; --j) {
        const int before = static_cast<unsigned char>(text[j - 1]);
        if (console::is_space(before) ||
            (!whole && j < size && block_reader::is_digit(before) && block_reader::is_sign(text[j])))
            return j;
    }
    return 0;
}

// Whether a read of the descriptor would not wait, within `ms`
// milliseconds.
inline bool ready(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

inline bool all_taken(Run &run)
{
    const std::lock_guard<std::mutex> lock(run.mutex);
    return run.ended || run.next == run.handed;
}

// Before a read that may wait: waits until every piece is taken, then,
// unless the run has ended, reads the `carry` bytes at the start of
// `piece` as one thread would now, and ends the run if they decide its end
// without a byte more.  Whether the run has ended.
inline bool settle(Run &run, Piece &piece, std::size_t carry)
{
    std::unique_lock<std::mutex> lock(run.mutex);
    run.freed.wait(lock, [&run] {
        return run.ended || (run.next == run.handed && (run.to_end == nullptr || !copying(run)));
    });
    if (run.ended)
        return true;
    block_reader::Reader r = over(piece.text.get(), carry, 0);
    const std::int64_t reads = run.reads;
    const std::int64_t stored = run.stored;
    end_with(run, r);
    // Reading reached the end of the bytes: what follows decides.  The
    // values written go where the next piece's will.
    if (r.next == r.end) {
        run.reads = reads;
        run.stored = stored;
        run.ended = false;
        run.got = {console::Read::ok, 0};
        run.index = 0;
        return false;
    }
    if (run.meter != nullptr)
        run.meter->store(run.reads, std::memory_order_relaxed);
    run.work.notify_all();
    return true;
}

// block_reader::read_values(r, slots, n, stored, index, reads) with `jobs`
// workers parsing (fewer if the threads or the pieces cannot all be had,
// and none, reading in this thread alone, if none can).  `r` is used up.
// With `to_end`, block_reader::read_all(r, *to_end, stored, index, *token,
// reads) instead: no count, `slots` and `n` unused, `stored` 0 at the start.
inline console::Got read_values(block_reader::Reader &r, std::int64_t *slots, std::int64_t n,
                                std::int64_t &stored, std::int64_t &index, unsigned jobs,
                                std::atomic<std::int64_t> *reads = nullptr,
                                block_reader::Slots *to_end = nullptr, console::Token *token = nullptr)
{
    if (to_end != nullptr) {
        slots = to_end->data;
        n = INT64_MAX;
    }
    const auto alone_from_here = [&] {
        return to_end != nullptr ? block_reader::read_all(r, *to_end, stored, index, *token, reads)
                                 : block_reader::read_values(r, slots, n, stored, index, reads);
    };
    // With nothing to read, one thread reads nothing: not a byte that
    // could wait.  A terminal is read in this thread alone: its input comes
    // a line at a time, as typed, and when its reads are made shows: one
    // that waits when the terminal hangs up fails (EIO), one that starts
    // after it meets the end of the input.
    if (n <= 0 || (r.fd >= 0 && isatty(r.fd) != 0))
        return alone_from_here();
    Run run;
    run.slots = slots;
    run.n = n;
    run.to_end = to_end;
    run.token = token;
    run.meter = reads;
    run.block = r.block;
    run.most = 2 * std::size_t{jobs} + 2;
    run.pieces.reserve(run.most);
    // One piece to fill and one to parse, at the least.
    new_piece(run);
    new_piece(run);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned t = 0; t < jobs && run.pieces.size() == 2; ++t) {
        // Fewer threads than asked for give the same outcome.
        try {
            workers.emplace_back(work, std::ref(run));
        } catch (const std::system_error &) {
            break;
        }
    }
    if (workers.empty())
        return alone_from_here();

    Piece *piece = free_piece(run);
    std::size_t carry = 0; // bytes at its start, from the piece before
    bool alone = false;    // the hand-over ended: the rest is read in this thread
    while (piece != nullptr) {
        if (r.fd >= 0 && !ready(r.fd, 0)) {
            // What a pipe's writer writes while the workers parse is read
            // as it comes, without waiting for them (or it would be read a
            // piece at a time); a read that may wait comes after them.
            while (!ready(r.fd, 1) && !all_taken(run)) {
            }
            if (!ready(r.fd, 0) && settle(run, *piece, carry))
                break;
        }
        r.buffer = piece->text.get() + carry;
        if (!block_reader::refill(r)) {
            piece->size = carry;
            piece->last = true;
            piece->error = r.error;
            hand_over(run, *piece);
            break;
        }
        const std::size_t size = carry + static_cast<std::size_t>(r.end - r.buffer);
        // A cut at `carry` or after, so that no more than a block is carried.
        const std::size_t cut = last_cut(piece->text.get(), carry, size, to_end != nullptr);
        if (cut == 0) {
            r.buffer = piece->text.get();
            r.next = r.buffer;
            alone = true;
            break;
        }
        Piece *next = free_piece(run);
        if (next != nullptr) {
            carry = size - cut;
            std::memcpy(next->text.get(), piece->text.get() + cut, carry);
            piece->size = cut;
            hand_over(run, *piece);
        }
        piece = next;
    }
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        if (alone)
            run.freed.wait(lock, [&run] { return run.ended || run.next == run.handed; });
        run.closed = true;
    }
    run.work.notify_all();
    for (std::thread &worker : workers)
        worker.join();
    // Every piece is taken or left, and every copy made.
    if (alone && !run.ended)
        end_with(run, r);
    stored = run.stored;
    index = run.index;
    return run.got;
}

} // namespace read_in_threads
