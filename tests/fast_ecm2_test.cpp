// ECM's arithmetic forms (oddrank/fast/ecm.hpp) against the exact one:
// the lazy product and the products by a fixed factor of montgomery.hpp
// against the exact product at the edges of their operands' range, and
// whole curves (stage 1's point, and the gcd that stage 1 and stage 2
// give) in each unreduced form against the exact form, on composites on
// both sides of each form's bound; and the whole count on both sides of
// each bound where the splitting changes (ECM from 2^40, its plans' 2^48
// and 2^60, the forms' 2^60 and 2^62) against trial division or
// the independent oracle; and stage 2's points, the giants in two chains,
// against a plain ladder to each, and the careful replay of a curve that
// gave n, its gcds a block at a time, against its plain form.  Every form
// computes the same residues modulo n, so the points and the gcds must
// agree exactly.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#define main oddrank_main
#include "oddrank/oddrank.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include "choose_primary.hpp"
#include "prime_oracle.hpp"

namespace {

using oddrank::fast::residues;

std::int32_t fast_count(std::uint64_t x)
{
    return oddrank::fast::odd_divisor_count(static_cast<std::int64_t>(x), oddrank::choose_primary());
}

std::uint64_t next_prime(std::uint64_t from)
{
    std::uint64_t p = from | 1U;
    while (!oddrank::is_prime_u64(p))
        p += 2;
    return p;
}

// a·b·R^-1 mod n, for any a and b, by the exact product on reduced operands.
std::uint64_t exact_product(std::uint64_t a, std::uint64_t b, const oddrank::montgomery &m)
{
    return oddrank::montgomery_mul(a % m.n, b % m.n, m);
}

TEST(FastEcmArithmetic, LazyAndFixedFactorProductsAtTheEdgesOfTheirRange)
{
    constexpr std::uint64_t bound = oddrank::montgomery_lazy_bound;
    std::mt19937_64 random(60);
    std::vector<std::uint64_t> moduli{3,         5,         67 * 71,          bound - 1,
                                      bound - 3, bound - 5, (bound / 2) | 1U, (std::uint64_t{1} << 44) + 1};
    for (int i = 0; i < 8; ++i)
        moduli.push_back((random() % bound) | 1U);
    for (const std::uint64_t n : moduli) {
        const oddrank::montgomery m = oddrank::make_montgomery(n);
        // The operands' range is [0, 4n): its ends, the residues' edges, and random ones.
        std::vector<std::uint64_t> operands{0, 1, n - 1, n, n + 1, 2 * n - 1, 2 * n, 3 * n, 4 * n - 1};
        for (int i = 0; i < 8; ++i)
            operands.push_back(random() % (4 * n));
        for (const std::uint64_t a : operands) {
            for (const std::uint64_t b : operands) {
                const std::uint64_t lazy = oddrank::montgomery_mul_lazy(a, b, m);
                ASSERT_TRUE(lazy > 0 && lazy < 2 * n) << "n = " << n << ", a = " << a << ", b = " << b;
                ASSERT_EQ(lazy % n, exact_product(a, b, m)) << "n = " << n << ", a = " << a << ", b = " << b;
                ASSERT_EQ(oddrank::from_montgomery(lazy, m), oddrank::from_montgomery(lazy % n, m));
                const std::uint64_t b_inv = b * m.inv;
                ASSERT_EQ(oddrank::montgomery_mul_lazy_by(a, b, b_inv, m), lazy) << "n = " << n;
                if (a < n && b < n) {
                    ASSERT_EQ(oddrank::montgomery_mul_by(a, b, b_inv, m), oddrank::montgomery_mul(a, b, m));
                }
            }
        }
    }
}

// Stage 1's point (x, z, each reduced modulo n) and the gcd of a whole
// curve in the form `form`, which must be those of the exact form.
template <residues form> void expect_curves_agree(std::uint64_t n, std::uint64_t sigma)
{
    const oddrank::montgomery m = oddrank::make_montgomery(n);
    for (const std::uint64_t curve : {std::uint64_t{0}, std::uint64_t{20}}) {
        const oddrank::fast::ecm_curve_plan plan = oddrank::fast::ecm_plan(curve, n);
        std::array<oddrank::fast::suyama_curve, 1> curves{};
        if (oddrank::fast::make_curves(sigma, curves, m) != 1)
            continue;
        const auto fast = oddrank::fast::stage1_ladder<1, form>(curves, *plan.multiplier, m);
        const auto exact = oddrank::fast::stage1_ladder<1, residues::exact>(curves, *plan.multiplier, m);
        EXPECT_EQ(fast[0].x % n, exact[0].x) << "n = " << n << ", sigma = " << sigma;
        EXPECT_EQ(fast[0].z % n, exact[0].z) << "n = " << n << ", sigma = " << sigma;
        EXPECT_EQ(
            (oddrank::fast::ecm_curves_in<1, form>(m, sigma, *plan.multiplier, plan.stage.steps)),
            (oddrank::fast::ecm_curves_in<1, residues::exact>(m, sigma, *plan.multiplier, plan.stage.steps)))
            << "n = " << n << ", sigma = " << sigma;
    }
}

// Composites just below and above each bound: products of a prime of
// 20 to 28 bits (which the curves often find, so that the gcds are not
// all 1) and another, the largest odd values below the bound, and the
// composites the count hands to ECM just above 2^44.
TEST(FastEcmArithmetic, UnreducedFormsGiveTheExactCurves)
{
    std::mt19937_64 random(62);
    const struct {
        std::uint64_t bound;
        bool lazy; // the lazy form below the bound; sums unreduced otherwise
    } bounds[] = {{oddrank::montgomery_lazy_bound, true}, {oddrank::fast::sums_unreduced_bound, false}};
    int found = 0;
    for (const auto &b : bounds) {
        std::vector<std::uint64_t> below{b.bound - 1, b.bound - 3};
        std::vector<std::uint64_t> above{b.bound + 1, b.bound + 3};
        for (int i = 0; i < 12; ++i) {
            const std::uint64_t p = next_prime((std::uint64_t{1} << (20 + i % 9)) + random() % 65536);
            below.push_back(
                p * next_prime((b.bound - b.bound / 256 * static_cast<std::uint64_t>(1 + i % 4)) / p));
            above.push_back(
                p * next_prime((b.bound + b.bound / 256 * static_cast<std::uint64_t>(1 + i % 4)) / p));
        }
        if (b.lazy) {
            for (int i = 0; i < 4; ++i)
                below.push_back(next_prime(4099 + random() % 4096) *
                                next_prime(((std::uint64_t{1} << 44) + random() % 4096) / 4099));
        }
        for (const std::uint64_t n : below) {
            ASSERT_LT(n, b.bound);
            for (std::uint64_t sigma = 6; sigma < 9; ++sigma) {
                const oddrank::montgomery m = oddrank::make_montgomery(n);
                found += oddrank::fast::ecm_curves<1>(m, sigma, *oddrank::fast::ecm_plan(20, n).multiplier,
                                                      oddrank::fast::ecm_plan(20, n).stage.steps) != 1;
                if (b.lazy)
                    expect_curves_agree<residues::lazy>(n, sigma);
                else
                    expect_curves_agree<residues::sums_unreduced>(n, sigma);
            }
        }
        // Above the bound only the exact form may run: ecm_curves must give its gcd.
        for (const std::uint64_t n : above) {
            ASSERT_GT(n, b.bound);
            const oddrank::montgomery m = oddrank::make_montgomery(n);
            const oddrank::fast::ecm_curve_plan plan = oddrank::fast::ecm_plan(20, n);
            const std::uint64_t g = oddrank::fast::ecm_curves<1>(m, 6, *plan.multiplier, plan.stage.steps);
            EXPECT_TRUE(g == 1 || n % g == 0) << "n = " << n;
            if (n < oddrank::fast::sums_unreduced_bound)
                expect_curves_agree<residues::sums_unreduced>(n, 6);
        }
    }
    EXPECT_GT(found, 10); // the curves found factors, so the gcds compared were not all 1
}

// x(kQ) as a plain residue, by a ladder over k alone and an inversion.
std::uint64_t plain_x(oddrank::fast::curve_point q, std::uint64_t k, std::uint64_t a24,
                      const oddrank::montgomery &m)
{
    const oddrank::fast::curve_point p = oddrank::fast::curve_multiply<residues::exact>(q, k, a24, m);
    const std::uint64_t inverse = oddrank::fast::inverse_mod(oddrank::from_montgomery(p.z, m), m.n);
    return static_cast<std::uint64_t>(static_cast<oddrank::u128>(oddrank::from_montgomery(p.x, m)) * inverse %
                                      m.n);
}

// Stage 2's points in each form (the babies jQ, the giants iDQ in their two
// chains) against the plain ladder's, for every number of giant steps
// from 1 to 8 and those the plans use, with Q stage 1's point of a curve.
template <residues form> void expect_stage2_points(std::uint64_t n)
{
    const oddrank::montgomery m = oddrank::make_montgomery(n);
    std::array<oddrank::fast::suyama_curve, 1> curve{};
    ASSERT_EQ(oddrank::fast::make_curves(9, curve, m), 1U) << "n = " << n;
    const auto q = oddrank::fast::stage1_ladder<1, form>(curve, oddrank::fast::stage1_multiplier(40), m);
    const oddrank::fast::curve_point reduced{q[0].x % n, q[0].z % n};
    const auto slot = oddrank::fast::baby_slots();
    const std::uint64_t step_counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 16, 56, 72};
    for (const std::uint64_t steps : step_counts) {
        std::array<oddrank::fast::stage2_points, 1> points{};
        ASSERT_EQ((oddrank::fast::make_stage2_points<1, form>(q, curve, steps, points, m)), 1U)
            << "n = " << n;
        for (std::uint64_t j = 1; j < oddrank::fast::stage2_d / 2; ++j) {
            if (slot[j] != oddrank::fast::no_slot) {
                EXPECT_EQ(oddrank::from_montgomery(points[0].x[slot[j]] % n, m),
                          plain_x(reduced, j, curve[0].a24, m))
                    << "n = " << n << ", baby " << j;
            }
        }
        for (std::uint64_t i = 1; i <= steps; ++i) {
            EXPECT_EQ(oddrank::from_montgomery(points[0].x[oddrank::fast::stage2_babies + i - 1] % n, m),
                      plain_x(reduced, i * oddrank::fast::stage2_d, curve[0].a24, m))
                << "n = " << n << ", steps " << steps << ", giant " << i;
        }
    }
}

