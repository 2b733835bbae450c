// rampsum's block reader against the scanf reader it replaced, on the same
// bytes: the values stored, in order, how many reads failed (the zeros),
// and the outcome with its errno or position.  Each table input is read in
// blocks of every size from one byte to past its length, so that a block
// ends at every offset, through a stream without a descriptor (fread) and
// through a file (read(2)), and with a read error at every offset.  From
// a file, what it leaves for the next reader must be what scanf left.  The
// reader with its parsing in threads (-j) is held to the same, on the same
// inputs in the same blocks, with 1, 2, 3 and 8 threads parsing, and also
// through a pipe that it keeps finding empty.
#include "reader_pair.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace reader_pair {

// Found by argument-dependent lookup, so in Result's namespace.
void PrintTo(const Result &r, std::ostream *os)
{
    *os << "read " << static_cast<int>(r.read) << " errno " << r.error << " index " << r.index << " zeros "
        << r.zeros << " left " << r.left << " values";
    for (const std::int64_t v : r.values)
        *os << ' ' << v;
}

} // namespace reader_pair

namespace {

using grammar::Read;
using reader_pair::by_blocks;
using reader_pair::by_blocks_from_file;
using reader_pair::by_scanf;
using reader_pair::by_threads;
using reader_pair::by_threads_from_pipe;
using reader_pair::no_error;
using reader_pair::Result;

struct Case {
    const char *name;
    std::string input; // what follows N
    std::int64_t n;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

const std::string nul(1, '\0');

const Case cases[] = {
    // Values.
    {"values", "5 1 2", 3},
    {"every_kind_of_whitespace", "\t5\r\n 1\n\n\v\f2\r\n", 3},
    {"signs", "+5 -1 +0 -0", 4},
    {"leading_zeros", "0005 -0001 00000000000000000000000000000000000002", 3},
    {"every_length", "1 12 123 1234 12345 123456 1234567 12345678 123456789 1234567890", 10},
    {"longer", "12345678901 123456789012 1234567890123 12345678901234 123456789012345", 5},
    {"longest", "1234567890123456 12345678901234567 123456789012345678 1234567890123456789", 4},
    {"digits_0_to_9_in_every_place", "9876543210 1029384756 5647382910 1111111111 9999999999999999999", 5},
    {"ends_of_64_bits", "9223372036854775807 -9223372036854775808 -9223372036854775807", 3},
    {"leading_zeros_at_the_ends_of_64_bits", "000000009223372036854775807 -0000000009223372036854775808", 2},
    {"no_whitespace_between_signed_values", "5-3+2-1", 4},
    {"input_after_the_last_value_unread", "7 9 x 99999999999999999999", 1},
    {"digits_at_the_end_of_input", "4 5 66666", 3},
    {"whitespace_at_the_end_of_input", "4 5 6   \n\n  ", 3},

    // Reads that fail.
    {"end_of_input_leaves_zeros", "5", 3},
    {"empty_input", "", 2},
    {"only_whitespace", "  \n\t ", 2},
    {"letter_stops_every_later_read", "5 x 1", 3},
    {"letter_after_digits", "5x 1", 3},
    {"point_stops_reading", "5.5 7", 3},
    {"nul_stops_reading", "5 " + nul + " 7", 3},
    {"byte_above_ascii_stops_reading", "5 \xff 7 \x80", 3},
    {"lone_sign_fails_one_read", "5 - 7", 3},
    {"lone_plus_fails_one_read", "5 + 7", 3},
    {"lone_sign_at_the_end_of_input", "5 -", 3},
    {"sign_then_signed_value", "--5 7", 3},
    {"signs_in_a_row", "+-+-+5 6", 6},
    {"sign_then_letter_stops", "-x 5", 3},
    {"sign_then_point_stops", "-.5 5", 3},
    {"sign_then_whitespace_goes_on", "- \n5", 2},
    {"zero_x_is_zero_then_a_letter", "0x10 5", 3},

    // Values outside 64 bits: an error naming the position.
    {"just_above", "5 9223372036854775808 7", 3},
    {"just_below", "5 7 -9223372036854775809", 3},
    {"twenty_digits", "18446744073709551615", 1},
    {"far_above", "1 99999999999999999999999999999999999999999", 2},
    {"above_with_leading_zeros", "000000000000000000009223372036854775808", 1},
    {"out_of_range_after_the_last_value_unread", "1 99999999999999999999", 1},
    {"out_of_range_after_a_letter_unread", "1 x 99999999999999999999", 3},
};

class BlockReader : public testing::TestWithParam<Case> {};

// The thread counts of the threaded reader, taken in turn.
constexpr unsigned job_counts[] = {1, 2, 3, 8};

unsigned jobs_for(std::size_t turn)
{
    return job_counts[turn % std::size(job_counts)];
}

// Under the cross build's emulator a thread costs about a millisecond to
// start, which made the random sweeps run past their timeout on two loaded
// cores: there the threaded reader takes every seventh of their cases (the
// one-thread reader still takes all of them).
#ifdef UNDER_EMULATION
constexpr std::size_t threaded_stride = 7;
#else
constexpr std::size_t threaded_stride = 1;
#endif

// A block boundary at every offset: the first block ends at each offset in
// turn, and the smallest blocks split every token.
TEST_P(BlockReader, SameAsScanfForEveryBlockSize)
{
    const Case &c = GetParam();
    const Result expected = by_scanf(c.input, c.n);
    for (std::size_t block = 1; block <= c.input.size() + 1; ++block) {
        SCOPED_TRACE("block " + std::to_string(block));
        EXPECT_EQ(by_blocks(c.input, c.n, block), expected);
        EXPECT_EQ(by_blocks_from_file(c.input, c.n, block), expected);
        if (block % threaded_stride != 0)
            continue;
        for (const unsigned jobs : {jobs_for(block), jobs_for(block + 1)}) {
            SCOPED_TRACE(std::to_string(jobs) + " threads");
            EXPECT_EQ(by_threads(c.input, c.n, block, jobs), expected);
            EXPECT_EQ(by_blocks_from_file(c.input, c.n, block, jobs), expected);
        }
        EXPECT_EQ(by_threads_from_pipe(c.input, c.n, block, jobs_for(block + 2), block % 5 + 1), expected);
    }
    EXPECT_EQ(by_blocks(c.input, c.n, block_reader::default_block), expected);
    EXPECT_EQ(by_blocks_from_file(c.input, c.n, block_reader::default_block), expected);
    for (const unsigned jobs : job_counts) {
        EXPECT_EQ(by_threads(c.input, c.n, block_reader::default_block, jobs), expected);
        EXPECT_EQ(by_blocks_from_file(c.input, c.n, block_reader::default_block, jobs), expected);
    }
}

// A read error at every offset, the read that would end the last token
// included: the same error, or, where scanf never needed the byte that
// failed, the same values.
TEST_P(BlockReader, SameAsScanfWithAReadErrorAtEveryOffset)
{
    const Case &c = GetParam();
    for (std::size_t fail_at = 0; fail_at <= c.input.size(); ++fail_at) {
        const Result expected = by_scanf(c.input, c.n, fail_at);
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                        std::size_t{64}, block_reader::default_block}) {
            SCOPED_TRACE("error at " + std::to_string(fail_at) + ", block " + std::to_string(block));
            EXPECT_EQ(by_blocks(c.input, c.n, block, fail_at), expected);
            // A source that gives out a few bytes a read.
            EXPECT_EQ(by_blocks(c.input, c.n, block, fail_at, 3), expected);
            if (fail_at % threaded_stride != 0)
                continue;
            EXPECT_EQ(by_threads(c.input, c.n, block, jobs_for(fail_at + block), fail_at), expected);
            EXPECT_EQ(by_threads(c.input, c.n, block, jobs_for(fail_at + block + 1), fail_at, 3), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockReader, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &param) { return param.param.name; });

// Spot checks that the oracle reads as the comments above say, so that the
// two readers cannot agree on a wrong reading.
TEST(ScanfReader, ReadsAsDocumented)
{
    EXPECT_EQ(by_scanf("5 - 7", 3).values, (std::vector<std::int64_t>{5, 7}));
    EXPECT_EQ(by_scanf("5 - 7", 3).zeros, 1);
    EXPECT_EQ(by_scanf("5 x 1", 3).values, (std::vector<std::int64_t>{5}));
    EXPECT_EQ(by_scanf("5 9223372036854775808 7", 3).read, Read::out_of_range);
    EXPECT_EQ(by_scanf("5 9223372036854775808 7", 3).index, 2);
    EXPECT_EQ(by_scanf("5 1 2", 3, 5).read, Read::error); // the read that would end "2"
    EXPECT_EQ(by_scanf("5 1 2", 3, 5).error, EIO);
    EXPECT_EQ(by_scanf("5 1 2 ", 3, 6).read, Read::ok); // never needed
}

// Random inputs made of the pieces that steer a reader, in blocks of random
// sizes, with or without a read error at a random offset.
std::string random_input(std::mt19937_64 &random)
{
    static const char *const pieces[] = {" ",
                                         "\n",
                                         "\t",
                                         "\r\n",
                                         "\v",
                                         "\f",
                                         "   ",
                                         "-",
                                         "+",
                                         "0",
                                         "00000",
                                         "x",
                                         ".",
                                         "\xff",
                                         "\0",
                                         "9223372036854775807",
                                         "9223372036854775808",
                                         "-9223372036854775808",
                                         "-9223372036854775809",
                                         "18446744073709551616",
                                         "99999999999999999999"};
    std::string input;
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
        const auto kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind < 4) { // a number of 1 to 20 digits
            const int digits = std::uniform_int_distribution<int>(1, 20)(random);
            for (int d = 0; d < digits; ++d)
                input += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random));
        } else if (kind < 8) {
            input += ' ';
        } else {
            const std::size_t which =
                std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random);
            input += which == 14 ? nul : std::string(pieces[which]);
        }
    }
    return input;
}

