// Black-box tests of oddrank: each case is standard input, expected standard
// output, standard error and exit status.
#include "oracles.hpp"
#include "table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::Case;
using testing_support::case_name;
using testing_support::expect_case;
using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;

// Runs the program at ODDRANK_PATH once with the given text as its standard input. The random test
// uses it because its expected output is computed at run time; the table's rows go through
// expect_case instead.
Outcome oddrank(const std::string &input)
{
    return testing_support::run_on_input(ODDRANK_PATH, input);
}

// count copies of " value", after the count itself.
std::string copies(int count, const std::string &value)
{
    std::string text = std::to_string(count);
    for (int i = 0; i < count; ++i)
        text += " " + value;
    return text;
}

const Case cases[] = {
    // Counting and selection.
    {"example", "3\n12 45 7\n", "45 6\n", "", 0},
    {"tie_goes_to_smaller", "3 9 15 21", "15 4\n", "", 0},
    {"later_smaller_tie_replaces", "3 21 15 9", "15 4\n", "", 0},
    {"repeated_value", "2 45 45", "45 6\n", "", 0},
    {"first_with_two_odd_divisors", "4 1 2 3 4", "3 2\n", "", 0},
    {"larger_count_wins_over_order", "4 105 945 315 135", "945 16\n", "", 0},
    {"powers_of_two_lose_to_start", "2 2 4", "1 1\n", "", 0},
    {"one", "1 1", "1 1\n", "", 0},
    {"no_values", "0", "1 1\n", "", 0},
    {"negative_count_reads_nothing", "-3", "1 1\n", "", 0},
    {"negative_count_ignores_garbage", "-3 x y", "1 1\n", "", 0},
    {"zero_and_negative_count_one", "2 0 -5", "-5 1\n", "", 0},
    {"most_negative_value", "1 -9223372036854775808", "-9223372036854775808 1\n", "", 0},
    {"negative_loses_to_larger_count", "3 -7 -9 3", "3 2\n", "", 0},

    // Long factor lists and values beyond 32 bits.
    {"three_to_the_39", "1 4052555153018976267", "4052555153018976267 40\n", "", 0},
    {"two_times_three_to_the_39", "1 8105110306037952534", "8105110306037952534 40\n", "", 0},
    {"wide_best_value", "2 10240000000000 1", "10240000000000 11\n", "", 0},
    {"fermat_f5", "1 4294967297", "4294967297 4\n", "", 0},
    {"tie_on_full_64_bits", "2 4294967297 15", "15 4\n", "", 0},
    {"int64_max", "1 9223372036854775807", "9223372036854775807 96\n", "", 0},

    // Whitespace and what follows the last value.
    {"every_kind_of_whitespace", "\t3\r\n12\v45\f\n 7\r\n", "45 6\n", "", 0},
    {"input_after_last_value_unread", "1 45 x", "45 6\n", "", 0},
    {"explicit_plus_sign", "+2 +45 -3", "45 6\n", "", 0},

    // Each field is a whole token.
    {"leading_zeros", "003 0012 045 007", "45 6\n", "", 0},
    {"value_with_fraction", "1 45.5", "", "oddrank: value 1 of 1 is not a 64-bit integer: '45.5'\n", 1},
    {"value_with_letter_after_digits", "2 45 7x", "", "oddrank: value 2 of 2 is not a 64-bit integer: '7x'\n",
     1},
    {"value_two_signs", "1 -+45", "", "oddrank: value 1 of 1 is not a 64-bit integer: '-+45'\n", 1},

    // Unreadable count.
    {"empty_input", "", "", "oddrank: count is missing\n", 1},
    {"only_whitespace", "\n \t", "", "oddrank: count is missing\n", 1},
    {"count_not_a_number", "x 1 2", "", "oddrank: count is not a 32-bit integer: 'x'\n", 1},
    {"count_above_32_bits", "2147483648 1", "", "oddrank: count is outside the 32-bit range: '2147483648'\n",
     1},
    {"count_below_32_bits", "-2147483649", "", "oddrank: count is outside the 32-bit range: '-2147483649'\n",
     1},
    {"count_with_fraction", "2.5 1 2", "", "oddrank: count is not a 32-bit integer: '2.5'\n", 1},

    // Unreadable values: no answer at all rather than a wrong one.
    {"value_missing", "3 12 45", "", "oddrank: value 3 of 3 is missing\n", 1},
    {"value_not_a_number", "5 12 45 x 7 9", "", "oddrank: value 3 of 5 is not a 64-bit integer: 'x'\n", 1},
    {"value_above_64_bits", "3 45 9223372036854775808 1", "",
     "oddrank: value 2 of 3 is outside the 64-bit range: '9223372036854775808'\n", 1},
    {"value_below_64_bits", "1 -9223372036854775809", "",
     "oddrank: value 1 of 1 is outside the 64-bit range: '-9223372036854775809'\n", 1},
    {"value_far_beyond_64_bits", "1 123456789012345678901234567890123456789", "",
     "oddrank: value 1 of 1 is outside the 64-bit range: '12345678901234567890123456789012...'\n", 1},
    {"value_control_bytes_escaped", "1 \x7f\xff", "",
     "oddrank: value 1 of 1 is not a 64-bit integer: '\\x7f\\xff'\n", 1},
    // An apostrophe would read as the end of the quote, and a backslash as
    // the start of an escape.
    {"value_apostrophe_and_backslash_escaped", "1 ab'c\\x27", "",
     "oddrank: value 1 of 1 is not a 64-bit integer: 'ab\\x27c\\x5cx27'\n", 1},
    {"lone_sign", "2 45 -", "", "oddrank: value 2 of 2 is not a 64-bit integer: '-'\n", 1},
    {"count_at_32_bit_limit_reads_value_by_value", "2147483647 3 5", "",
     "oddrank: value 3 of 2147483647 is missing\n", 1},
    // Large primes, the best among them, and a bad value after them, within
    // the first 64 values and past them: where a method that holds values
    // back to test them together would go wrong.
    {"best_among_large_primes", "3 1099511627791 4294967291 1099511627689", "4294967291 2\n", "", 0},
    {"bad_value_after_large_primes", "4 1099511627791 4294967291 1099511627689 x 7", "",
     "oddrank: value 4 of 4 is not a 64-bit integer: 'x'\n", 1},
    {"large_primes_past_64", copies(130, "1099511627791") + " 3 5", "1099511627791 2\n", "", 0},
    {"value_missing_after_66_large_primes", copies(66, "1099511627689").replace(0, 2, "67"), "",
     "oddrank: value 67 of 67 is missing\n", 1},
};

