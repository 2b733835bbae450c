// --progress: the reports' wording, their forms for a narrow terminal and
// where they go, then every tool on input that a slow
// writer keeps coming for over a second, with standard error on a
// pseudo-terminal (one line redrawn in place with \r, cleared at the end)
// and on a file (a plain line a report).  Standard output, the exit status
// and the diagnostic stay those of a run without the option.  How many
// reports come depends on the machine's pace: only "at least one" is
// required.
#include "common/command_line.hpp"
#include "common/progress.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <regex>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;

struct Wording {
    const char *name;
    std::int64_t done;
    bool counting;
    int elapsed_ms;
    std::string line;
};

void PrintTo(const Wording &w, std::ostream *os)
{
    *os << w.name;
}

const progress::Format counted{"oddrank", "", nullptr, 200, false};
const progress::Format read_then_sorted{"rampsum", "read ", "sorting", 7, false};
// Without a count, from a regular file of which 1000 bytes are to be read.
const progress::Format from_file{"oddrank", "", nullptr, -1, false, 0, 100, 1100};

const Wording wordings[] = {
    // Nothing done yet: no pace to estimate from.
    {"nothing_done", 0, true, 1000, "oddrank: 0 of 200 values (0.0%), 0:01 elapsed"},
    {"estimate_from_the_pace", 12, true, 3400,
     "oddrank: 12 of 200 values (6.0%), 0:03 elapsed, about 0:53 left"},
    {"almost_done", 199, true, 61000, "oddrank: 199 of 200 values (99.5%), 1:01 elapsed, about 0:00 left"},
    {"all_done", 200, true, 5000, "oddrank: 200 of 200 values (100.0%), 0:05 elapsed"},
    {"hours", 1, true, 3723000, "oddrank: 1 of 200 values (0.5%), 1:02:03 elapsed, about 205:47:57 left"},
};

class ReportWording : public testing::TestWithParam<Wording> {};

TEST_P(ReportWording, SaysHowFarAndHowLong)
{
    const Wording &w = GetParam();
    EXPECT_EQ(progress::report(counted, w.done, w.counting, std::chrono::milliseconds(w.elapsed_ms)), w.line);
}

INSTANTIATE_TEST_SUITE_P(Table, ReportWording, testing::ValuesIn(wordings),
                         [](const testing::TestParamInfo<Wording> &param) { return param.param.name; });

TEST(ReportWording, ReadThenSorted)
{
    // The percentage rounds down: 100% is all done.
    EXPECT_EQ(progress::report(read_then_sorted, 3, true, std::chrono::milliseconds(2000)),
              "rampsum: read 3 of 7 values (42.8%), 0:02 elapsed, about 0:03 left");
    EXPECT_EQ(progress::report(read_then_sorted, 5, false, std::chrono::milliseconds(9000)),
              "rampsum: sorting 5 values, 0:09 elapsed");
    EXPECT_EQ(progress::report(read_then_sorted, 1, false, std::chrono::milliseconds(9000)),
              "rampsum: sorting 1 value, 0:09 elapsed");
    const progress::Format one{"oddrank", "", nullptr, 1, false};
    EXPECT_EQ(progress::report(one, 0, true, std::chrono::milliseconds(1500)),
              "oddrank: 0 of 1 value (0.0%), 0:01 elapsed");
}