TEST(BlockReaderRandom, SameAsScanf)
{
    std::mt19937_64 random(17);
    for (int run = 0; run < 20000; ++run) {
        const std::string input = random_input(random);
        const auto n = std::uniform_int_distribution<std::int64_t>(0, 30)(random);
        const std::size_t block = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        const std::size_t fail_at = std::uniform_int_distribution<int>(0, 1)(random) == 0
                                        ? no_error
                                        : std::uniform_int_distribution<std::size_t>(0, input.size())(random);
        SCOPED_TRACE("run " + std::to_string(run) + ", block " + std::to_string(block) + ", error at " +
                     std::to_string(fail_at) + ", n " + std::to_string(n) + ": '" + input + "'");
        const Result expected = by_scanf(input, n, fail_at);
        ASSERT_EQ(by_blocks(input, n, block, fail_at), expected);
        if (fail_at == no_error) {
            ASSERT_EQ(by_blocks_from_file(input, n, block), expected);
        }
        // The threaded reader on a quarter of the runs (its threads cost
        // more than the reading), in turn through fread, a file and a pipe.
        const auto turn = static_cast<std::size_t>(run / 4);
        if (run % 4 != 0 || turn % threaded_stride != 0)
            continue;
        if (turn % 3 == 0 || fail_at != no_error) {
            ASSERT_EQ(by_threads(input, n, block, jobs_for(turn / 3), fail_at), expected);
        } else if (turn % 3 == 1) {
            ASSERT_EQ(by_blocks_from_file(input, n, block, jobs_for(turn / 3)), expected);
        } else {
            ASSERT_EQ(by_threads_from_pipe(input, n, block, jobs_for(turn / 3), turn % 7 + 1), expected);
        }
    }
}

