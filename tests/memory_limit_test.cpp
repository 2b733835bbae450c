// Both tools just above the memory a run needs to start, where any
// allocation may fail: at every such limit the run ends with the answer or
// with a diagnostic and status 1, and never with a signal.  (rampsum's
// reservation once came from nothrow new, which libstdc++ makes of the
// throwing one and a catch: with no memory left for the exception object
// either, the run aborted, "terminate called without an active exception",
// exit 134, between about 5.5 and 5.7 MiB.)
//
// Then the tools in threads, further above it, where the limit leaves room
// for one, two or three threads' stacks (8 MiB each) and little more: at
// every limit the run with -j N answers as -j 1 does, or both fail, -j N
// with its diagnostic once.  (Workers once took their first memory after
// they started, and a limit just past a stack let the thread start but not
// allocate: "memory exhausted" where -j 1 answered, in windows of 4 to 140
// KiB every 8 MiB, and at times written twice.)
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;

struct Limited {
    const char *name;
    const char *path;
    std::vector<std::string> args;
    const char *input;
    const char *answer;
    std::vector<std::string> diagnostics; // the clean ends short of the answer
};

void PrintTo(const Limited &l, std::ostream *os)
{
    *os << l.name;
}

const Limited runs[] = {
    // The reservation and the read buffer: a value near 2^63 and the
    // largest K, so that the total needs the exact fold too.
    {"rampsum",
     RAMPSUM_PATH,
     {},
     "2147483647 3 9223372036854775807 1 2",
     "19807040619342712359383728129\n",
     {"rampsum: cannot hold 3 values\n", "rampsum: memory exhausted\n"}},
    // The same in threads: their pieces of text, fewer of them or of the
    // threads, or none, give the same answer.
    {"rampsum_in_threads",
     RAMPSUM_PATH,
     {"-j", "2"},
     "2147483647 3 9223372036854775807 1 2",
     "19807040619342712359383728129\n",
     {"rampsum: cannot hold 3 values\n", "rampsum: memory exhausted\n"}},
    // Without a count: the slots grow as the values come, alone and in
    // threads.
    {"rampsum_no_count",
     RAMPSUM_PATH,
     {"--no-count"},
     "2147483647 9223372036854775807 1 2",
     "19807040619342712359383728129\n",
     {"rampsum: memory exhausted\n"}},
    {"rampsum_no_count_in_threads",
     RAMPSUM_PATH,
     {"--no-count", "-j", "2"},
     "2147483647 9223372036854775807 1 2",
     "19807040619342712359383728129\n",
     {"rampsum: memory exhausted\n"}},
    // Threads, their queue and its batches, and a diagnostic built as a
    // string at the end.
    {"oddrank_in_threads",
     ODDRANK_PATH,
     {"-j", "2"},
     "3 12 45 x",
     "",
     {"oddrank: value 3 of 3 is not a 64-bit integer: 'x'\n", "oddrank: memory exhausted\n"}},
};

class TightMemory : public testing::TestWithParam<Limited> {};

TEST_P(TightMemory, EveryLimitEndsCleanly)
{
    if (const char *why = testing_support::address_space_untestable())
        GTEST_SKIP() << why;
    const Limited &l = GetParam();
    const auto run_within = [&](rlim_t kib) {
        Invocation run;
        run.args = l.args;
        run.input = l.input;
        run.address_space = kib << 10;
        return run_program(l.path, run);
    };
    constexpr int did_not_start = 127; // exec or the dynamic loader failed
    // The smallest limit at which the program starts.
    rlim_t low = 1024;
    rlim_t high = 256 * 1024;
    ASSERT_NE(run_within(high).status, did_not_start);
    while (high - low > 4) {
        const rlim_t mid = (low + high) / 2;
        (run_within(mid).status == did_not_start ? low : high) = mid;
    }
    const bool answers_on_stdout = *l.answer != '\0';
    int completed = 0;
    for (rlim_t kib = high; kib < high + 2048 && completed < 16; kib += 4) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const Outcome got = run_within(kib);
        if (got.status == did_not_start)
            continue;
        if (answers_on_stdout && got.status == 0) {
            EXPECT_EQ(got.out, l.answer);
            EXPECT_EQ(got.err, "");
            ++completed;
            continue;
        }
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.status, 1);
        EXPECT_NE(std::find(l.diagnostics.begin(), l.diagnostics.end(), got.err), l.diagnostics.end())
            << got.err;
        // The run that got as far as the input's own diagnostic completed.
        if (got.err == l.diagnostics.front() && !answers_on_stdout)
            ++completed;
    }
    EXPECT_EQ(completed, 16) << "no limit below " << high + 2048 << " KiB let the run finish";
}

