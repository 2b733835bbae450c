// Every tool at -j 1, 2, 3, 8 and 0 (and with --progress) on the same
// inputs, errors included: the standard output, standard error and exit
// status must be exactly those of the run without options, which the
// tools' own tests pin down.  A faster thread must never change which bad
// value is reported, nor the best pair on ties.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::Output;
using testing_support::run_program;

struct Case {
    const char *name;
    const char *path;
    Invocation run; // args left empty: each job count adds its own
    int status;     // of the run without options, to know the case does what it says
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// n values from a fixed sequence, below 2^34 so that each costs little
// (also under an emulator), with small values among them that are cheap
// and large ones that are not.
std::string values(int n, std::uint64_t seed)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        seed = seed * 6364136223846793005U + 1442695040888963407U;
        const std::uint64_t bits = seed >> 30;
        text += std::to_string(i % 3 == 0 ? bits % 1000 : bits) + (i % 10 == 9 ? "\n" : " ");
    }
    return text;
}

// n values below 1000, none with more than 16 odd divisors.
std::string small_values(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += std::to_string(i * 7919 % 1000) + (i % 10 == 9 ? "\n" : " ");
    return text;
}

// 45045 = 3^2 5 7 11 13 has 48 odd divisors, the most here, and so has
// every power of two times it: the smallest of them must win wherever it
// is and whichever thread counts it.
const std::string ties = "90090 " + small_values(2000) + " 720720 45045 " + small_values(2000) + " 180180 " +
                         small_values(1000) + " 360360\n";

// n values, signed, with a lone sign before every seventh.
std::string signed_values(int n, std::uint64_t seed)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        seed = seed * 6364136223846793005U + 1442695040888963407U;
        text += std::string(i % 7 == 0 ? (i % 2 == 0 ? "- " : "+ ") : "") + (seed >> 63 != 0 ? "-" : "+") +
                std::to_string(seed >> 34) + (i % 10 == 9 ? "\n" : " ");
    }
    return text;
}

// n values below 0.
std::string negative_values(int n, std::uint64_t seed)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        seed = seed * 6364136223846793005U + 1442695040888963407U;
        text += "-" + std::to_string((seed >> 34) + 1) + (i % 10 == 9 ? "\n" : " ");
    }
    return text;
}

// n values, each after the first with a sign and nothing else between them.
std::string joined_by_signs(int n)
{
    std::string text = "7";
    for (int i = 1; i < n; ++i)
        text += (i % 3 == 0 ? "+" : "-") + std::to_string(i * 7919 % 1000000);
    return text + "\n";
}

Invocation input(const std::string &text)
{
    Invocation run;
    run.input = text;
    return run;
}

Invocation with_output(const std::string &text, Output output)
{
    Invocation run = input(text);
    run.output = output;
    return run;
}

Invocation from_path(const std::string &path)
{
    Invocation run;
    run.input_path = path;
    return run;
}

Invocation hanging_up(const std::string &text)
{
    Invocation run = input(text);
    run.terminal_hangup = true;
    return run;
}

Invocation endless(const std::string &start, const std::string &repeated)
{
    Invocation run = input(start);
    run.endless = repeated;
    run.cpu_seconds = 10;
    return run;
}

