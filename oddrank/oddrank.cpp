// oddrank: the value with the most odd divisors.
//
// Input, on standard input, as whitespace-separated decimal integers:
//   n v1 v2 ... vn
// n is 32-bit, each value v is 64-bit, and each must be a whole token.
// Every value's odd divisors are counted with the prime 2 left out: the
// product of e + 1 over the odd primes q^e that divide v exactly, by the
// method asked for (methods.hpp), each exact.  Powers of two, 1 and every
// value <= 0 count 1.  Nothing after the n-th value is read.
//
// Output: one line "value count" for the value with the most odd divisors,
// the smaller value on ties.  The pair 1 1 takes part as if it had been read,
// so n <= 0 prints "1 1".
//
// With --no-count the input is v1 v2 ...: no n, the values run to the end of
// the input, and the diagnostic of a bad value names it by its position
// alone ("value 7 is not a 64-bit integer: 'x'").  The best pair of a set
// of values is the best of its parts' best pairs, so the input may be cut
// into pieces, each ranked on its own (by GNU parallel, say), and their
// answers ranked again (sort -k2,2nr -k1,1n | sed -n 1p).
//
// Options (common/command_line.hpp): -j N counts the values in N threads,
// which one thread feeds as it reads, a long search split over the threads
// that have no value of their own (trial/split_search.hpp), with the same
// answer and diagnostics as one thread gives; --progress reports the values
// counted on standard error; --method=WORD counts by one of the methods of
// methods.hpp, the same counts by each: 'trial' (the default) by trial
// division (trial/), 'fast' by faster exact methods (fast/); a lone --help
// gives the usage and a lone --version the version and licence.
//
// Exit status: 0 when the answer (or the usage or version) was written; 1
// when n is missing or not a 32-bit integer, when a value is missing or not
// a 64-bit integer (the diagnostic names which and quotes it; reading stops
// at the first byte that cannot belong to an integer), when standard input
// cannot be read, when the answer cannot be written and when memory runs
// out; 2 for a usage error.  Diagnostics go to standard error.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/command_line.hpp"
#include "common/console.hpp"
#include "common/grammar.hpp"
#include "common/progress.hpp"
#include "common/threads.hpp"
#include "common/work_queue.hpp"
#include "methods.hpp"
#include "trial/kernels.hpp"
#include "trial/split_search.hpp"

namespace {

using oddrank::factor_source;
using oddrank::method;

constexpr const char *description = "Reads n v1 ... vn, whitespace-separated decimal integers (n 32-bit,\n"
                                    "each value 64-bit), counts each value's odd divisors by trial\n"
                                    "division, and prints the value with the most and that count (the\n"
                                    "smaller value on ties; 1 1 takes part as if it had been read).\n"
                                    "--method=fast gives the same counts by faster exact methods.\n"
                                    "With --no-count the input is v1 v2 ...: the values run to the end of\n"
                                    "the input.\n";

constexpr const char *option_lines = "  -j, --jobs=N   count the values in N threads (0: one for each CPU\n"
                                     "                 that oddrank may run on), a long search shared by\n"
                                     "                 the threads free at the time; without it, one thread\n"
                                     "      --progress report the values counted on standard error\n"
                                     "      --method=WORD\n"
                                     "                 how each value is factorised: 'trial' (the\n"
                                     "                 default) divides by every odd number up to its\n"
                                     "                 square root; 'fast' uses a table of small primes,\n"
                                     "                 a primality test, Pollard's rho and ECM: the same\n"
                                     "                 counts, sooner on random values small and large;\n"
                                     "                 WORD may be cut short ('t', 'f')\n"
                                     "      --no-count no n: the values run to the end of the input\n";

constexpr const char *exit_status = "Exit status: 0 the answer was written; 1 n or a value missing or not\n"
                                    "an integer of its width, a read or write error, memory exhausted; 2 a\n"
                                    "usage error.";

// The best pair so far.  Its order, the larger count and then the smaller
// value, is total: the best of any set of values does not depend on the
// order they come in, so threads may each keep their own and merge.
struct Best {
    std::int64_t value = 1;
    std::int32_t count = 1;
};

void consider(Best &best, std::int64_t x, std::int32_t count)
{
    if (count > best.count || (count == best.count && x < best.value)) {
        best.count = count;
        best.value = x;
    }
}

// Where reading the values stopped: after all n of them (got.read is ok),
// or at value `index` with what its read gave.
struct Stop {
    grammar::Got got;
    std::int64_t index;
};

// The n of a run without a count: the values run to the end of the input.
constexpr std::int64_t to_end = INT64_MAX;

// Where the input stands, from where it stood at `from`, for the progress
// reports of a run without a count (meter.offsets): ftell, which costs a
// system call on glibc, so that one thread looks it up only when the
// reporter asks (progress::ask_interval), and the reader in threads once a
// batch.
std::int64_t taken_since(std::FILE *in, long from)
{
    return std::ftell(in) - from;
}

// A key for where the fast method's ECM starts its curves, new each run
// and each thread, so that no input can be built against the curves its
// values will meet (fast/ecm.hpp): the clock's nanoseconds and where this
// thread's stack lies, which address-space randomisation moves.  Only the
// time a value takes depends on it, never its count.
std::uint64_t draw_curve_key()
{
    const int here = 0;
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ticks ^ (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here)) << 20U);
}