INSTANTIATE_TEST_SUITE_P(Tools, TightMemory, testing::ValuesIn(runs),
                         [](const testing::TestParamInfo<Limited> &p) { return std::string(p.param.name); });

struct Threaded {
    const char *name;
    const char *path;
    const char *jobs;
    std::string input;
    const char *answer;
    std::vector<std::string> diagnostics; // -j N's, when -j 1 fails too
    int stacks;                           // the thread stacks swept past: one a thread that may start
    bool no_count = false;
};

void PrintTo(const Threaded &t, std::ostream *os)
{
    *os << t.name;
}

// 3,000 values: oddrank's batches of one value each at -j 1024, once
// sized for the 1,024 threads asked for, not for those started.  The
// prime first, the largest below 2^48, is a search split over the threads
// in three chunks, and costs a millisecond in one thread.
std::string prime_and_threes()
{
    std::string text = "3000 281474976710597";
    for (int i = 1; i < 3000; ++i)
        text += " 3";
    return text + "\n";
}

// K 3 and 200,000 values in [10^18, 9 10^18), 4 MB: without a count the
// slots grow to 1.6 MB as the values come.  In threads they once took
// what the pieces and stacks left: "memory exhausted" where -j 1 answered,
// in bands from a stack past the start, up to 9 stacks past it at -j 8.
std::string many_values()
{
    std::string text = "3\n";
    std::uint64_t seed = 29;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005U + 1442695040888963407U;
        text += std::to_string(1000000000000000000U + (seed >> 1) % 8000000000000000000U);
        text += i % 10 == 9 ? '\n' : ' ';
    }
    return text;
}

const std::vector<std::string> oddrank_ends = {"oddrank: memory exhausted\n"};
const std::vector<std::string> rampsum_ends = {"rampsum: cannot hold 3 values\n",
                                               "rampsum: memory exhausted\n"};

const Threaded threaded[] = {
    {"oddrank_j2", ODDRANK_PATH, "2", prime_and_threes(), "3 2\n", oddrank_ends, 2},
    {"oddrank_j8", ODDRANK_PATH, "8", prime_and_threes(), "3 2\n", oddrank_ends, 3},
    {"oddrank_j1024", ODDRANK_PATH, "1024", prime_and_threes(), "3 2\n", oddrank_ends, 3},
    {"rampsum_j2", RAMPSUM_PATH, "2", "3 3 5 1 2\n", "15\n", rampsum_ends, 2},
    {"rampsum_j8", RAMPSUM_PATH, "8", "3 3 5 1 2\n", "15\n", rampsum_ends, 3},
    // Without a count the slots are made as the values come, after the
    // threads and pieces, which must not leave them short.
    {"rampsum_no_count_j8", RAMPSUM_PATH, "8", "3 5 1 2\n", "15\n", rampsum_ends, 3, true},
    // Many values: the answer is -j 1's without a limit.
    {"rampsum_no_count_many_values_j2", RAMPSUM_PATH, "2", many_values(), nullptr, rampsum_ends, 3, true},
    {"rampsum_no_count_many_values_j8", RAMPSUM_PATH, "8", many_values(), nullptr, rampsum_ends, 10, true},
};

class ThreadsUnderALimit : public testing::TestWithParam<Threaded> {};