const Case cases[] = {
    {"oddrank_example", ODDRANK_PATH, input("3 12 45 7\n"), 0},
    {"oddrank_many_values", ODDRANK_PATH, input("5000 " + values(5000, 3)), 0},
    {"oddrank_ties_across_batches", ODDRANK_PATH, input("5005 " + ties), 0},
    {"oddrank_one_value", ODDRANK_PATH, input("1 45\n"), 0},
    {"oddrank_two_values", ODDRANK_PATH, input("2 21 15\n"), 0},
    {"oddrank_no_values", ODDRANK_PATH, input("0\n"), 0},
    {"oddrank_negative_count", ODDRANK_PATH, input("-3 x\n"), 0},
    {"oddrank_input_after_the_last_value", ODDRANK_PATH, input("3 12 45 7 x y\n"), 0},
    {"oddrank_count_bad", ODDRANK_PATH, input("3x 12\n"), 1},
    {"oddrank_count_missing", ODDRANK_PATH, input(" \n"), 1},
    {"oddrank_bad_value_first", ODDRANK_PATH, input("10 x 2 3 4 5 6 7 8 9 10\n"), 1},
    {"oddrank_bad_value_7_of_10", ODDRANK_PATH, input("10 1 2 3 4 5 6 7x 8 9 y\n"), 1},
    {"oddrank_bad_value_last", ODDRANK_PATH, input("10 1 2 3 4 5 6 7 8 9 1.0\n"), 1},
    // Many batches in, with a later bad value that a reader running ahead
    // must never reach first.
    {"oddrank_bad_value_3001_of_5000", ODDRANK_PATH,
     input("5000 " + values(3000, 4) + " 12-3 " + values(998, 5) + " z\n"), 1},
    {"oddrank_value_out_of_range", ODDRANK_PATH,
     input("5000 " + values(2499, 6) + " 9223372036854775808 " + values(2500, 7)), 1},
    {"oddrank_values_missing", ODDRANK_PATH, input("5000 " + values(4321, 8)), 1},
    {"oddrank_values_missing_from_a_huge_count", ODDRANK_PATH, input("2147483647 12 45 7\n"), 1},
    // Costly values before the bad one: the workers are busy when the
    // reader meets it.
    {"oddrank_bad_value_after_costly_ones", ODDRANK_PATH,
     input("6 1099511627689 1099511627791 1099511627803 1099511627831 1099511627857 -\n"), 1},
    // Searches long enough to be split over the workers (2^48 - 59 and
    // 2^48 - 65 are prime): a lone value; a divisor in a later chunk
    // (12000017) and a tie between two values whose searches are split; a
    // bad value met while they are.
    {"oddrank_one_large_prime", ODDRANK_PATH, input("1 281474976710597\n"), 0},
    {"oddrank_large_values_split", ODDRANK_PATH,
     input("3 402653286424681 12666373951976865 12666373951976595\n"), 0},
    {"oddrank_bad_value_among_large_ones", ODDRANK_PATH,
     input("4 281474976710597 563716038629957 + 12666373951976865\n"), 1},
    {"oddrank_read_error", ODDRANK_PATH, from_path("/"), 1},
    {"oddrank_terminal_hangs_up", ODDRANK_PATH, hanging_up("3\n12\n"), 1},
    {"oddrank_endless_letters", ODDRANK_PATH, endless("2 45 12", "y"), 1},
    {"oddrank_full_output", ODDRANK_PATH, with_output("5000 " + values(5000, 9), Output::full), 1},
    {"oddrank_closed_output", ODDRANK_PATH, with_output("3 12 45 7\n", Output::closed), 1},

    {"rampsum_example", RAMPSUM_PATH, input("3 3 5 1 2\n"), 0},
    {"rampsum_many_values", RAMPSUM_PATH, input("3 5000 " + values(5000, 10)), 0},
    {"rampsum_letter_stops_the_reads", RAMPSUM_PATH, input("1 5000 " + values(3000, 11) + " x 7\n"), 0},
    {"rampsum_lone_signs", RAMPSUM_PATH, input("2 6 - 5 + -3 - 4\n"), 0},
    {"rampsum_missing_values", RAMPSUM_PATH, input("3 5000 " + values(10, 12)), 0},
    {"rampsum_huge_n_one_value", RAMPSUM_PATH, input("1 100000000 5\n"), 0},
    // Inputs of many blocks (256 KiB, about 23000 of these values), whose
    // pieces the threads parse while the reader reads on.
    {"rampsum_many_blocks", RAMPSUM_PATH, input("3 200000 " + values(200000, 15)), 0},
    {"rampsum_n_reached_mid_block", RAMPSUM_PATH, input("3 123457 " + values(200000, 17)), 0},
    {"rampsum_values_missing_after_many_blocks", RAMPSUM_PATH, input("3 200000 " + values(150000, 18)), 0},
    // A stop in the first block, with valid values in every block after it.
    {"rampsum_stop_in_an_early_block", RAMPSUM_PATH,
     input("1 200000 " + values(1000, 19) + " 12x " + values(150000, 20)), 0},
    // Folded in stretches by the threads: negative values, the zeros of the
    // missing ones between them and the positive ones, a negative and the
    // largest K.
    {"rampsum_signed_values_and_zeros_negative_k", RAMPSUM_PATH,
     input("-7 250000 " + signed_values(200000, 32)), 0},
    {"rampsum_signed_values_and_zeros_largest_k", RAMPSUM_PATH,
     input("2147483647 250000 " + signed_values(200000, 33)), 0},
    {"rampsum_negative_values_then_zeros", RAMPSUM_PATH, input("1 250000 " + negative_values(200000, 34)), 0},
    {"rampsum_lone_signs_in_every_block", RAMPSUM_PATH, input("2 100000 " + signed_values(120000, 21)), 0},
    // No whitespace: the values are told apart by their signs alone.
    {"rampsum_values_without_whitespace", RAMPSUM_PATH, input("1 100000 " + joined_by_signs(100000)), 0},
    // A block with no place where a read starts afresh: a value with more
    // than a block of leading zeros, between values.
    {"rampsum_value_longer_than_a_block", RAMPSUM_PATH,
     input("3 60000 " + values(30000, 22) + std::string(600000, '0') + "17 " + values(29999, 23)), 0},
    {"rampsum_value_out_of_range_in_a_later_block", RAMPSUM_PATH,
     input("3 200000 " + values(150000, 24) + " 9223372036854775808 " + values(49999, 25)), 1},
    // Out of range, and a letter before it in the same block: the letter
    // ends the reading, and the value is never reached.
    {"rampsum_stop_before_a_value_out_of_range", RAMPSUM_PATH,
     input("3 200000 " + values(150000, 26) + " x 9223372036854775808 " + values(49999, 27)), 0},
    {"rampsum_value_out_of_range_after_the_last_unread", RAMPSUM_PATH,
     input("3 100000 " + values(100000, 28) + " 99999999999999999999 " + values(1000, 29)), 0},

    {"rampsum_k_bad", RAMPSUM_PATH, input("3.5 1 1\n"), 1},
    {"rampsum_n_missing", RAMPSUM_PATH, input("3\n"), 1},
    {"rampsum_n_negative", RAMPSUM_PATH, input("3 -1\n"), 1},
    {"rampsum_value_out_of_range", RAMPSUM_PATH,
     input("3 5000 " + values(2499, 13) + " -9223372036854775809 " + values(2500, 14)), 1},
    {"rampsum_read_error", RAMPSUM_PATH, from_path("/"), 1},
    {"rampsum_terminal_hangs_up", RAMPSUM_PATH, hanging_up("3 3\n5\n"), 1},
    {"rampsum_endless_letters", RAMPSUM_PATH, endless("3 ", "x"), 1},
    {"rampsum_full_output", RAMPSUM_PATH, with_output("3 3 5 1 2\n", Output::full), 1},
    {"rampsum_closed_output", RAMPSUM_PATH, with_output("3 3 5 1 2\n", Output::closed), 1},
};