// Reads and counts the n values in this thread, or with n = to_end the
// values up to the end of the input, by `by` with the kernel alone.
Stop rank(std::FILE *in, std::int64_t n, const method &by, const oddrank::kernel &kernel, Best &best,
          grammar::Token &token, progress::Meter &meter)
{
    const long from = meter.offsets ? std::ftell(in) : 0;
    oddrank::fast::small_counts small;
    const factor_source source{&kernel, nullptr, &small, oddrank::fast_avx2_available(), draw_curve_key()};
    // A 64-bit counter: with a 32-bit one, n = INT32_MAX would never end.
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t x = 0;
        if (const grammar::Got got = grammar::read_integer(in, 64, x, token); got.read != grammar::Read::ok) {
            if (meter.offsets)
                meter.taken.store(taken_since(in, from), std::memory_order_relaxed);
            if (got.read == grammar::Read::missing && n == to_end)
                return {{grammar::Read::ok, 0}, i - 1};
            return {got, i};
        }
        consider(best, x, by.odd_divisor_count(x, source));
        meter.done.store(i, std::memory_order_relaxed);
        if (meter.asked.load(std::memory_order_relaxed)) {
            meter.asked.store(false, std::memory_order_relaxed);
            meter.taken.store(taken_since(in, from), std::memory_order_relaxed);
        }
    }
    return {{grammar::Read::ok, 0}, n};
}

// Values for a worker to count, and for the progress reports of a run
// without a count the bytes of the input they took (0 when not kept).
struct Batch {
    std::vector<std::int64_t> values;
    std::int64_t bytes = 0;
};

// One worker: counts batches until the queue is done, into its own best,
// and helps the other workers' long searches whenever it has no value to
// count; then helps them until every worker is done, and merges its best
// into `best`, under the queue's lock.  It allocates nothing: the batches
// come from the reader, and are freed here.  The method's searches are
// split over the pool if it splits them.
void count_batches(work_queue::Queue<Batch> &queue, split::Pool &pool, const method &by,
                   const oddrank::kernel &kernel, Best &best, progress::Meter &meter)
{
    oddrank::fast::small_counts small;
    const factor_source source{&kernel, by.split_search ? &pool : nullptr, &small,
                               oddrank::fast_avx2_available(), draw_curve_key()};
    Best mine;
    Batch batch;
    for (;;) {
        const work_queue::Next next =
            work_queue::pop_or(queue, batch, [&pool] { return pool.wanted.load(); });
        if (next == work_queue::Next::end)
            break;
        if (next == work_queue::Next::other) {
            split::help(pool);
            continue;
        }
        for (const std::int64_t x : batch.values) {
            if (work_queue::abandoned(queue))
                break;
            consider(mine, x, by.odd_divisor_count(x, source));
        }
        meter.done.fetch_add(static_cast<std::int64_t>(batch.values.size()), std::memory_order_relaxed);
        if (batch.bytes != 0)
            meter.taken.fetch_add(batch.bytes, std::memory_order_relaxed);
    }
    split::linger(pool);
    const std::lock_guard<std::mutex> lock(queue.mutex);
    consider(best, mine.value, mine.count);
}

