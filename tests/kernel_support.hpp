// Shared by the white-box tests of oddrank's kernels: an independent
// primality test, generators of numbers with a known smallest factor, and
// the fixture that runs a test over every kernel of the list.
#pragma once

#include "oracles.hpp"
#include "prime_oracle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "choose_primary.hpp"

namespace kernel_support {

using oddrank::isqrt;

// Miller-Rabin, exact for every 64-bit value: the oracle's own.
inline bool is_prime(std::int64_t value)
{
    return value >= 2 && prime_oracle::is_prime(static_cast<std::uint64_t>(value));
}

inline std::int64_t next_prime(std::int64_t n) // smallest prime >= n
{
    while (!is_prime(n))
        ++n;
    return n;
}

inline std::int64_t prev_prime(std::int64_t n) // largest prime <= n
{
    while (!is_prime(n))
        --n;
    return n;
}

// Smallest prime factor of every value (each >= 2), by coreutils' factor.
inline std::map<std::int64_t, std::int64_t>
smallest_factors_from_factor(const std::vector<std::int64_t> &values)
{
    std::map<std::int64_t, std::int64_t> result;
    for (const auto &vf : oracles::factorisations(values)) {
        if (!vf.second.empty())
            result[vf.first] = vf.second.front();
    }
    return result;
}

} // namespace kernel_support

namespace kernel_support {

struct Known {
    std::int64_t x;
    std::int64_t smallest; // smallest prime factor, x itself when prime
};

constexpr std::int64_t int64_max = INT64_MAX;

// Semiprimes p * q whose smaller prime p sits next to 2^(k/2), for each
// half-power k/2 in [k_lo, k_hi]; q is chosen to make x near 2^40, 2^53,
// 2^58 and 2^63 where p * p allows.
inline std::vector<Known> semiprimes_near_powers_of_two(double k_lo, double k_hi)
{
    std::vector<Known> cases;
    for (int half = static_cast<int>(2 * k_lo); half <= static_cast<int>(2 * k_hi); ++half) {
        const auto near = static_cast<std::int64_t>(std::exp2(half / 2.0));
        for (const std::int64_t p : {prev_prime(near), next_prime(near), next_prime(near + near / 3)}) {
            if (p > isqrt(int64_max))
                continue;
            for (const double size : {40.0, 53.0, 58.0, 63.0}) {
                const double target = std::min(std::exp2(size), 9.2e18);
                if (static_cast<double>(p) * static_cast<double>(p) > target)
                    continue;
                std::int64_t q =
                    next_prime(std::max(p, static_cast<std::int64_t>(target / static_cast<double>(p))));
                if (q > int64_max / p)
                    q = prev_prime(int64_max / p);
                if (q >= p)
                    cases.push_back({p * q, p});
            }
        }
    }
    return cases;
}

// Semiprimes p * q near target whose smaller prime p lies within spread of
// the candidate at (a switch point of the kernel).
inline std::vector<Known> semiprimes_around(double at, double target, std::int64_t spread,
                                            std::int64_t stride)
{
    std::vector<Known> cases;
    for (std::int64_t delta = -spread; delta <= spread; delta += stride) {
        const std::int64_t p = next_prime(std::max<std::int64_t>(3, static_cast<std::int64_t>(at) + delta));
        std::int64_t q = next_prime(static_cast<std::int64_t>(target / static_cast<double>(p)));
        if (q > int64_max / p)
            q = prev_prime(int64_max / p);
        if (q >= p)
            cases.push_back({p * q, p});
    }
    return cases;
}

// Squares of primes next to 2^k (the divisor is the square-root bound
// itself), and products of twin primes p (p + 2), whose smaller factor is
// floor(sqrt(x)).
inline std::vector<Known> squares_and_twins(double k_lo, double k_hi)
{
    std::vector<Known> cases;
    for (int half = static_cast<int>(2 * k_lo); half <= static_cast<int>(2 * k_hi); ++half) {
        const auto near = std::min(static_cast<std::int64_t>(std::exp2(half / 2.0)), isqrt(int64_max) - 2);
        for (const std::int64_t p : {prev_prime(near), next_prime(near)}) {
            if (p <= isqrt(int64_max))
                cases.push_back({p * p, p});
        }
        std::int64_t t = next_prime(near);
        while (!is_prime(t + 2))
            t = next_prime(t + 2);
        if (t + 2 <= int64_max / t)
            cases.push_back({t * (t + 2), t});
    }
    const std::int64_t top = prev_prime(isqrt(int64_max));
    if (k_hi >= 31.5)
        cases.push_back({top * top, top});
    return cases;
}

} // namespace kernel_support

