// Every tool against an unwritable standard output: the answer is lost, so
// the run must say so and fail instead of reporting success.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::Output;
using testing_support::run_program;

// The name also serves as the expected prefix on standard error and as the test's suffix, so it
// must match what the program prints.
struct Tool {
    const char *name;
    const char *path;
    const char *input; // a valid problem
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Tool;
// without it, parameters print as raw bytes.
void PrintTo(const Tool &t, std::ostream *os)
{
    *os << t.name;
}

const Tool tools[] = {
    {"rampsum", RAMPSUM_PATH, "3 3 5 1 2\n"},
    {"oddrank", ODDRANK_PATH, "3 12 45 7\n"},
};

class WriteError : public testing::TestWithParam<Tool> {};

TEST_P(WriteError, FullDevice)
{
    Invocation run;
    run.input = GetParam().input;
    run.output = Output::full;
    const Outcome got = run_program(GetParam().path, run);
    // The text is the system's message for ENOSPC, and comparing all of standard error rejects any
    // extra output.
    EXPECT_EQ(got.err, std::string(GetParam().name) + ": write error: No space left on device\n");
    EXPECT_EQ(got.status, 1);
}

TEST_P(WriteError, ClosedStdout)
{
    Invocation run;
    run.input = GetParam().input;
    run.output = Output::closed;
    const Outcome got = run_program(GetParam().path, run);
    // Writing to a closed descriptor gives EBADF, hence a different reason from the full device.
    EXPECT_EQ(got.err, std::string(GetParam().name) + ": write error: Bad file descriptor\n");
    EXPECT_EQ(got.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Tools, WriteError, testing::ValuesIn(tools),
                         [](const testing::TestParamInfo<Tool> &param) {
                             // Suffixes must be unique and alphanumeric or underscore, giving for
                             // example Tools/WriteError.FullDevice/rampsum.
                             return std::string(param.param.name);
                         });

} // namespace
