// Input that never ends (a NUL device, an endless run of letters): a token
// that cannot be an integer settles the run at its first bad byte, so every
// tool stops, with the diagnostic it gives for that token, however much
// input follows.  A CPU limit turns a tool that reads on into a failure
// (status 128 + SIGXCPU) instead of a hang.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;

struct Case {
    const char *name;
    const char *path;
    std::string start;    // what comes first
    std::string repeated; // then this, without end
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> args = {};
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

std::string times_32(const std::string &text)
{
    std::string all;
    for (int i = 0; i < 32; ++i)
        all += text;
    return all;
}

const std::string nul(1, '\0');

const Case cases[] = {
    {"rampsum_nul_bytes", RAMPSUM_PATH, "", nul, "",
     "rampsum: K is not a 32-bit integer: '" + times_32("\\x00") + "...'\n", 1},
    {"rampsum_letters_as_n", RAMPSUM_PATH, "3 ", "x", "",
     "rampsum: N is not a 32-bit integer: '" + times_32("x") + "...'\n", 1},
    {"rampsum_signs_as_n", RAMPSUM_PATH, "3\n", "-", "",
     "rampsum: N is not a 32-bit integer: '" + times_32("-") + "...'\n", 1},
    // A value's read stops at a byte that cannot start a number, and so
    // does every later one: the missing values are zeros.
    {"rampsum_letters_after_values", RAMPSUM_PATH, "3 3 5 ", "x", "15\n", "", 0},
    {"rampsum_nul_bytes_after_values", RAMPSUM_PATH, "1 3 5 ", nul, "5\n", "", 0},
    // Without a count the first bad token is an error, however long.
    {"rampsum_no_count_letters_after_values",
     RAMPSUM_PATH,
     "3 5 ",
     "x",
     "",
     "rampsum: value 2 is not a 64-bit integer: '" + times_32("x") + "...'\n",
     1,
     {"--no-count"}},
    {"oddrank_no_count_nul_bytes",
     ODDRANK_PATH,
     "45 ",
     nul,
     "",
     "oddrank: value 2 is not a 64-bit integer: '" + times_32("\\x00") + "...'\n",
     1,
     {"--no-count"}},
    {"oddrank_nul_bytes", ODDRANK_PATH, "", nul, "",
     "oddrank: count is not a 32-bit integer: '" + times_32("\\x00") + "...'\n", 1},
    {"oddrank_letters", ODDRANK_PATH, "", "x", "",
     "oddrank: count is not a 32-bit integer: '" + times_32("x") + "...'\n", 1},
    {"oddrank_letters_after_digits_of_a_value", ODDRANK_PATH, "2 45 12", "y", "",
     "oddrank: value 2 of 2 is not a 64-bit integer: '12" + times_32("y").substr(2) + "...'\n", 1},
};

class EndlessInput : public testing::TestWithParam<Case> {};

TEST_P(EndlessInput, EndsAtTheFirstBadByte)
{
    const Case &c = GetParam();
    Invocation run;
    run.args = c.args;
    run.input = c.start;
    run.endless = c.repeated;
    run.cpu_seconds = 10;
    const Outcome got = run_program(c.path, run);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, EndlessInput, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &param) { return param.param.name; });

} // namespace