// Carries no state of its own: each row becomes a separate test, so one failing row does not keep
// the others from running.
class OddrankCase : public testing::TestWithParam<Case> {};

TEST_P(OddrankCase, StdoutStderrAndStatus)
{
    expect_case(ODDRANK_PATH, GetParam());
}

// The fast method gives every case's output, diagnostic and status too.
TEST_P(OddrankCase, FastMethodGivesTheSame)
{
    Invocation run;
    run.args = {"--method=fast"};
    run.input = GetParam().input;
    const Outcome got = run_program(ODDRANK_PATH, run);
    EXPECT_EQ(got.out, GetParam().out);
    EXPECT_EQ(got.err, GetParam().err);
    EXPECT_EQ(got.status, GetParam().status);
}

// ValuesIn takes the whole array, so a new row in the table becomes a test without any change
// here.
INSTANTIATE_TEST_SUITE_P(Table, OddrankCase, testing::ValuesIn(cases), case_name);

// --no-count on every table case whose count is that of the values given:
// the values alone give the same answer, or the same diagnostic without
// " of n", at every job count.  (Of the methods, the one of the build's;
// any other takes its place in this loop.)
TEST(OddrankNoCount, EveryWholeCaseGivesTheCountedAnswer)
{
    int whole = 0;
    for (const Case &c : cases) {
        const std::vector<std::string> all = testing_support::tokens(c.input);
        if (all.empty() || !testing_support::is_64_bit_integer(all[0]) ||
            std::to_string(all.size() - 1) != std::to_string(std::stoll(all[0])))
            continue;
        ++whole;
        const std::string of_n = " of " + std::to_string(all.size() - 1);
        std::string err = c.err;
        if (const std::size_t at = err.find(of_n); at != std::string::npos)
            err.erase(at, of_n.size());
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"--no-count"}, {"--no-count", "-j", "2"}, {"-j", "8", "--no-count"}}) {
            SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(args));
            Invocation run;
            run.args = args;
            run.input = testing_support::without_token(c.input, 0);
            const Outcome got = run_program(ODDRANK_PATH, run);
            EXPECT_EQ(got.out, c.out);
            EXPECT_EQ(got.err, err);
            EXPECT_EQ(got.status, c.status);
        }
    }
    EXPECT_GT(whole, 10); // the filter above leaves most of the table
}

