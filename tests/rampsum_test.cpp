// Black-box tests of rampsum: each case is standard input, expected standard
// output, standard error and exit status.
#include "table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::Case;
using testing_support::case_name;
using testing_support::expect_case;
using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;

Outcome rampsum(const Invocation &run)
{
    return run_program(RAMPSUM_PATH, run);
}

Outcome rampsum(const std::string &input)
{
    return testing_support::run_on_input(RAMPSUM_PATH, input);
}

const Case cases[] = {
    // The fold.
    {"no_values", "5 0\n", "0\n", "", 0},
    {"one_value", "4 1 7\n", "28\n", "", 0},
    {"worked_run", "3 3\n5 1 2\n", "15\n", "", 0},
    {"input_order_does_not_matter", "3 3\n2 5 1\n", "15\n", "", 0},
    {"multiplier_zero_is_a_sum", "1 3 5 1 2", "8\n", "", 0},
    {"product_below_total_adds_value", "2 2 3 3", "9\n", "", 0},
    {"k_zero", "0 2 4 2", "6\n", "", 0},
    {"k_negative", "-2 3 3 1 2", "6\n", "", 0},
    {"negative_value_first", "3 2 -5 2", "6\n", "", 0},
    {"negative_total", "3 3 -1 -2 -3", "-3\n", "", 0},
    {"explicit_plus_sign", "+3 +3 +5 +1 +2", "15\n", "", 0},
    {"leading_zeros", "0003 0003 05 -001 0000000000000000000000000002", "15\n", "", 0},

    // Reading the values.
    {"missing_values_are_zero", "3 3\n5\n", "15\n", "", 0},
    {"letter_stops_every_later_read", "1 3 5 x 1", "5\n", "", 0},
    {"lone_sign_fails_one_read_only", "1 3 5 - 7", "12\n", "", 0},
    {"input_after_last_value_unread", "4 1 7 9", "28\n", "", 0},
    {"garbage_after_last_value_unread", "4 1 7 garbage", "28\n", "", 0},
    {"every_kind_of_whitespace", "\t3\r\n 3\n\n5\t1\r\n\v\f2\r\n", "15\n", "", 0},
    {"no_trailing_newline", "3 3 5 1 2", "15\n", "", 0},
    {"value_token_with_fraction_reads_its_digits", "1 3 5.5 7", "5\n", "", 0},

    // Values that were not read are zeros: they sort between the negative
    // and the positive values, where they lift a negative total to 0.
    {"zeros_lift_negative_total", "2 5 -3 x", "0\n", "", 0},
    {"zero_between_negative_and_positive", "2 4 -3 5 - 7", "17\n", "", 0},
    {"zeros_after_negatives_at_end_of_input", "3 6 -5 -1 2", "6\n", "", 0},
    {"zeros_do_not_lower_positive_total", "-3 5 -2 -x 4 4", "6\n", "", 0},
    {"zeros_after_positive_total_from_negatives", "-1 4 -2 -3 x", "2\n", "", 0},
    {"lone_signs_and_end_of_input", "1 4 -9223372036854775808 + -", "0\n", "", 0},
    {"no_value_present", "5 3", "0\n", "", 0},
    {"zeros_read_and_unread_alike", "2 4 0 0 -4", "0\n", "", 0},
    {"positive_after_unread_zeros", "3 5 4 -1 x", "12\n", "", 0},
    {"sign_then_signed_value", "1 3 --5 7", "7\n", "", 0},
    {"point_stops_reading", "2 3 -6 .5 9", "0\n", "", 0},

    // Ends of the ranges: the multiplier is K - 1 in 64 bits, the fold exact.
    {"k_max_value_max", "2147483647 1 9223372036854775807", "19807040619342712359383728129\n", "", 0},
    {"k_min_value_min", "-2147483648 1 -9223372036854775808", "19807040628566084398385987584\n", "", 0},
    {"k_min_value_positive", "-2147483648 1 5", "5\n", "", 0},
    {"values_at_both_ends", "1 2 9223372036854775807 -9223372036854775808", "9223372036854775807\n", "", 0},
    {"sum_beyond_64_bits", "1 2 9223372036854775807 9223372036854775807", "18446744073709551614\n", "", 0},
    {"negative_total_beyond_64_bits", "3 2 -9223372036854775808 -9223372036854775808",
     "-18446744073709551616\n", "", 0},

    // A value beyond 64 bits is not clamped into a wrong total.
    {"value_above_64_bits", "1 1 18446744073709551616", "",
     "rampsum: value 1 of 1 is outside the 64-bit range: '18446744073709551616'\n", 1},
    {"value_just_above_64_bits", "1 3 5 9223372036854775808 7", "",
     "rampsum: value 2 of 3 is outside the 64-bit range: '9223372036854775808'\n", 1},
    {"value_just_below_64_bits", "1 3 5 7 -9223372036854775809", "",
     "rampsum: value 3 of 3 is outside the 64-bit range: '-9223372036854775809'\n", 1},
    // Quoted as the token was written, up to the byte that ends it: a
    // letter is left for a later read, as after a value.
    {"value_far_beyond_64_bits_is_cut", "1 1 +000123456789012345678901234567890123456789x", "",
     "rampsum: value 1 of 1 is outside the 64-bit range: '+0001234567890123456789012345678...'\n", 1},
    {"value_beyond_64_bits_before_a_letter", "1 1 -99999999999999999999x", "",
     "rampsum: value 1 of 1 is outside the 64-bit range: '-99999999999999999999'\n", 1},
    {"wide_value_after_letter_is_never_read", "1 2 x 99999999999999999999", "0\n", "", 0},

    // The header must be read, or no total is reported.
    {"empty_input", "", "", "rampsum: K is missing\n", 1},
    {"only_whitespace", " \n\t", "", "rampsum: K is missing\n", 1},
    {"k_not_a_number", "x 3 1 2 3", "", "rampsum: K is not a 32-bit integer: 'x'\n", 1},
    {"k_with_fraction", "3.5 1 1", "", "rampsum: K is not a 32-bit integer: '3.5'\n", 1},
    {"k_lone_sign", "- 1 1", "", "rampsum: K is not a 32-bit integer: '-'\n", 1},
    {"k_two_signs", "+-3 1 1", "", "rampsum: K is not a 32-bit integer: '+-3'\n", 1},
    {"k_above_32_bits", "2147483648 1 5", "", "rampsum: K is outside the 32-bit range: '2147483648'\n", 1},
    {"k_below_32_bits", "-2147483649 1 5", "", "rampsum: K is outside the 32-bit range: '-2147483649'\n", 1},
    {"n_missing", "3", "", "rampsum: N is missing\n", 1},
    {"n_not_a_number", "3 y 1", "", "rampsum: N is not a 32-bit integer: 'y'\n", 1},
    {"n_with_letter_after_digits", "3 2x 1 1", "", "rampsum: N is not a 32-bit integer: '2x'\n", 1},
    {"n_above_32_bits", "3 2147483648 1", "", "rampsum: N is outside the 32-bit range: '2147483648'\n", 1},
    {"n_far_above_32_bits", "3 99999999999999999999999999999999999999999 1", "",
     "rampsum: N is outside the 32-bit range: '99999999999999999999999999999999...'\n", 1},
    {"long_token_is_cut", "3 1234567890123456789012345678901234567890x", "",
     "rampsum: N is not a 32-bit integer: '12345678901234567890123456789012...'\n", 1},
    {"control_bytes_are_escaped", "\x1b[2J 1 1", "", "rampsum: K is not a 32-bit integer: '\\x1b[2J'\n", 1},
    {"apostrophe_and_backslash_are_escaped", "1 2'\\ 5", "",
     "rampsum: N is not a 32-bit integer: '2\\x27\\x5c'\n", 1},
    {"n_negative", "3 -1 5", "", "rampsum: N is negative: -1\n", 1},
    {"n_most_negative", "3 -2147483648", "", "rampsum: N is negative: -2147483648\n", 1},
};

