// The command line of every tool, as getopt_long reads it: -j N in its GNU
// forms and --progress go on to read the input; a lone --help or a lone
// --version answers on standard output; anything else is a usage error,
// exit status 2, before any input is read.
#include "run_program.hpp"
#include "tools.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <sstream>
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
    // --method only for oddrank, the program that has methods.
    const std::string method = name == "oddrank" ? " [--method=WORD]" : "";
    EXPECT_EQ(got.out.rfind("Usage: " + name + " [-j N] [--progress]" + method +
                                " [--no-count] < INPUT\n  or:  " + name + " --help | --version\n",
                            0),
              0U)
        << got.out;
    EXPECT_NE(got.out.find("\n  -j, --jobs=N   "), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("\n      --progress "), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("\n      --no-count "), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("\n      --help     display this help and exit\n"
                           "      --version  output version information and exit\n"),
              std::string::npos)
        << got.out;
    EXPECT_NE(got.out.find("Exit status: 0"), std::string::npos) << got.out;
    // Every description in the options, first lines and the lines that go
    // on, starts in one column, 17; an option too long for it stands alone
    // on its line.
    const std::size_t options = got.out.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos) << got.out;
    const std::size_t end = got.out.find("\n\n", options + 1);
    std::istringstream lines(got.out.substr(options + 10, end - options - 10));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t text = line.find_first_not_of(' ');
        const bool option_alone = line[text] == '-' && line.find(' ', text) == std::string::npos;
        EXPECT_TRUE(option_alone || (line.size() > 17 && line[16] == ' ' && line[17] != ' '))
            << "'" << line << "' in\n"
            << got.out;
    }
    // The last line says where the manual is, as GNU tools do.
    EXPECT_EQ(got.out.substr(got.out.rfind('\n', got.out.size() - 2)),
              "\nFull documentation: man " + name + "\n");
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

// Abbreviations of the long options answer as the options do, and so does
// an option with the end of the options after it.
TEST_P(CommandLine, AbbreviationsAndTheEndOfOptionsAnswer)
{
    EXPECT_EQ(run(GetParam(), {"--hel"}).out, run(GetParam(), {"--help"}).out);
    EXPECT_EQ(run(GetParam(), {"--h"}).out, run(GetParam(), {"--help"}).out);
    EXPECT_EQ(run(GetParam(), {"--vers"}).out, run(GetParam(), {"--version"}).out);
    EXPECT_EQ(run(GetParam(), {"--help", "--"}).out, run(GetParam(), {"--help"}).out);
    EXPECT_EQ(run(GetParam(), {"--", "--version"}).status, 2);
}

// Every way of giving a job count and --progress, and "--", reads the input
// and gives the answer.  (The runs end long before the first report.)
TEST_P(CommandLine, JobsAndProgressReadTheInput)
{
    const std::vector<std::vector<std::string>> lines = {
        {"-j", "2"},
        {"-j2"},
        {"--jobs=2"},
        {"--jobs", "2"},
        {"--jo=3"},
        {"--j", "3"},
        {"-j", "0"},
        {"-j0"},
        {"-j", "1"},
        {"-j", "1024"},
        {"-j", "007"},
        {"--progress"},
        {"--prog"},
        {"-j8", "--progress"},
        {"--progress", "-j", "3"},
        {"-j", "2", "-j", "5"},
        {"--"},
        {"-j", "3", "--"},
        {"--progress", "--"},
    };
    for (const std::vector<std::string> &args : lines) {
        const Outcome got = run(GetParam(), args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(got.out, GetParam().answer);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
    }
}

// A job count that is not a whole number from 0 to 1024 is a usage error
// that quotes it, whichever way it is given.
TEST_P(CommandLine, BadJobCountIsAUsageError)
{
    const std::string name = GetParam().name;
    for (const std::string count :
         {"x", "-1", "1025", "", "1e3", "2.5", " 2", "2 ", "+2", "0x10", "99999999999999999999", "4\x1b[m"}) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"-j", count}, std::vector<std::string>{"--jobs=" + count},
              std::vector<std::string>{"--jobs", count},
              std::vector<std::string>{"--progress", "-j" + count}}) {
            if (args.back() == "-j")
                continue; // "-j" + "" is the option without its count
            const Outcome got = run(GetParam(), args);
            SCOPED_TRACE(testing::PrintToString(args));
            EXPECT_EQ(got.out, "");
            std::string quoted = count == "4\x1b[m" ? "4\\x1b[m" : count;
            EXPECT_EQ(got.err,
                      name + ": invalid number of jobs: '" + quoted + "'\nTry '" + name + " --help'.\n");
            EXPECT_EQ(got.status, 2);
        }
    }
}