// Standard error without progress reports, which runs that take over a
// second (under an emulator) write.  A diagnostic never ends in "elapsed"
// or "left".
std::string without_reports(const std::string &err)
{
    static const std::regex report(R"((oddrank|rampsum): [^\n]*elapsed(, about [0-9:]+ left)?\n)");
    return std::regex_replace(err, report, "");
}

class EveryJobCount : public testing::TestWithParam<Case> {};

TEST_P(EveryJobCount, GivesWhatOneThreadGives)
{
    const Case &c = GetParam();
    const Outcome one = run_program(c.path, c.run);
    ASSERT_EQ(one.status, c.status) << one.err;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-j", "1"}, {"-j", "2"}, {"-j3"}, {"--jobs=8"}, {"-j", "0"}, {"-j", "8", "--progress"}}) {
        Invocation run = c.run;
        run.args = args;
        const Outcome got = run_program(c.path, run);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(got.out, one.out);
        EXPECT_EQ(args.back() == "--progress" ? without_reports(got.err) : got.err, one.err);
        EXPECT_EQ(got.status, one.status);
    }
}

// oddrank's fast method, in one thread and in several, gives what the trial
// method gives in one.
class FastMethod : public testing::TestWithParam<Case> {};

TEST_P(FastMethod, GivesWhatTrialGivesInOneThread)
{
    const Case &c = GetParam();
    const Outcome one = run_program(c.path, c.run);
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--method=fast"},
                                               {"--method", "fast", "-j", "2"},
                                               {"-j3", "--method=f"},
                                               {"--method=fast", "--jobs=8"},
                                               {"--method=fast", "-j", "0"},
                                               {"--meth=fast", "-j", "8", "--progress"}}) {
        Invocation run = c.run;
        run.args = args;
        const Outcome got = run_program(c.path, run);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(got.out, one.out);
        EXPECT_EQ(args.back() == "--progress" ? without_reports(got.err) : got.err, one.err);
        EXPECT_EQ(got.status, one.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryJobCount, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &param) { return param.param.name; });