class RampsumCase : public testing::TestWithParam<Case> {};

TEST_P(RampsumCase, StdoutStderrAndStatus)
{
    expect_case(RAMPSUM_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, RampsumCase, testing::ValuesIn(cases), case_name);

// --no-count on every table case that is whole, N the number of values
// given and each a 64-bit integer: K and the values alone give the same
// total at every job count.
TEST(RampsumNoCount, EveryWholeCaseGivesTheCountedTotal)
{
    int whole = 0;
    for (const Case &c : cases) {
        const std::vector<std::string> all = testing_support::tokens(c.input);
        if (all.size() < 2 || c.status != 0 ||
            !std::all_of(all.begin(), all.end(), testing_support::is_64_bit_integer) ||
            std::to_string(all.size() - 2) != std::to_string(std::stoll(all[1])))
            continue;
        ++whole;
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"--no-count"}, {"--no-count", "-j", "2"}, {"-j", "8", "--no-count"}}) {
            SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(args));
            Invocation run;
            run.args = args;
            run.input = testing_support::without_token(c.input, 1);
            const Outcome got = rampsum(run);
            EXPECT_EQ(got.out, c.out);
            EXPECT_EQ(got.err, "");
            EXPECT_EQ(got.status, 0);
        }
    }
    EXPECT_GT(whole, 10); // the filter above leaves most of the table
}