// Without a count: the values done, and from a regular file the share of
// its bytes read (from where the run started) and the time that leaves.
TEST(ReportWording, WithoutACount)
{
    progress::Format to_end{"oddrank", "", nullptr, -1, false};
    EXPECT_EQ(progress::report(to_end, 12, true, std::chrono::milliseconds(3400)),
              "oddrank: 12 values, 0:03 elapsed");
    to_end.input = 0;
    to_end.input_from = 100;
    to_end.input_size = 1100;
    EXPECT_EQ(progress::report(to_end, 1, true, std::chrono::milliseconds(3400), 0),
              "oddrank: 1 value (0.0% of the input), 0:03 elapsed");
    EXPECT_EQ(progress::report(to_end, 12, true, std::chrono::milliseconds(3400), 60),
              "oddrank: 12 values (6.0% of the input), 0:03 elapsed, about 0:53 left");
    EXPECT_EQ(progress::report(to_end, 200, true, std::chrono::milliseconds(5000), 1000),
              "oddrank: 200 values (100.0% of the input), 0:05 elapsed");
    const progress::Format read_to_end{"rampsum", "read ", "sorting", -1, false};
    EXPECT_EQ(progress::report(read_to_end, 3, true, std::chrono::milliseconds(2000)),
              "rampsum: read 3 values, 0:02 elapsed");
    EXPECT_EQ(progress::report(read_to_end, 5, false, std::chrono::milliseconds(9000)),
              "rampsum: sorting 5 values, 0:09 elapsed");
}

// A terminal's report is shortened to the columns it has: the estimate goes
// first, then the time elapsed, then the line is cut.
struct Fitting {
    const char *name;
    const progress::Format *format;
    bool counting;
    std::size_t room;
    std::string line;
    std::int64_t bytes = -1; // of the input read, without a count
};

void PrintTo(const Fitting &f, std::ostream *os)
{
    *os << f.name;
}

const Fitting fittings[] = {
    {"whole", &counted, true, 200, "oddrank: 12 of 200 values (6.0%), 0:03 elapsed, about 0:53 left"},
    {"whole_to_the_column", &counted, true, 63,
     "oddrank: 12 of 200 values (6.0%), 0:03 elapsed, about 0:53 left"},
    {"without_the_estimate", &counted, true, 62, "oddrank: 12 of 200 values (6.0%), 0:03 elapsed"},
    {"without_the_estimate_to_the_column", &counted, true, 46,
     "oddrank: 12 of 200 values (6.0%), 0:03 elapsed"},
    {"without_the_time", &counted, true, 45, "oddrank: 12 of 200 values (6.0%)"},
    {"without_the_time_to_the_column", &counted, true, 32, "oddrank: 12 of 200 values (6.0%)"},
    {"cut", &counted, true, 31, "oddrank: 12 of 200 values (6.0%"},
    {"cut_short", &counted, true, 1, "o"},
    {"no_room", &counted, true, 0, ""},
    {"sorting_whole", &read_then_sorted, false, 40, "rampsum: sorting 12 values, 0:03 elapsed"},
    {"sorting_without_the_time", &read_then_sorted, false, 39, "rampsum: sorting 12 values"},
    {"sorting_cut", &read_then_sorted, false, 19, "rampsum: sorting 12"},
    {"no_count_whole", &from_file, true, 69,
     "oddrank: 12 values (6.0% of the input), 0:03 elapsed, about 0:53 left", 60},
    {"no_count_without_the_estimate", &from_file, true, 68,
     "oddrank: 12 values (6.0% of the input), 0:03 elapsed", 60},
    {"no_count_without_the_time", &from_file, true, 51, "oddrank: 12 values (6.0% of the input)", 60},
    {"no_count_cut", &from_file, true, 20, "oddrank: 12 values (", 60},
};

class ReportWithin : public testing::TestWithParam<Fitting> {};

TEST_P(ReportWithin, LongestFormThatFits)
{
    const Fitting &f = GetParam();
    const std::string line =
        progress::report_within(*f.format, 12, f.counting, std::chrono::milliseconds(3400), f.room, f.bytes);
    EXPECT_EQ(line, f.line);
    EXPECT_LE(line.size(), f.room);
}

INSTANTIATE_TEST_SUITE_P(Table, ReportWithin, testing::ValuesIn(fittings),
                         [](const testing::TestParamInfo<Fitting> &param) { return param.param.name; });