TEST(FastEcmArithmetic, Stage2PointsInEachFormAreThePlainLadders)
{
    const std::uint64_t p = next_prime(std::uint64_t{1} << 29);
    expect_stage2_points<residues::lazy>(p * next_prime(std::uint64_t{1} << 20));
    expect_stage2_points<residues::lazy>(p * next_prime((oddrank::montgomery_lazy_bound - 1) / p - 200));
    expect_stage2_points<residues::sums_unreduced>(p * next_prime(oddrank::montgomery_lazy_bound / p));
    expect_stage2_points<residues::sums_unreduced>(
        p * next_prime((oddrank::fast::sums_unreduced_bound - 1) / p - 200));
    expect_stage2_points<residues::exact>(p * next_prime(oddrank::fast::sums_unreduced_bound / p));
    expect_stage2_points<residues::exact>(p * next_prime((std::uint64_t{1} << 63) / p - 300));
}

// ecm_curve_careful's plain form: a gcd after every prime of stage 1 and
// every pair of stage 2, the first that is not 1.
std::uint64_t careful_plain(const oddrank::montgomery &m, std::uint64_t sigma, oddrank::fast::ecm_stage stage)
{
    std::array<oddrank::fast::suyama_curve, 1> curve{};
    if (const std::uint64_t g = oddrank::fast::make_curves(sigma, curve, m); g != 1)
        return g;
    std::array<oddrank::fast::curve_point, 1> q{oddrank::fast::curve_point{curve[0].x, m.one}};
    for (std::uint64_t p = 2; p <= stage.bound; ++p) {
        if (!oddrank::is_small_prime(p))
            continue;
        for (std::uint64_t power = p; power <= stage.bound; power *= p) {
            q[0] = oddrank::fast::curve_multiply<residues::exact>(q[0], p, curve[0].a24, m);
            if (const std::uint64_t g = oddrank::gcd(oddrank::from_montgomery(q[0].z, m), m.n); g != 1)
                return g;
        }
    }
    std::array<oddrank::fast::stage2_points, 1> points{};
    if (const std::uint64_t g =
            oddrank::fast::make_stage2_points<1, residues::exact>(q, curve, stage.steps, points, m);
        g != 1)
        return g;
    static constexpr oddrank::fast::stage2_pair_list pairs = oddrank::fast::stage2_pairs();
    for (std::size_t k = 0; k < pairs.taken[stage.steps]; ++k) {
        const std::uint64_t term = oddrank::fast::stage2_product<residues::exact>(points[0], k, k + 1, m);
        if (const std::uint64_t g = oddrank::gcd(oddrank::from_montgomery(term, m), m.n); g != 1)
            return g;
    }
    return 1;
}