// Without a count every token is a whole 64-bit integer: what a count
// would have left unread, or read as 0, is an error naming the value.
const Case no_count_cases[] = {
    {"k_alone", "3", "0\n", "", 0},
    {"k_missing", "", "", "rampsum: K is missing\n", 1},
    {"values_run_to_the_end", "3 5 1\n2\n", "15\n", "", 0},
    {"letter", "3 5 x 1 2", "", "rampsum: value 2 is not a 64-bit integer: 'x'\n", 1},
    {"lone_sign", "3 5 1 -", "", "rampsum: value 3 is not a 64-bit integer: '-'\n", 1},
    {"letter_after_digits", "3 5 1x 2", "", "rampsum: value 2 is not a 64-bit integer: '1x'\n", 1},
    {"sign_after_digits", "3 5 1-2", "", "rampsum: value 2 is not a 64-bit integer: '1-2'\n", 1},
    {"fraction", "3 5.5", "", "rampsum: value 1 is not a 64-bit integer: '5.5'\n", 1},
    {"value_above_64_bits", "1 5 9223372036854775808 7", "",
     "rampsum: value 2 is outside the 64-bit range: '9223372036854775808'\n", 1},
    {"long_bad_token_is_cut", "1 5 1234567890123456789012345678901234567890x", "",
     "rampsum: value 2 is not a 64-bit integer: '12345678901234567890123456789012...'\n", 1},
    {"nul_byte", std::string("1 5 \0 7", 7), "", "rampsum: value 2 is not a 64-bit integer: '\\x00'\n", 1},
};

class RampsumNoCountCase : public testing::TestWithParam<Case> {};

TEST_P(RampsumNoCountCase, StdoutStderrAndStatus)
{
    const Case &c = GetParam();
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        Invocation run;
        run.args = {"--no-count", "-j", jobs};
        run.input = c.input;
        const Outcome got = rampsum(run);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.status, c.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RampsumNoCountCase, testing::ValuesIn(no_count_cases), case_name);

// Runs rampsum on `input` with `mib` MiB of memory at most and expects it to
// fail with `message`.  ASan reserves terabytes of address space, so under
// it the allocator's own size limit stands in for RLIMIT_AS; it announces
// the refused allocation on a line of its own first.
void expect_out_of_memory(const std::string &input, int mib, const std::string &message)
{
    Invocation run;
    run.input = input;
#ifdef UNDER_ASAN
    run.asan_options = "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(mib);
#else
    run.address_space = static_cast<rlim_t>(mib) << 20;
#endif
    const Outcome got = rampsum(run);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.substr(std::min(got.err.find("rampsum:"), got.err.size())),
              "rampsum: " + message + "\n");
#ifndef UNDER_ASAN
    EXPECT_EQ(got.err.find("rampsum:"), 0U) << got.err;
#endif
    EXPECT_EQ(got.status, 1);
}

// A count whose array cannot be allocated fails cleanly before reading.
TEST(Rampsum, ArrayTooLargeForMemory)
{
    expect_out_of_memory("3 2147483647 1 2 3", 1024, "cannot hold 2147483647 values");
}