// The reports go where standard error is: a line each to a file, redrawn
// on a terminal, and none on the terminal that input is typed on (another
// terminal's input does not share its line).
TEST(ReportDisplay, FollowsStandardErrorAndInput)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::vector<int> terminals;
    for (int i = 0; i < 2; ++i) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        terminals.push_back(master);
        terminals.push_back(open(ptsname(master), O_RDWR | O_NOCTTY));
        ASSERT_GE(terminals.back(), 0);
    }
    const int tty = terminals[1];
    const int other = terminals[3];
    EXPECT_EQ(progress::display(fileno(file), fileno(file)), progress::Display::lines);
    EXPECT_EQ(progress::display(tty, fileno(file)), progress::Display::lines);
    EXPECT_EQ(progress::display(fileno(file), tty), progress::Display::redrawn);
    EXPECT_EQ(progress::display(other, tty), progress::Display::redrawn);
    EXPECT_EQ(progress::display(tty, tty), progress::Display::none);
    const int again = open(ptsname(terminals[0]), O_RDWR | O_NOCTTY);
    EXPECT_EQ(progress::display(again, tty), progress::Display::none);
    close(again);
    for (const int fd : terminals)
        close(fd);
    std::fclose(file);
}

// -j 0 counts the CPUs of the affinity mask, as taskset sets it, not those
// of the machine.
TEST(JobCount, ZeroIsTheCpusThisProcessMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    unsigned jobs = 0;
    ASSERT_TRUE(console::parse_jobs("0", jobs));
    EXPECT_EQ(jobs, static_cast<unsigned>(CPU_COUNT(&all)));

    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < 8 * sizeof one; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    ASSERT_TRUE(console::parse_jobs("0", jobs));
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(jobs, 1U);
}

struct Tool {
    const char *name;
    const char *path;
    std::string first;  // written at once
    std::string rest;   // written a while later
    std::string out;    // the answer
    std::string report; // what the reports match while the tool waits for the rest, as a regular expression
    std::string after;  // what one may say once the rest has come, before the end clears it
    std::string bad;    // a rest that makes the run fail
};

void PrintTo(const Tool &t, std::ostream *os)
{
    *os << t.name;
}

const std::string elapsed = R"(, 0:0\d elapsed(, about 0:\d\d left)?)";

const Tool tools[] = {
    {"oddrank", ODDRANK_PATH, "3\n12\n", "45 7\n", "45 6\n", R"(oddrank: 1 of 3 values \(33\.3%\))" + elapsed,
     R"(oddrank: [23] of 3 values \((66\.6|100\.0)%\))" + elapsed, "x\n"},
    {"rampsum", RAMPSUM_PATH, "3 3 5\n", "1 2\n", "15\n",
     R"(rampsum: read 1 of 3 values \(33\.3%\))" + elapsed,
     R"(rampsum: (read [23] of 3 values \((66\.6|100\.0)%\)|sorting 3 values))" + elapsed,
     "99999999999999999999\n"},
};

// The reports of a run: the first (at a second) while the tool waits for
// the rest; any later one may also come after the rest, while the last
// values are counted and the threads joined, which under an emulator on a
// loaded machine takes long enough for a redraw.
void expect_reports(const Tool &tool, const std::vector<std::string> &reports, const std::string &padding)
{
    ASSERT_GE(reports.size(), 1U);
    EXPECT_TRUE(std::regex_match(reports.front(), std::regex(tool.report + padding))) << reports.front();
    const std::regex any("((" + tool.report + ")|(" + tool.after + "))" + padding);
    for (const std::string &report : reports)
        EXPECT_TRUE(std::regex_match(report, any)) << report;
}

// Long enough for the first report at a second and the next ones.
constexpr int pause_ms = 1600;

Outcome run_slowly(const Tool &tool, const std::vector<std::string> &args, bool terminal,
                   const std::string &rest)
{
    Invocation run;
    run.args = args;
    run.input = tool.first;
    run.later = rest;
    run.pause_ms = pause_ms;
    run.error_terminal = terminal;
    return run_program(tool.path, run);
}

