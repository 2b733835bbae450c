// Every tool against standard input and output that fail: a failed read or
// write loses data, so the run must say so and fail instead of reporting
// success or an answer made of what it happened to get.
#include "run_program.hpp"
#include "tools.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::Output;
using testing_support::run_program;
using testing_support::Tool;
using testing_support::tool_name;
using testing_support::tools;

class IoError : public testing::TestWithParam<Tool> {
  protected:
    Outcome run(Invocation invocation) const { return run_program(GetParam().path, invocation); }

    void expect_failure(const Outcome &got, const std::string &message) const
    {
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, std::string(GetParam().name) + ": " + message + "\n");
        EXPECT_EQ(got.status, 1);
    }
};

TEST_P(IoError, WriteToFullDevice)
{
    // The answer, the usage and the version alike.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"--version"}}) {
        Invocation invocation;
        invocation.args = args;
        invocation.input = GetParam().input;
        invocation.output = Output::full;
        expect_failure(run(invocation), "write error: No space left on device");
    }
}

TEST_P(IoError, WriteToClosedStdout)
{
    Invocation invocation;
    invocation.input = GetParam().input;
    invocation.output = Output::closed;
    expect_failure(run(invocation), "write error: Bad file descriptor");
}

TEST_P(IoError, ReadFromDirectory)
{
    Invocation invocation;
    invocation.input_path = "/";
    expect_failure(run(invocation), "read error: Is a directory");
}

// A terminal that goes away while the program waits for the rest of its
// input: the read fails with EIO, which is not the end of the input.
TEST_P(IoError, ReadFromTerminalThatHangsUp)
{
    Invocation invocation;
    invocation.input = GetParam().partial;
    invocation.terminal_hangup = true;
    expect_failure(run(invocation), "read error: Input/output error");
}

// A terminal line ended with ^D reaches the program without a newline, so
// the read that would end its last token waits, and fails when the
// terminal goes away: whether the input is complete or not, the run has
// lost what came next and gives no answer.  (Once a program took that
// failure for the end of the last token and printed a total, and once it
// reported it as "read error: Success".)
TEST_P(IoError, ReadFromTerminalThatHangsUpInsideAToken)
{
    for (std::string input : {std::string(GetParam().input), std::string(GetParam().partial)}) {
        input.back() = '\x04'; // ^D in place of the newline
        Invocation invocation;
        invocation.input = input;
        invocation.terminal_hangup = true;
        SCOPED_TRACE(input);
        expect_failure(run(invocation), "read error: Input/output error");
    }
}

// The same terminal, hung up after the input was complete: nothing more is
// read, so nothing fails.
TEST_P(IoError, TerminalHangsUpAfterCompleteInput)
{
    Invocation invocation;
    invocation.input = GetParam().input;
    invocation.terminal_hangup = true;
    const Outcome got = run(invocation);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, IoError, testing::ValuesIn(tools), tool_name);

} // namespace