// The careful replay of a curve that gave n, its gcds a block at a time,
// against its plain form on products of two primes of 16 to 26 bits, which
// the curves often find both of at once: for two primes the first step
// whose gcd is not 1 is the same however the steps are grouped, so the two
// must agree exactly (a proper divisor, or n when one step took both).
TEST(FastEcmArithmetic, CarefulReplayInBlocksIsThePlainOne)
{
    std::mt19937_64 random(8);
    int replayed = 0;
    int split = 0;
    for (int i = 0; i < 60; ++i) {
        const std::uint64_t p = next_prime((std::uint64_t{1} << (16 + i % 11)) + random() % 65536);
        const std::uint64_t q = next_prime(p + 2 + random() % (std::uint64_t{1} << 20));
        const std::uint64_t n = p * q;
        const oddrank::montgomery m = oddrank::make_montgomery(n);
        for (const std::uint64_t curve : {std::uint64_t{0}, std::uint64_t{20}}) {
            const oddrank::fast::ecm_curve_plan plan = oddrank::fast::ecm_plan(curve, n);
            for (std::uint64_t sigma = 6; sigma < 10; ++sigma) {
                if (oddrank::fast::ecm_curves<1>(m, sigma, *plan.multiplier, plan.stage.steps) != n)
                    continue;
                ++replayed;
                const std::uint64_t d =
                    oddrank::fast::ecm_curve_careful(m, sigma, plan.stage.bound, plan.stage.steps);
                EXPECT_EQ(d, careful_plain(m, sigma, plan.stage)) << "n = " << n << ", sigma = " << sigma;
                split += d == p || d == q;
            }
        }
    }
    EXPECT_GT(replayed, 20);
    EXPECT_GT(split, 10);
}

