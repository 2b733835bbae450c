// Both tools just above the memory a run needs to start, where any
// allocation may fail: at every such limit the run ends with the answer or
// with a diagnostic and status 1, and never with a signal.  (rampsum's
// reservation once came from nothrow new, which libstdc++ makes of the
// throwing one and a catch: with no memory left for the exception object
// either, the run aborted, "terminate called without an active exception",
// exit 134, between about 5.5 and 5.7 MiB.)
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
#ifdef UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
#ifdef UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer reserves terabytes of address space";
#endif
#ifdef UNDER_EMULATION
    GTEST_SKIP() << "under qemu-user the limit is the emulator's, which needs far more";
#endif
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

} // namespace
