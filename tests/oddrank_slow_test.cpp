// The worst cases of oddrank: primes near 2^62 and 2^63, where trial division
// runs through every odd candidate up to the square root.
#include "table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Case;
using testing_support::case_name;
using testing_support::expect_case;

class OddrankWorstCase : public testing::TestWithParam<Case> {};

TEST_P(OddrankWorstCase, Answer)
{
    expect_case(ODDRANK_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Primes, OddrankWorstCase,
                         testing::Values(Case{"largest_prime_below_2_63", "1 9223372036854775783",
                                              "9223372036854775783 2\n", "", 0},
                                         Case{"largest_prime_below_2_62", "1 4611686018427387847",
                                              "4611686018427387847 2\n", "", 0},
                                         // 3037000453 * 3037000493: the search ends on the smaller factor.
                                         Case{"semiprime_of_two_large_primes", "1 9223371873002223329",
                                              "9223371873002223329 4\n", "", 0}),
                         case_name);

} // namespace