TEST_P(CommandLine, MissingJobCountIsAUsageError)
{
    const std::string name = GetParam().name;
    for (const std::string option : {"-j", "--jobs", "--jo", "--j"}) {
        const Outcome got = run(GetParam(), {"--progress", option});
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err,
                  name + ": option '" + option + "' requires an argument\nTry '" + name + " --help'.\n");
        EXPECT_EQ(got.status, 2);
    }
}

TEST_P(CommandLine, AnyOtherArgumentIsAUsageError)
{
    const std::string name = GetParam().name;
    // Each case: the arguments, and the one the diagnostic quotes.
    const std::vector<std::tuple<std::vector<std::string>, std::string>> cases = {
        {{"file.txt"}, "'file.txt'"},
        {{"-h"}, "'-h'"},
        {{"--helpx"}, "'--helpx'"},
        {{"-"}, "'-'"},
        {{""}, "''"},
        // After "--" every argument is an operand, however it looks.
        {{"--", "--help"}, "'--help'"},
        {{"--", "--"}, "'--'"},
        {{"-j", "2", "--", "-j2"}, "'-j2'"},
        // An unknown short option is named alone, as in a cluster.
        {{"-xj2"}, "'-x'"},
        {{"-j2", "-p"}, "'-p'"},
        // An option given an argument it does not take.
        {{"--progress=1"}, "'--progress=1'"},
        {{"--help=x"}, "'--help=x'"},
        {{"--vers=1"}, "'--vers=1'"},
        // Options are taken wherever they are, then operands are looked at.
        {{"file.txt", "-j", "2"}, "'file.txt'"},
        {{"-j", "2", "file.txt", "--progress"}, "'file.txt'"},
        {{"file.txt", "--bogus"}, "'--bogus'"},
        {{"input\x1b[1m"}, "'input\\x1b[1m'"},
        {{"extra", "--help"}, "'extra'"},
        // An option answers only alone: whatever follows it is out of place.
        {{"--help", "extra"}, "'extra'"},
        {{"--version", "--bogus"}, "'--bogus'"},
        {{"--help", "--version"}, "'--version'"},
        {{"--version", "--version"}, "'--version'"},
        {{"--hel", "--vers"}, "'--vers'"},
        {{"--help", "-j", "2"}, "'-j'"},
        {{"-j2", "--help"}, "'-j2'"},
        {{"--progress", "--version"}, "'--progress'"},
        {{"--version", "--", "x"}, "'x'"},
    };
    for (const auto &[args, quoted] : cases) {
        const Outcome got = run(GetParam(), args);
        EXPECT_EQ(got.out, "") << quoted;
        EXPECT_EQ(got.err, name + ": unexpected argument " + quoted + "\nTry '" + name + " --help'.\n")
            << testing::PrintToString(args);
        EXPECT_EQ(got.status, 2) << quoted;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, CommandLine, testing::ValuesIn(tools), tool_name);

// oddrank's --method: each word, whole or as a prefix, in every form
// getopt_long takes; anything else names the valid words.  rampsum has no
// methods, so the option is as unknown to it as any other.
TEST(Method, OddrankTakesTrialAndFast)
{
    const Tool &oddrank = tools[1];
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--method=trial"},
                                               {"--method=fast"},
                                               {"--method", "fast"},
                                               {"--meth=t"},
                                               {"--m", "f"},
                                               {"--method=fa", "-j", "2"},
                                               {"--method=fast", "--method=trial"}}) {
        const Outcome got = run(oddrank, args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(got.out, oddrank.answer);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
    }
    for (const std::string word : {"x", "", "Fast", "fast ", "trials", "-j2", "tf"}) {
        const Outcome got = run(oddrank, {"--method=" + word});
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "oddrank: invalid method: '" + word +
                               "'\nValid methods are: 'trial', 'fast'.\nTry 'oddrank --help'.\n");
        EXPECT_EQ(got.status, 2);
    }
    const Outcome missing = run(oddrank, {"--method"});
    EXPECT_EQ(missing.err, "oddrank: option '--method' requires an argument\nTry 'oddrank --help'.\n");
    EXPECT_EQ(missing.status, 2);
}

TEST(Method, RampsumHasNone)
{
    for (const std::string option : {"--method=fast", "--method", "--meth=trial"}) {
        const Outcome got = run(tools[0], {option});
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "rampsum: unexpected argument '" + option + "'\nTry 'rampsum --help'.\n");
        EXPECT_EQ(got.status, 2);
    }
}

} // namespace