std::vector<Case> oddrank_cases()
{
    std::vector<Case> chosen;
    for (const Case &c : cases) {
        if (std::string(c.path) == ODDRANK_PATH)
            chosen.push_back(c);
    }
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Table, FastMethod, testing::ValuesIn(oddrank_cases()),
                         [](const testing::TestParamInfo<Case> &param) { return param.param.name; });

// --no-count at every job count: the same outcome as one thread without a
// count, which is the counted input's answer where that is whole (`counted`
// not empty).  Many blocks, so that rampsum's slots grow while the workers
// copy into them; bad tokens in later blocks, a token longer than a block
// (no place to cut at), and the ends that are not the input's.
struct NoCount {
    const char *name;
    const char *path;
    // Made when the case runs: every case of the program is a process of
    // its own, which would otherwise build all the table's megabytes.
    Invocation (*run)(); // without a count; args left empty
    std::string (*counted)();
    int status;
};

void PrintTo(const NoCount &c, std::ostream *os)
{
    *os << c.name;
}

const std::string &many()
{
    static const std::string text = values(200000, 41);
    return text;
}

std::string none()
{
    return "";
}

const NoCount no_count_cases[] = {
    {"oddrank_many_values", ODDRANK_PATH, [] { return input(values(5000, 42)); },
     [] { return "5000 " + values(5000, 42); }, 0},
    {"oddrank_ties_across_batches", ODDRANK_PATH, [] { return input(ties); }, [] { return "5005 " + ties; },
     0},
    {"oddrank_bad_value_later", ODDRANK_PATH,
     [] { return input(values(3000, 43) + " 12-3 " + values(998, 44)); }, none, 1},
    {"oddrank_read_error", ODDRANK_PATH, [] { return from_path("/"); }, none, 1},
    {"oddrank_terminal_hangs_up", ODDRANK_PATH, [] { return hanging_up("12\n45\n"); }, none, 1},
    {"oddrank_endless_letters", ODDRANK_PATH, [] { return endless("45 12", "y"); }, none, 1},
    {"oddrank_full_output", ODDRANK_PATH, [] { return with_output(values(5000, 45), Output::full); }, none,
     1},

    {"rampsum_many_blocks", RAMPSUM_PATH, [] { return input("3 " + many()); },
     [] { return "3 200000 " + many(); }, 0},
    {"rampsum_signed_values_largest_k", RAMPSUM_PATH,
     [] { return input("2147483647 " + negative_values(150000, 46) + many()); },
     [] { return "2147483647 350000 " + negative_values(150000, 46) + many(); }, 0},
    {"rampsum_only_whitespace_for_blocks", RAMPSUM_PATH,
     [] { return input("3 " + std::string(600000, ' ') + "5 1 2"); }, [] { return std::string("3 3 5 1 2"); },
     0},
    {"rampsum_value_longer_than_a_block", RAMPSUM_PATH,
     [] { return input("3 " + values(30000, 22) + std::string(600000, '0') + "17 " + values(29999, 23)); },
     [] { return "3 60000 " + values(30000, 22) + std::string(600000, '0') + "17 " + values(29999, 23); }, 0},
    {"rampsum_bad_token_in_a_later_block", RAMPSUM_PATH,
     [] { return input("3 " + many() + " 12x " + many()); }, none, 1},
    {"rampsum_sign_after_digits_in_a_later_block", RAMPSUM_PATH,
     [] { return input("3 " + many() + " 12-3 " + many()); }, none, 1},
    {"rampsum_out_of_range_in_a_later_block", RAMPSUM_PATH,
     [] { return input("3 " + many() + " 9223372036854775808 " + many()); }, none, 1},
    {"rampsum_values_without_whitespace", RAMPSUM_PATH, [] { return input("1 " + joined_by_signs(100000)); },
     none, 1},
    {"rampsum_read_error", RAMPSUM_PATH, [] { return from_path("/"); }, none, 1},
    {"rampsum_terminal_hangs_up", RAMPSUM_PATH, [] { return hanging_up("3 5\n1\n"); }, none, 1},
    {"rampsum_endless_letters", RAMPSUM_PATH, [] { return endless("3 5 ", "x"); }, none, 1},
    {"rampsum_full_output", RAMPSUM_PATH, [] { return with_output("3 5 1 2\n", Output::full); }, none, 1},
};

