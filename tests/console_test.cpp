// The token reader both programs share, on in-memory streams: what it makes
// of a token, how a bad one is quoted, and how far it reads, which matters
// when the input never ends; and the diagnostic for memory run out, from
// threads at once.
#include "common/console.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using grammar::Read;

struct Case {
    const char *name;
    std::string input;
    int bits;
    Read read;
    std::int64_t value; // when read is ok
    std::string quoted; // when the token is bad
    std::string left;   // what the reader did not consume
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

const std::string digits_40 = "1234567890123456789012345678901234567890";
const std::string quoted_32 = "'12345678901234567890123456789012...'";

const Case cases[] = {
    {"integer_and_the_byte_after_it", "42 rest", 32, Read::ok, 42, "", "rest"},
    {"whitespace_first", " \t\r\n\v\f-7\n8", 32, Read::ok, -7, "", "8"},
    {"plus_sign", "+5", 32, Read::ok, 5, "", ""},
    {"leading_zeros_do_not_count", "-000000000000000000000000000000000000002147483648", 32, Read::ok,
     INT32_MIN, "", ""},
    {"largest_32_bit", "2147483647", 32, Read::ok, INT32_MAX, "", ""},
    {"largest_64_bit", "9223372036854775807", 64, Read::ok, INT64_MAX, "", ""},
    {"smallest_64_bit", "-9223372036854775808", 64, Read::ok, INT64_MIN, "", ""},

    {"nothing", "", 32, Read::missing, 0, "", ""},
    {"only_whitespace", " \n\t ", 32, Read::missing, 0, "", ""},

    {"above_32_bits", "2147483648 9", 32, Read::out_of_range, 0, "'2147483648'", "9"},
    {"below_32_bits", "-2147483649", 32, Read::out_of_range, 0, "'-2147483649'", ""},
    {"above_64_bits", "9223372036854775808", 64, Read::out_of_range, 0, "'9223372036854775808'", ""},
    {"long_run_of_digits_is_read_to_its_end", digits_40 + digits_40 + " 9", 64, Read::out_of_range, 0,
     quoted_32, "9"},

    {"fraction", "3.5 7", 32, Read::not_integer, 0, "'3.5'", "7"},
    {"lone_sign", "- 7", 32, Read::not_integer, 0, "'-'", "7"},
    {"second_sign", "+-3", 32, Read::not_integer, 0, "'+-3'", ""},
    {"letter_after_digits", "2x", 32, Read::not_integer, 0, "'2x'", ""},
    {"control_bytes", std::string("\0\x1b[", 3), 32, Read::not_integer, 0, "'\\x00\\x1b['", ""},
    // Each of these is one way: an apostrophe in a quote is no closing
    // one, and a backslash always starts an escape.
    {"apostrophe_and_backslash", "'a'\\x27\\", 32, Read::not_integer, 0, "'\\x27a\\x27\\x5cx27\\x5c'", ""},
    // Once a token is bad, the reader takes no more of it than the
    // diagnostic shows (32 bytes and one to tell there were more).
    {"bad_token_is_read_only_as_far_as_it_is_quoted", "x" + std::string(40, 'y') + " 7", 64,
     Read::not_integer, 0, "'x" + std::string(31, 'y') + "...'", std::string(8, 'y') + " 7"},
    {"letter_after_long_run_of_digits", digits_40 + "x 7", 64, Read::not_integer, 0, quoted_32, " 7"},
};

class Reader : public testing::TestWithParam<Case> {};

TEST_P(Reader, ReadsOneTokenAndNoFurther)
{
    const Case &c = GetParam();
    std::string input = c.input;
    std::FILE *in = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(in, nullptr);
    grammar::Token token;
    std::int64_t value = 0;
    const grammar::Got got = grammar::read_integer(in, c.bits, value, token);
    std::string left;
    for (int byte = std::getc(in); byte != EOF; byte = std::getc(in))
        left += static_cast<char>(byte);
    std::fclose(in);

    EXPECT_EQ(got.read, c.read);
    if (c.read == Read::ok) {
        EXPECT_EQ(value, c.value);
    }
    if (c.read == Read::not_integer || c.read == Read::out_of_range) {
        EXPECT_EQ(grammar::quote(token), c.quoted);
    }
    EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Tokens, Reader, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &param) { return param.param.name; });

// Threads that run out of memory at once, in a child process: one
// diagnostic, status 1.  Before the handler let one thread through, most
// of these runs wrote the line more than once.
TEST(MemoryExhausted, IsSaidOnceWhenThreadsMeetItAtOnce)
{
#ifdef UNDER_EMULATION
    constexpr int rounds = 5;
#else
    constexpr int rounds = 40;
#endif
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < 7; ++t) {
                threads.emplace_back([&go] {
                    while (!go.load()) {
                    }
                    console::memory_exhausted("prog");
                });
            }
            go.store(true);
            console::memory_exhausted("prog");
        }
        close(fds[1]);
        std::string err;
        char buffer[256];
        for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<std::size_t>(got));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(err, "prog: memory exhausted\n");
    }
}

} // namespace