// What only a run without a count meets: no values at all, and tokens the
// count would have left unread.
const Case no_count_cases[] = {
    {"no_values", "", "1 1\n", "", 0},
    {"only_whitespace", " \n\t ", "1 1\n", "", 0},
    {"values_run_to_the_end", "12 45 7 945\n", "945 16\n", "", 0},
    {"bad_value_is_an_error", "12 45 x 945", "", "oddrank: value 3 is not a 64-bit integer: 'x'\n", 1},
    {"letter_after_the_last_value", "45 7x", "", "oddrank: value 2 is not a 64-bit integer: '7x'\n", 1},
    {"value_outside_64_bits", "45 -9223372036854775809 9", "",
     "oddrank: value 2 is outside the 64-bit range: '-9223372036854775809'\n", 1},
};

class OddrankNoCountCase : public testing::TestWithParam<Case> {};

TEST_P(OddrankNoCountCase, StdoutStderrAndStatus)
{
    const Case &c = GetParam();
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        Invocation run;
        run.args = {"--no-count", "-j", jobs};
        run.input = c.input;
        const Outcome got = run_program(ODDRANK_PATH, run);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.status, c.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OddrankNoCountCase, testing::ValuesIn(no_count_cases), case_name);

// The whole program against a brute-force ranking of random lists.
TEST(Oddrank, RandomListsMatchBruteForceRanking)
{
    // The fixed seed makes a failing list come back on the next run with the same standard
    // library; another library's distribution may turn the same engine output into other values.
    std::mt19937_64 random(4);
    // The upper bound keeps the oracle cheap, at most 1732 trial divisors for a value; the lower
    // one lets in zero and negatives, which count as 1.
    std::uniform_int_distribution<std::int64_t> value(-1000, 3000000);
    for (int list = 0; list < 20; ++list) {
        // Lengths run 1, 51, 101, up to 951.
        const int n = 1 + list * 50;
        std::string input = std::to_string(n) + "\n";
        // The same start as the program's answer to an empty list, so a list in which nothing
        // beats it still has an expected answer.
        std::int64_t best_value = 1;
        int best_count = 1;
        for (int i = 0; i < n; ++i) {
            const std::int64_t x = value(random);
            input += std::to_string(x) + "\n";
            const int count = oracles::odd_divisors_brute(x);
            // Requiring a strictly smaller value on a tie makes the result independent of the
            // list's order: 21 then 15, or 15 then 21, both end at 15 with count 4.
            if (count > best_count || (count == best_count && x < best_value)) {
                best_count = count;
                best_value = x;
            }
        }
        const Outcome got = oddrank(input);
        // A mismatch ends the test at that list and prints its full input, which can be fed to the
        // program again as it stands.
        ASSERT_EQ(got.out, std::to_string(best_value) + " " + std::to_string(best_count) + "\n") << input;
        ASSERT_EQ(got.status, 0);
    }
}

} // namespace