std::uint64_t odd_part_count_by(std::uint64_t x, bool trial)
{
    const auto v = static_cast<std::int64_t>(x);
    return static_cast<std::uint64_t>(trial ? oddrank::trial::odd_divisor_count(v, oddrank::choose_primary())
                                            : prime_oracle::odd_divisor_count(v));
}

// The whole count just below and above each bound where the splitting
// changes, on composites whose factors all lie above the table's primes
// (4096): two primes, the smaller of 13 bits to half the size, three
// primes, and a prime squared times another; against trial division up to
// 2^44, the oracle above.  Each divisor proper_divisor gives is proper.
TEST(FastEcmArithmetic, CountsOnBothSidesOfEachBound)
{
    std::mt19937_64 random(40);
    for (const std::uint64_t bound :
         {oddrank::fast::ecm_bound, oddrank::fast::ecm_least_curves_below, oddrank::montgomery_lazy_bound,
          oddrank::fast::ecm_small_curves_below, oddrank::fast::sums_unreduced_bound}) {
        const int bits = 63 - __builtin_clzll(bound);
        const bool trial = bits <= 44;
        for (const bool above : {false, true}) {
            const std::uint64_t target = above ? bound + bound / 512 : bound - bound / 512;
            std::vector<std::uint64_t> values;
            for (const int smaller_bits : {13, 17, bits / 3, bits / 2}) {
                const std::uint64_t p = next_prime((std::uint64_t{1} << smaller_bits) + random() % 4096);
                values.push_back(p * next_prime(target / p + random() % 512));
            }
            const std::uint64_t a = next_prime(4099 + random() % 4096);
            const std::uint64_t b = next_prime((std::uint64_t{1} << (bits / 3)) + random() % 4096);
            values.push_back(a * b * next_prime(target / (a * b)));
            values.push_back(a * a * next_prime(target / (a * a)));
            for (const std::uint64_t n : values) {
                ASSERT_EQ(n > bound, above) << "n = " << n;
                EXPECT_EQ(static_cast<std::uint64_t>(fast_count(n)), odd_part_count_by(n, trial))
                    << "n = " << n;
                const std::uint64_t d =
                    oddrank::fast::proper_divisor(oddrank::make_montgomery(n), oddrank::choose_primary());
                EXPECT_TRUE(d > 1 && d < n && n % d == 0) << "n = " << n << ", d = " << d;
            }
        }
    }
}

} // namespace