// Long random inputs, of many pieces each, with N anywhere in them (and
// beyond them), a read error anywhere or none, in blocks of 8 to 300
// bytes: pieces taken out of order, or a count carried wrongly from one
// piece to the next, would store other values or end elsewhere.
TEST(ThreadedReaderRandom, SameAsScanfOnLongInputs)
{
    std::mt19937_64 random(29);
    for (std::size_t run = 0; run < 300 / threaded_stride; ++run) {
        std::string input;
        const int parts = std::uniform_int_distribution<int>(1, 60)(random);
        for (int i = 0; i < parts; ++i) {
            // Mostly plain values, now and then one of the random pieces
            // above (a stop, a lone sign, a value outside 64 bits).
            if (std::uniform_int_distribution<int>(0, 5)(random) == 0) {
                input += random_input(random);
            } else {
                for (int v = std::uniform_int_distribution<int>(0, 200)(random); v > 0; --v)
                    input += std::to_string(
                                 std::uniform_int_distribution<std::int64_t>(-1000000, 1000000)(random)) +
                             (v % 7 == 0 ? "\n" : " ");
            }
        }
        const auto n = std::uniform_int_distribution<std::int64_t>(
            0, static_cast<std::int64_t>(input.size() / 4))(random);
        const std::size_t block = std::uniform_int_distribution<std::size_t>(8, 300)(random);
        const std::size_t fail_at = std::uniform_int_distribution<int>(0, 2)(random) == 0
                                        ? std::uniform_int_distribution<std::size_t>(0, input.size())(random)
                                        : no_error;
        SCOPED_TRACE("run " + std::to_string(run) + ", block " + std::to_string(block) + ", error at " +
                     std::to_string(fail_at) + ", n " + std::to_string(n));
        const Result expected = by_scanf(input, n, fail_at);
        for (const unsigned jobs : job_counts) {
            SCOPED_TRACE(std::to_string(jobs) + " threads");
            ASSERT_EQ(by_threads(input, n, block, jobs, fail_at), expected);
            if (fail_at == no_error) {
                ASSERT_EQ(by_blocks_from_file(input, n, block, jobs), expected);
            }
        }
        if (fail_at == no_error) {
            ASSERT_EQ(by_threads_from_pipe(input, n, block, 3, block / 2 + 1), expected);
        }
    }
}