class NoCountAtEveryJobCount : public testing::TestWithParam<NoCount> {};

TEST_P(NoCountAtEveryJobCount, GivesWhatOneThreadGivesAndTheCountedAnswer)
{
    const NoCount &c = GetParam();
    Invocation run = c.run();
    run.args = {"--no-count"};
    const Outcome one = run_program(c.path, run);
    ASSERT_EQ(one.status, c.status) << one.err;
    if (const std::string counted_input = c.counted(); !counted_input.empty()) {
        const Outcome counted = run_program(c.path, input(counted_input));
        EXPECT_EQ(one.out, counted.out);
        EXPECT_EQ(one.err, counted.err);
    }
    std::vector<std::vector<std::string>> runs{
        {"-j", "2"}, {"-j3"}, {"--jobs=8"}, {"-j", "0"}, {"-j", "8", "--progress"}};
    // oddrank's other method gives the same outcome, in one thread and in
    // several.
    if (std::string(c.path) == ODDRANK_PATH)
        runs.insert(runs.end(), {{"--method=fast"}, {"-j", "3", "--method=fast"}});
    for (const std::vector<std::string> &args : runs) {
        run.args = args;
        run.args.emplace_back("--no-count");
        const Outcome got = run_program(c.path, run);
        SCOPED_TRACE(testing::PrintToString(run.args));
        EXPECT_EQ(got.out, one.out);
        EXPECT_EQ(args.back() == "--progress" ? without_reports(got.err) : got.err, one.err);
        EXPECT_EQ(got.status, one.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NoCountAtEveryJobCount, testing::ValuesIn(no_count_cases),
                         [](const testing::TestParamInfo<NoCount> &param) { return param.param.name; });

// From a regular file, which rampsum reads ahead of the threads without a
// pause, and then through a pipe that its writer keeps open after the
// input is complete (the answer must not wait for the end of the input, as
// it does not with one thread, unless one thread waits too).
TEST(RampsumInThreads, FromAFileAndFromAPipeHeldOpen)
{
    char path[] = "/tmp/threads_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::FILE *file = fdopen(fd, "w");
    const std::string text = "3 200000 " + values(200000, 16) + " x\n";
    std::fputs(text.c_str(), file);
    std::fclose(file);
    Invocation from_file = from_path(path);
    const Outcome one = run_program(RAMPSUM_PATH, from_file);
    EXPECT_EQ(one.status, 0);
    for (const char *jobs : {"1", "2", "3", "8", "0"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        from_file.args = {"-j", jobs};
        const Outcome got = run_program(RAMPSUM_PATH, from_file);
        EXPECT_EQ(got.out, one.out);
        EXPECT_EQ(got.err, one.err);
        EXPECT_EQ(got.status, one.status);
    }
    unlink(path);

    // Each complete without its end: a space ends the N-th value, or a
    // byte that cannot start a number ends the reading.
    for (const std::string &input :
         {std::string("3 3 5 1 2\n"), std::string("1 3 5 x"), std::string("1 3 5 - 7\n"),
          std::string("1 2 5 9 "), std::string("1 2 99999999999999999999 "),
          std::string("1 3 5 9999999999999999999x"), std::string("1 3 5 -x"), std::string("3 0 "),
          "3 200000 " + values(200000, 31) + " x"}) {
        Invocation held;
        held.input = input;
        held.held_open = true;
        const Outcome alone = run_program(RAMPSUM_PATH, held);
        ASSERT_FALSE(alone.waited_for_end) << input.substr(0, 40);
        for (const char *jobs : {"2", "8"}) {
            SCOPED_TRACE(std::string("-j ") + jobs + " on '" + input.substr(0, 40) + "'");
            held.args = {"-j", jobs};
            const Outcome got = run_program(RAMPSUM_PATH, held);
            EXPECT_EQ(got.waited_for_end, alone.waited_for_end);
            EXPECT_EQ(got.out, alone.out);
            EXPECT_EQ(got.err, alone.err);
            EXPECT_EQ(got.status, alone.status);
        }
        held.args.clear();
    }
}

// What a program leaves of a file for the next reader of the same open
// file, as in "(rampsum; cat) < file": everything after the last read's
// token and the whitespace byte that ends it, or from the byte that stopped
// the reading.  rampsum reads ahead in blocks, and in threads reads on
// while the workers parse, so it must give back the same bytes at every job
// count; through a pipe nothing comes back, and the answer is the same.
// Without a count the input is read to its end, so only a bad value leaves
// anything: what follows it (and its whitespace byte), as oddrank's stdio
// leaves it.
std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

struct Leftover {
    const char *name;
    const char *path;
    std::string read; // what the program reads of the input
    std::string left; // and what it leaves
    std::string out;  // its standard output, where the case is small enough to state it
    int status;
    bool no_count = false;
};

void PrintTo(const Leftover &c, std::ostream *os)
{
    *os << c.name;
}

const Leftover leftovers[] = {
    {"rampsum_newline_after_the_last_value", RAMPSUM_PATH, "3 3 5 1 2\n", "rest\n", "15\n", 0},
    {"rampsum_second_space_is_left", RAMPSUM_PATH, "3 3 5 1 2 ", " 9 x\n", "15\n", 0},
    {"rampsum_sign_right_after_the_last_value", RAMPSUM_PATH, "1 2 5 9", "-3 4\n", "14\n", 0},
    {"rampsum_the_letter_that_stops_the_reads", RAMPSUM_PATH, "1 3 5 ", "x 1\n", "5\n", 0},
    {"rampsum_lone_sign_as_the_last_read", RAMPSUM_PATH, "1 2 5 - ", "7\n", "5\n", 0},
    {"rampsum_end_of_input_first", RAMPSUM_PATH, "3 5 1 2\n", "", "6\n", 0},
    {"rampsum_no_values", RAMPSUM_PATH, "3 0 ", "5 1\n", "0\n", 0},
    {"rampsum_value_out_of_range", RAMPSUM_PATH, "1 3 5 99999999999999999999 ", "7 8\n", "", 1},
    // Many blocks: the end lies in a later one, with blocks read after it.
    {"rampsum_n_reached_after_many_blocks", RAMPSUM_PATH, "3 100000 " + values(100000, 40),
     values(100000, 41), "", 0},
    {"rampsum_stop_after_many_blocks", RAMPSUM_PATH, "1 200000 " + values(100000, 42),
     "x " + values(50000, 43), "", 0},
    {"rampsum_value_out_of_range_after_many_blocks", RAMPSUM_PATH,
     "3 200000 " + values(100000, 44) + "-9223372036854775809\n", values(50000, 45), "", 1},
    // The N-th value the last in the first block (256 KiB of 8-byte
    // values): it ends the piece the threads parse first, with the
    // whitespace after it, with more whitespace after it, or with the
    // next value's sign, where that piece is cut.
    {"rampsum_n_th_value_ends_a_block", RAMPSUM_PATH, "3 32768 " + repeated("1234567\n", 32768),
     values(1000, 49), "", 0},
    {"rampsum_n_th_value_then_spaces_end_a_block", RAMPSUM_PATH, "3 32767 " + repeated("1234567\n", 32767),
     std::string(8, ' ') + values(1000, 50), "", 0},
    {"rampsum_n_th_value_then_a_sign_end_a_block", RAMPSUM_PATH,
     "3 32767 " + repeated("1234567\n", 32766) + "+1234567", "+1234567" + values(1000, 51), "", 0},
    // A value longer than a block, which one thread reads on alone.
    {"rampsum_value_longer_than_a_block", RAMPSUM_PATH, "3 2 1 " + std::string(600000, '0') + "17 ",
     values(1000, 46), "", 0},
    {"oddrank_newline_after_the_last_value", ODDRANK_PATH, "3 12 45 7\n", "rest\n", "45 6\n", 0},
    {"oddrank_second_space_is_left", ODDRANK_PATH, "3 12 45 7 ", " 9 x\n", "45 6\n", 0},
    {"oddrank_n_reached_after_many_values", ODDRANK_PATH, "5000 " + values(5000, 47), values(5000, 48), "",
     0},
    {"rampsum_no_count_to_the_end", RAMPSUM_PATH, "3 5 1 2\n", "", "15\n", 0, true},
    {"rampsum_no_count_bad_token", RAMPSUM_PATH, "3 5 1 2 x ", " 7 8\n", "", 1, true},
    // A bad token longer than its quote is read to its end from a file,
    // and its whitespace byte with it (through a pipe only its quote is).
    {"rampsum_no_count_bad_token_longer_than_its_quote", RAMPSUM_PATH, "3 5 " + std::string(33, 'x') + "xyz ",
     "7\n", "", 1, true},
    {"rampsum_no_count_bad_token_as_long_as_its_quote", RAMPSUM_PATH, "3 5 " + std::string(33, 'x') + "\n",
     "7\n", "", 1, true},
    {"rampsum_no_count_long_bad_token", RAMPSUM_PATH, "12 x" + std::string(100, '0') + " ", "8", "", 1, true},
    {"rampsum_long_bad_k", RAMPSUM_PATH, "x" + std::string(100, '0') + "\t", "3 1 2\n", "", 1},
    {"rampsum_no_count_long_bad_token_after_many_blocks", RAMPSUM_PATH,
     "3 " + values(100000, 54) + "12x" + std::string(100, 'y') + " ", values(50000, 55), "", 1, true},
    // Longer than a block, which one thread reads on alone.
    {"rampsum_no_count_bad_token_longer_than_a_block", RAMPSUM_PATH,
     "3 " + values(100000, 56) + "12x" + std::string(600000, 'y') + "\n", values(50000, 57), "", 1, true},
    {"rampsum_no_count_bad_token_after_many_blocks", RAMPSUM_PATH, "3 " + values(100000, 52) + "12x\n",
     values(50000, 53), "", 1, true},
    {"oddrank_no_count_bad_token", ODDRANK_PATH, "12 45 x ", " 7 8\n", "", 1, true},
    {"oddrank_no_count_bad_token_longer_than_its_quote", ODDRANK_PATH, "12 " + std::string(33, 'x') + "xyz ",
     "7\n", "", 1, true},
    {"oddrank_no_count_long_bad_token", ODDRANK_PATH, "12 x" + std::string(100, '0') + " ", "8", "", 1, true},
    {"oddrank_long_bad_value", ODDRANK_PATH, "3 12 x" + std::string(100, '0') + "\n", "8\n", "", 1},
    {"oddrank_long_bad_count", ODDRANK_PATH, "x" + std::string(100, '0') + " ", "1 8\n", "", 1},
};

class GivenBack : public testing::TestWithParam<Leftover> {};

TEST_P(GivenBack, ToAFileAtEveryJobCountAndNotThroughAPipe)
{
    const Leftover &c = GetParam();
    Invocation from_file = input(c.read + c.left);
    Invocation through_pipe = input(c.read);
    through_pipe.later = c.left; // or nothing would make it a pipe
    if (c.no_count)
        from_file.args = {"--no-count"};
    const Outcome one = run_program(c.path, from_file);
    ASSERT_EQ(one.status, c.status) << one.err;
    if (!c.out.empty()) {
        EXPECT_EQ(one.out, c.out);
    }
    for (const char *jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        from_file.args = {"-j", jobs};
        if (c.no_count)
            from_file.args.emplace_back("--no-count");
        const Outcome got = run_program(c.path, from_file);
        EXPECT_EQ(got.out, one.out);
        EXPECT_EQ(got.err, one.err);
        EXPECT_EQ(got.status, one.status);
        // Not EXPECT_EQ: a mismatch of 2 MB would print both.
        EXPECT_TRUE(got.left == c.left) << got.left.size() << " bytes left of " << c.left.size() << ": '"
                                        << got.left.substr(0, 40) << "'";
        through_pipe.args = from_file.args;
        const Outcome piped = run_program(c.path, through_pipe);
        EXPECT_EQ(piped.out, one.out);
        EXPECT_EQ(piped.err, one.err);
        EXPECT_EQ(piped.status, one.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GivenBack, testing::ValuesIn(leftovers),
                         [](const testing::TestParamInfo<Leftover> &param) { return param.param.name; });

// The reader hands the values over in bounded batches and waits while the
// workers are behind, as they are here (a prime near 10^9 costs thousands of
// reads): memory does not grow with n.  Held all at once, the values of the
// longer run would take 3.2 MB more than those of the shorter.
TEST(OddrankInThreads, MemoryDoesNotGrowWithTheCount)
{
#if defined(UNDER_ASAN) || defined(UNDER_TSAN) || defined(UNDER_EMULATION)
    GTEST_SKIP() << "the sanitizers' or the emulator's own memory hides the program's";
#endif
    std::vector<long> peak_kib;
    for (const int n : {4000, 400000}) {
        // From a file: the peak of a child counts what it shared with this
        // process before its exec, which a string of the input would swell.
        char path[] = "/tmp/threads_test_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        std::FILE *file = fdopen(fd, "w");
        std::fprintf(file, "%d\n", n);
        for (int i = 0; i < n; ++i)
            std::fputs("999999937\n", file);
        std::fclose(file);
        Invocation run = from_path(path);
        run.args = {"-j", "2"};
        const Outcome got = run_program(ODDRANK_PATH, run);
        unlink(path);
        EXPECT_EQ(got.out, "999999937 2\n");
        peak_kib.push_back(got.peak_resident_kib);
    }
    EXPECT_LT(peak_kib[1], peak_kib[0] + 1536) << "with n = 4000: " << peak_kib[0] << " KiB";
}

} // namespace