TEST_P(ThreadsUnderALimit, AnswerAsOneThreadDoes)
{
    if (const char *why = testing_support::address_space_untestable())
        GTEST_SKIP() << why;
    const Threaded &t = GetParam();
    const auto run_within = [&](const char *jobs, rlim_t kib) {
        Invocation run;
        run.args = {"-j", jobs};
        if (t.no_count)
            run.args.emplace_back("--no-count");
        run.input = t.input;
        run.address_space = kib << 10;
        return run_program(t.path, run);
    };
    constexpr int did_not_start = 127;
    const std::string answer = t.answer != nullptr ? t.answer : run_within("1", 0).out;
    rlim_t low = 1024;
    rlim_t high = 256 * 1024;
    ASSERT_NE(run_within(t.jobs, high).status, did_not_start);
    while (high - low > 4) {
        const rlim_t mid = (low + high) / 2;
        (run_within(t.jobs, mid).status == did_not_start ? low : high) = mid;
    }
    // A page at a time (the unit of the limit) over the first 512 KiB past
    // each further stack, where the windows were (some 250 KiB past it),
    // and every 128 KiB between: 400 to 600 runs, 0.7 to 4 s on a Zen 3.
    // glibc gives a thread a stack of the soft RLIMIT_STACK (8 MiB unless
    // set otherwise; 32 with none) and a guard page.
    const rlim_t start = high / 4 * 4;
    rlimit stack_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack_limit), 0);
    const rlim_t stack = (stack_limit.rlim_cur == RLIM_INFINITY ? 32 * 1024 : stack_limit.rlim_cur >> 10) + 4;
    const rlim_t end = start + static_cast<rlim_t>(t.stacks) * stack + 512;
    int answered = 0;
    for (rlim_t kib = start; kib < end;) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const Outcome got = run_within(t.jobs, kib);
        if (got.status == 0) {
            EXPECT_EQ(got.out, answer);
            EXPECT_EQ(got.err, "");
            ++answered;
        } else if (got.status != did_not_start) {
            EXPECT_EQ(got.out, "");
            EXPECT_EQ(got.status, 1);
            EXPECT_NE(std::find(t.diagnostics.begin(), t.diagnostics.end(), got.err), t.diagnostics.end())
                << got.err;
            EXPECT_NE(run_within("1", kib).status, 0) << "-j " << t.jobs << " failed where -j 1 answered";
        }
        const rlim_t stacks = (kib - start) / stack;
        const rlim_t step = stacks > 0 && (kib - start) % stack < 512 ? 4 : 128;
        kib = std::min(kib + step, start + (stacks + 1) * stack);
    }
    EXPECT_GT(answered, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, ThreadsUnderALimit, testing::ValuesIn(threaded),
                         [](const testing::TestParamInfo<Threaded> &p) { return std::string(p.param.name); });

// The main case of the sweeps above for many values without a count: a
// limit every 4 MiB from the start to 10 stacks past it, at -j 2 and -j 8.
TEST(ManyValuesWithoutACount, InThreadsAnswerWhereOneThreadDoes)
{
    if (const char *why = testing_support::address_space_untestable())
        GTEST_SKIP() << why;
    const std::string input = many_values();
    const auto run_within = [&input](const char *jobs, rlim_t kib) {
        Invocation run;
        run.args = {"-j", jobs, "--no-count"};
        run.input = input;
        run.address_space = kib << 10;
        return run_program(RAMPSUM_PATH, run);
    };
    const Outcome unlimited = run_within("1", 0);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    constexpr int did_not_start = 127;
    rlim_t low = 1024;
    rlim_t high = 256 * 1024;
    while (high - low > 4) {
        const rlim_t mid = (low + high) / 2;
        (run_within("1", mid).status == did_not_start ? low : high) = mid;
    }
    int answered = 0;
    for (rlim_t kib = high; kib < high + 10 * 8 * 1024; kib += 4096) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        if (run_within("1", kib).status != 0)
            continue;
        ++answered;
        for (const char *jobs : {"2", "8"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            const Outcome got = run_within(jobs, kib);
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(got.out, unlimited.out);
            EXPECT_EQ(got.err, "");
        }
    }
    EXPECT_GT(answered, 15);
}

} // namespace