// The reports a terminal was shown, each redrawn from the line's start:
// what comes after each \r up to the clearing (\r, spaces, \r) and what
// follows it.
struct Screen {
    std::vector<std::string> reports;
    bool cleared = false;
    std::string after;
};

Screen on_screen(const std::string &err)
{
    Screen screen;
    const std::regex clearing("\r +\r");
    std::smatch end;
    std::string redrawn = err;
    if (std::regex_search(err, end, clearing)) {
        screen.cleared = true;
        redrawn = err.substr(0, static_cast<std::size_t>(end.position(0)));
        screen.after = end.suffix();
    }
    for (std::size_t at = 0; (at = redrawn.find('\r', at)) != std::string::npos;) {
        const std::size_t next = redrawn.find('\r', at + 1);
        screen.reports.push_back(redrawn.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = at + 1;
    }
    return screen;
}

class Progress : public testing::TestWithParam<Tool> {};

TEST_P(Progress, RedrawnInPlaceAndClearedOnATerminal)
{
    const Tool &tool = GetParam();
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--progress"}, std::vector<std::string>{"--progress", "-j", "4"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome got = run_slowly(tool, args, true, tool.rest);
        EXPECT_EQ(got.out, tool.out);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err.find('\n'), std::string::npos) << got.err;
        EXPECT_EQ(got.err.rfind('\r', 0), 0U) << got.err;
        const Screen screen = on_screen(got.err);
        EXPECT_TRUE(screen.cleared) << got.err;
        EXPECT_EQ(screen.after, "");
        expect_reports(tool, screen.reports, " *");
    }
}

TEST_P(Progress, PlainLinesElsewhere)
{
    const Tool &tool = GetParam();
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--progress"}, std::vector<std::string>{"-j", "4", "--progress"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome got = run_slowly(tool, args, false, tool.rest);
        EXPECT_EQ(got.out, tool.out);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err.find('\r'), std::string::npos) << got.err;
        ASSERT_FALSE(got.err.empty());
        EXPECT_EQ(got.err.back(), '\n');
        std::vector<std::string> lines;
        for (std::size_t at = 0, end = 0; (end = got.err.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(got.err.substr(at, end - at));
        expect_reports(tool, lines, "");
    }
}

// A diagnostic after reports is written whole, on a line of its own: after
// the clearing on a terminal, after the last report's line elsewhere.
TEST_P(Progress, DiagnosticComesAfterTheReports)
{
    const Tool &tool = GetParam();
    const std::string &bad = tool.bad;
    const Outcome plain = run_slowly(tool, {}, false, bad);
    ASSERT_EQ(plain.status, 1);
    ASSERT_EQ(plain.err.rfind(std::string(tool.name) + ": ", 0), 0U) << plain.err;
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "file");
        const Outcome got = run_slowly(tool, {"--progress", "-j", "2"}, terminal, bad);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.status, 1);
        ASSERT_GT(got.err.size(), plain.err.size());
        EXPECT_EQ(got.err.substr(got.err.size() - plain.err.size()), plain.err) << got.err;
        if (terminal) {
            EXPECT_TRUE(on_screen(got.err).cleared) << got.err;
            EXPECT_EQ(on_screen(got.err).after, plain.err);
        } else {
            EXPECT_EQ(got.err[got.err.size() - plain.err.size() - 1], '\n');
        }
    }
}

// Without the option nothing but the answer is written, however long the
// run.
TEST_P(Progress, NothingWithoutTheOption)
{
    const Outcome got = run_slowly(GetParam(), {"-j", "2"}, true, GetParam().rest);
    EXPECT_EQ(got.out, GetParam().out);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Tools, Progress, testing::ValuesIn(tools),
                         [](const testing::TestParamInfo<Tool> &param) { return param.param.name; });

} // namespace