// The fast path against the plain one it stands in for, on blocks of random
// values: each value it takes is the value read_one reads, it stops where
// read_one would go on from, and where it stops it leaves a token that
// read_one finds is not a plain value inside the block.
TEST(ScanValues, SameAsReadOne)
{
    std::mt19937_64 random(1);
    for (int run = 0; run < 20000; ++run) {
        std::string text = random_input(random);
        std::vector<char> buffer(text.size() + block_reader::padding);
        std::copy(text.begin(), text.end(), buffer.begin());
        const char *end = buffer.data() + text.size();

        const char *p = buffer.data();
        std::vector<std::int64_t> fast(64);
        fast.resize(block_reader::scan_values(p, end, fast.data(), fast.size()));

        block_reader::Reader plain{nullptr, -1, buffer.data(), text.size(), buffer.data(), end, true, 0};
        SCOPED_TRACE("'" + text + "'");
        for (const std::int64_t v : fast) {
            std::int64_t value = 0;
            ASSERT_EQ(block_reader::read_one(plain, value), block_reader::Step::value);
            ASSERT_EQ(value, v);
        }
        ASSERT_EQ(plain.next, p);
        // A value it left is one that reaches the end of the block, or one
        // of more than 19 digits (leading zeros).
        std::int64_t value = 0;
        if (block_reader::read_one(plain, value) == block_reader::Step::value) {
            const char *digit = plain.next;
            while (digit > p && grammar::is_digit(digit[-1]))
                --digit;
            ASSERT_TRUE(plain.next == end || plain.next - digit > 19);
        }
    }
}

} // namespace
