// The worst cases of oddrank: primes near 2^62 and 2^63, where trial division
// runs through every odd candidate up to the square root.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;

struct Case {
    const char *name;
    std::string input;
    std::string out;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class OddrankWorstCase : public testing::TestWithParam<Case> {};

TEST_P(OddrankWorstCase, Answer)
{
    Invocation run;
    run.input = GetParam().input;
    const Outcome got = run_program(ODDRANK_PATH, run);
    EXPECT_EQ(got.out, GetParam().out);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Primes, OddrankWorstCase,
    testing::Values(Case{"largest_prime_below_2_63", "1 9223372036854775783", "9223372036854775783 2\n"},
                    Case{"largest_prime_below_2_62", "1 4611686018427387847", "4611686018427387847 2\n"},
                    // 3037000453 * 3037000493: the search ends on the smaller factor.
                    Case{"semiprime_of_two_large_primes", "1 9223371873002223329",
                         "9223371873002223329 4\n"}),
    [](const testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

} // namespace
