// The command line of every tool: a lone --help or a lone --version answers
// on standard output; any other command line is a usage error, exit status
// 2, before any input is read.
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
    EXPECT_NE(got.out.find("\n      --help     display this help and exit\n"
                           "      --version  output version information and exit\n"),
              std::string::npos)
        << got.out;
    EXPECT_NE(got.out.find("Exit status: 0"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.back(), '\n');
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST_P(CommandLine, VersionIsTheProjectVersionAndLicence)
{
    const Outcome got = run(GetParam(), {"--version"});
    EXPECT_EQ(got.out, std::string(GetParam().name) +
                           " " PROGRAM_VERSION "\n"
                           "Copyright (C) 2026 The rampsum and oddrank developers.\n"
                           "License MIT: <https://opensource.org/licenses/MIT>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

TEST_P(CommandLine, NoArgumentReadsTheInput)
{
    const Outcome got = run(GetParam(), {});
    EXPECT_EQ(got.out, GetParam().answer);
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
        // An option answers only alone: whatever follows it is out of place.
        {{"--help", "extra"}, "'extra'"},
        {{"--version", "--bogus"}, "'--bogus'"},
        {{"--help", "--version"}, "'--version'"},
        {{"--version", "--version"}, "'--version'"},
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
