// The command line of every tool: --help and --version answer on standard
// output; any other argument is a usage error, exit status 2, before any
// input is read.
#include "run_program.hpp"
#include "tools.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;
using testing_support::Tool;
using testing_support::tool_name;
using testing_support::tools;

Outcome run(const Tool &tool, const std::vector<std::string> &args)
{
    Invocation invocation;
    invocation.args = args;
    invocation.input = tool.input;
    return run_program(tool.path, invocation);
}

class CommandLine : public testing::TestWithParam<Tool> {};

TEST_P(CommandLine, HelpIsAUsageOnStdout)
{
    const Outcome got = run(GetParam(), {"--help"});
    const std::string name = GetParam().name;
    EXPECT_EQ(got.out.rfind("Usage: " + name + " [--help | --version] < INPUT\n", 0), 0U) << got.out;
    EXPECT_NE(got.out.find("Exit status: 0"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.back(), '\n');
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST_P(CommandLine, VersionIsTheProjectVersion)
{
    const Outcome got = run(GetParam(), {"--version"});
    EXPECT_EQ(got.out, std::string(GetParam().name) + " " PROGRAM_VERSION "\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST_P(CommandLine, NoArgumentReadsTheInput)
{
    const Outcome got = run(GetParam(), {});
    EXPECT_NE(got.out, "");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST_P(CommandLine, AnyOtherArgumentIsAUsageError)
{
    const std::string name = GetParam().name;
    // Each case: the arguments, and the one the diagnostic quotes.
    const std::vector<std::tuple<std::vector<std::string>, std::string>> cases = {
        {{"file.txt"}, "'file.txt'"},
        {{"-h"}, "'-h'"},
        {{"--helpx"}, "'--helpx'"},
        {{"--"}, "'--'"},
        {{""}, "''"},
        {{"input\x1b[1m"}, "'input\\x1b[1m'"},
        {{"extra", "--help"}, "'extra'"},
    };
    for (const auto &[args, quoted] : cases) {
        const Outcome got = run(GetParam(), args);
        EXPECT_EQ(got.out, "") << quoted;
        EXPECT_EQ(got.err, name + ": unexpected argument " + quoted + "\nTry '" + name + " --help'.\n");
        EXPECT_EQ(got.status, 2) << quoted;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, CommandLine, testing::ValuesIn(tools), tool_name);

} // namespace