// Reads the n values in this thread, as rank() does, and counts them in
// `jobs` worker threads (fewer if not all can be had): the first value
// that cannot be read ends the run with the diagnostic one thread would
// give, whatever the workers have done.  Batches are small when n is, so
// that a few costly values (large primes) still spread over the workers;
// at most two a worker wait.  Both are sized by the workers that started,
// so that a run that got fewer takes no more memory than they need.  There
// are `jobs` workers even for fewer values, since a long search is split
// over the workers that have no value of their own.  Without a count
// (n = to_end) the batches grow with the values read, to the size they
// would have for a count of that many.
Stop rank_in_threads(std::FILE *in, std::int64_t n, unsigned jobs, const method &by,
                     const oddrank::kernel &kernel, Best &best, grammar::Token &token, progress::Meter &meter)
{
    work_queue::Queue<Batch> queue;
    split::Pool pool;
    pool.stop = &queue.abandoned;
    pool.wake = [&queue] { work_queue::wake(queue); };
    std::vector<std::thread> workers;
    const std::size_t started = split::start_threads(
        pool, workers, jobs, [&](std::size_t) { count_batches(queue, pool, by, kernel, best, meter); });
    if (started == 0)
        return rank(in, n, by, kernel, best, token, meter);
    // Set once the workers are running: only push, which this thread
    // alone calls, reads it.
    queue.capacity = 2 * started;
    const auto size_for = [started](std::int64_t values) {
        return static_cast<std::size_t>(
            std::clamp<std::int64_t>(values / (static_cast<std::int64_t>(started) * 64), 1, 1024));
    };
    std::size_t batch_size = size_for(n == to_end ? 0 : n);

    // The bytes of the input since the last batch, when they are kept.
    long at = meter.offsets ? std::ftell(in) : 0;
    const auto took = [&]() -> std::int64_t {
        if (!meter.offsets)
            return 0;
        const long from = at;
        at = std::ftell(in);
        return at - from;
    };

    Stop stop{{grammar::Read::ok, 0}, n};
    Batch batch;
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t x = 0;
        if (const grammar::Got got = grammar::read_integer(in, 64, x, token); got.read != grammar::Read::ok) {
            stop = {got, i};
            if (got.read == grammar::Read::missing && n == to_end) {
                stop = {{grammar::Read::ok, 0}, i - 1};
                batch.bytes = took();
                if (!batch.values.empty())
                    work_queue::push(queue, std::move(batch));
                else
                    meter.taken.fetch_add(batch.bytes, std::memory_order_relaxed);
            }
            break;
        }
        batch.values.push_back(x);
        if (batch.values.size() == batch_size || i == n) {
            batch.bytes = took();
            work_queue::push(queue, std::move(batch));
            if (n == to_end)
                batch_size = size_for(i);
            batch = Batch();
            batch.values.reserve(batch_size);
        }
    }
    if (stop.got.read == grammar::Read::ok)
        work_queue::close(queue);
    else
        work_queue::abandon(queue);
    threads::join(workers);
    return stop;
}

// The whole program, on the given streams, the progress reports on the
// descriptor of standard error as `display` says: main's exit status.
int run(int argc, char **argv, std::FILE *in, std::ostream &out, std::ostream &err, progress::Display display)
{
    const progress::clock::time_point start = progress::clock::now();
    const console::Io io{"oddrank", in, out, err};
    console::Options options;
    if (const auto status = console::command_line(io, argc, argv, description, option_lines, exit_status,
                                                  options, oddrank::method_words()))
        return *status;

    grammar::Token token;
    std::int64_t n = to_end;
    if (!options.no_count) {
        if (const grammar::Got got = grammar::read_integer(in, 32, n, token); got.read != grammar::Read::ok)
            return console::bad_integer(io, "count", 32, got, token);
    }

    progress::Meter meter;
    progress::Reporter reporter;
    if (options.progress && display != progress::Display::none) {
        progress::Format format{"oddrank", "", nullptr, n == to_end ? -1 : std::max<std::int64_t>(n, 0),
                                display == progress::Display::redrawn};
        if (n == to_end)
            progress::input_file(format, fileno(in));
        // The share of the input goes by the bytes of the values counted,
        // not by those read, which run ahead by stdio's buffer.
        meter.offsets = format.input >= 0;
        progress::start(reporter, format, meter, STDERR_FILENO, start);
    }
    const oddrank::kernel kernel = oddrank::choose_kernel();
    const method &by = oddrank::methods[options.method];
    Best best;
    const Stop stop = options.jobs > 1 && n > 0
                          ? rank_in_threads(in, n, options.jobs, by, kernel, best, token, meter)
                          : rank(in, n, by, kernel, best, token, meter);
    progress::finish(reporter);
    if (stop.got.read != grammar::Read::ok)
        return console::bad_integer(io,
                                    "value " + std::to_string(stop.index) +
                                        (n == to_end ? std::string() : " of " + std::to_string(n)),
                                    64, stop.got, token);
    return console::write_line(io, std::to_string(best.value) + " " + std::to_string(best.count));
}

} // namespace

int main(int argc, char **argv)
{
    std::set_new_handler([] { console::memory_exhausted("oddrank"); });
    return run(argc, argv, stdin, std::cout, std::cerr, progress::display(STDIN_FILENO, STDERR_FILENO));
}