namespace kernel_support {

// The kernels the differential tests compare with the plain loop: every
// entry of the list but the plain loop itself, the reference, that this CPU
// runs.  What is left out is said once, by primary_kernel_test
// (NOTE_KERNELS_NOT_TESTED).
inline std::vector<oddrank::kernel> kernels_under_test()
{
    std::vector<oddrank::kernel> list;
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (k.primary != oddrank::primary_plain && k.available())
            list.push_back(k);
    }
    return list;
}

// Every entry of the list this CPU runs, the plain loop included.
inline std::vector<oddrank::kernel> kernels_runnable()
{
    std::vector<oddrank::kernel> list;
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (k.available())
            list.push_back(k);
    }
    return list;
}

// Skips, saying why, when kernels_under_test() is not every kernel of the
// build: a build with none but the plain loop (portable, aarch64) compares
// nothing, and a kernel this CPU cannot run is tested elsewhere or not at
// all.
inline void skip_unless_every_kernel_is_tested()
{
    std::string not_run;
    bool any = false;
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (k.primary == oddrank::primary_plain)
            continue;
        any = true;
        if (!k.available())
            not_run += std::string(" ") + k.name;
    }
    if (!any)
        GTEST_SKIP() << "this build has no kernel but the plain loop: its differential tests compare nothing";
    if (!not_run.empty())
        GTEST_SKIP() << "this CPU cannot run" << not_run
                     << ": primary_test and the kernel tests did not run them here";
}

// Under emulation (a cross build's tests under qemu, where a vector
// kernel's candidate costs some 35 ns, against under 1 ns on hardware) the
// longest differential tests check every 7th of their cases: the same
// ranges and shapes, fewer of each.  7 is prime, so the sample does not
// alias with the generators' rounds of 2, 3, 4 or 12 cases; a run of
// consecutive values is narrowed instead (every 7th would share one residue
// mod 7).
#ifdef UNDER_EMULATION
constexpr std::size_t emulation_stride = 7;
#else
constexpr std::size_t emulation_stride = 1;
#endif

template <typename T> std::vector<T> emulation_sample(const std::vector<T> &all)
{
    std::vector<T> sample;
    for (std::size_t i = 0; i < all.size(); i += emulation_stride)
        sample.push_back(all[i]);
    return sample;
}

// Runs each test over kernels_under_test().
class Kernel : public testing::TestWithParam<oddrank::kernel> {
  protected:
    std::int64_t kernel(std::int64_t x) const { return GetParam().primary(x); }
    const oddrank::kernel_geometry &geometry() const { return *GetParam().geometry; }
    void expect_all(const std::vector<Known> &cases) const
    {
        ASSERT_FALSE(cases.empty());
        for (const Known &c : cases)
            ASSERT_EQ(kernel(c.x), c.smallest) << "x = " << c.x;
    }
};

inline std::string kernel_name(const testing::TestParamInfo<oddrank::kernel> &param)
{
    return param.param.name;
}

} // namespace kernel_support

namespace oddrank {
// Test names and failure messages name the kernel.
inline void PrintTo(const kernel &k, std::ostream *os)
{
    *os << k.name;
}
} // namespace oddrank

// The suites of a test file that use the fixture run over every kernel
// under test; a build or CPU with none instantiates nothing, which
// NOTE_KERNELS_NOT_TESTED reports.
#define INSTANTIATE_FOR_EVERY_KERNEL(suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(EveryKernel, suite, testing::ValuesIn(kernel_support::kernels_under_test()),    \
                             kernel_support::kernel_name);                                                   \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite)

// Once, in primary_kernel_test: a test skipped with the reason when some
// kernel of the build is not under test here.
#define NOTE_KERNELS_NOT_TESTED()                                                                            \
    TEST(KernelsUnderTest, EveryKernelOfTheBuildRunsHere)                                                    \
    {                                                                                                        \
        kernel_support::skip_unless_every_kernel_is_tested();                                                \
    }