// A value token longer than the memory left is still one value: the reader
// never holds a token whole.  (glibc's scanf did, and failed for want of
// memory; a total that took such a value as missing would be 6, not 15.)
TEST(Rampsum, ValueLongerThanMemoryIsReadWhole)
{
#ifdef UNDER_EMULATION
    GTEST_SKIP()
        << "qemu-user needs more than this address space for itself: its JIT buffer alone is 128 MiB";
#endif
    Invocation run;
    run.input = "3 3 " + std::string(100'000'000, '0') + "5 1 2";
#ifdef UNDER_ASAN
    run.asan_options = "allocator_may_return_null=1:max_allocation_size_mb=64";
#else
    run.address_space = rlim_t{64} << 20;
#endif
    const Outcome got = rampsum(run);
    EXPECT_EQ(got.out, "15\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

// The same memory limit leaves room for an ordinary run.
TEST(Rampsum, OrdinaryRunFitsTheSameLimit)
{
    Invocation run;
    run.input = "3 3 5 1 2";
#ifndef UNDER_ASAN
    run.address_space = rlim_t{1} << 30;
#endif
    const Outcome got = rampsum(run);
    EXPECT_EQ(got.out, "15\n");
    EXPECT_EQ(got.status, 0);
}

// A huge N with a short input costs the values present, not N: the slots no
// value reaches are reserved but never touched, and the reading stops at
// the end of the input.  Filling and sorting 10^8 zeros took 766 MiB and
// 11 s; the limit here is far below the first and the test timeout far
// below the second.  In threads too (-j), whose pieces of text are
// reserved as the slots are and touched only as far as the input goes.
class ShortInputHugeCount : public testing::TestWithParam<const char *> {};

TEST_P(ShortInputHugeCount, CostsOnlyTheValuesPresent)
{
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {"-j", "2"}, {"-j", "0"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Invocation run;
        run.args = args;
        run.input = std::string("1 ") + GetParam() + " 5\n";
#ifdef UNDER_ASAN
        // ASan poisons a freed block's shadow, which would touch 1/8 of it.
        run.asan_options = "poison_heap=0";
#endif
        constexpr long limit_kib = 32 * 1024; // 3.5 MiB measured, 7 MiB under ASan
        const Outcome got = rampsum(run);
        if (got.err == std::string("rampsum: cannot hold ") + GetParam() + " values\n")
            GTEST_SKIP() << "this machine cannot reserve " << GetParam() << " slots of 8 bytes";
        EXPECT_EQ(got.out, "5\n");
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
#ifdef UNDER_EMULATION
        GTEST_SKIP() << "under qemu-user the peak resident set is the emulator's own, which grows with the "
                        "address space the program reserves";
#endif
        EXPECT_LT(got.peak_resident_kib, limit_kib);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ShortInputHugeCount, testing::Values("100000000", "2147483647"),
                         [](const testing::TestParamInfo<const char *> &param) {
                             return std::string("n_") + param.param;
                         });

// A read that fails where it would end a value outside 64 bits is a read
// error with its own errno: it says what went wrong with the input.  (The
// scanf reader gave the conversion's, "Numerical result out of range".)
TEST(Rampsum, ReadErrorAfterAValueOutsideTheRangeKeepsItsErrno)
{
    Invocation run;
    run.input = "1 1 99999999999999999999\x04"; // ^D: no newline ends the token
    run.terminal_hangup = true;
    const Outcome got = rampsum(run);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "rampsum: read error: Input/output error\n");
    EXPECT_EQ(got.status, 1);
}

// Input that is complete before it ends, from a pipe its writer keeps
// open: the total comes once the N-th value has ended, as it did with one
// scanf a value, and not when the input ends.  (A reader that waited to
// fill a whole block would wait here for the writer.)
class HeldOpenInput : public testing::TestWithParam<testing_support::Case> {};

TEST_P(HeldOpenInput, AnswersWithoutWaitingForTheEnd)
{
    const Case &c = GetParam();
    Invocation run;
    run.input = c.input;
    run.held_open = true;
    const Outcome got = rampsum(run);
    EXPECT_FALSE(got.waited_for_end);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
}

const Case held_open_cases[] = {
    {"one_line", "3 3 5 1 2\n", "15\n", "", 0},
    {"a_line_a_value", "3 3\n5\n1\n2\n", "15\n", "", 0},
    {"letter_after_the_values_read", "1 3 5 x", "5\n", "", 0},
    {"lone_sign_then_the_rest", "1 3 5 - 7\n", "12\n", "", 0},
    {"value_outside_the_range", "1 2 99999999999999999999 ", "",
     "rampsum: value 1 of 2 is outside the 64-bit range: '99999999999999999999'\n", 1},
};

INSTANTIATE_TEST_SUITE_P(Table, HeldOpenInput, testing::ValuesIn(held_open_cases), case_name);

TEST(Rampsum, LargeInputIsFoldedWhole)
{
    // 100000 values 1..100000 with K = 1: the plain sum.
    std::string input = "1 100000\n";
    for (int v = 100000; v >= 1; --v)
        input += std::to_string(v) + (v % 10 == 0 ? "\n" : " ");
    const Outcome got = rampsum(input);
    EXPECT_EQ(got.out, "5000050000\n");
    EXPECT_EQ(got.status, 0);
}

} // namespace
