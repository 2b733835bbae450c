// The fast method's splits from 2^40 timed alone: reads oddrank's input
// (a count and the values) from standard input, collects the composites
// that the count hands to proper_divisor from 2^40 (after the table's
// primes, the prime test and the squares and cubes; below 2^40 those that
// small_split.hpp's rho leaves), and prints, for each plan given, the
// time of splitting all of them with ECM's curves in ecm_divisor's order,
// the fastest of 3 passes, and that time by n's bit size.  Without a plan
// the program's own (ecm_plan) is timed, then a curve's parts on the same
// composites: the set-up, stage 1, stage 2's points and its product.
// A plan: CHEAP_B1,CHEAP_STEPS,CHEAP_CURVES,BELOW_BITS,B1,STEPS[,MID_B1,
// MID_STEPS,MID_CURVES]: n below 2^BELOW_BITS takes CHEAP_CURVES curves of
// B1 = CHEAP_B1 and CHEAP_STEPS giant steps of stage 2 (B2 about 210 times
// them) first, then MID_CURVES of MID_B1 and MID_STEPS; every other curve
// B1 and STEPS (B1 at most 350, steps at most 72).
// Usage: ecm_split_bench [PLAN...] < input, e.g.
//   build/bench/bench/make_input oddrank 100000 9223372036854775807 > r63
//   taskset -c 13 build/bench/bench/ecm_split_bench 60,16,6,60,250,56 < r63
#include "oddrank/fast/ecm.hpp"
#include "oddrank/fast/montgomery.hpp"
#include "oddrank/fast/prime_test.hpp"
#include "oddrank/fast/rho.hpp"
#include "oddrank/fast/small_split.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using oddrank::fast::ecm_stage;
using oddrank::fast::stage1_scalar;

std::int64_t smallest_factor(std::int64_t n)
{
    for (std::int64_t p = 3;; p += 2) {
        if (n % p == 0)
            return p;
    }
}

// As add_prime_factors (oddrank/fast/count.hpp) takes n apart.
void collect(std::uint64_t n, std::vector<std::uint64_t> &out)
{
    if (n < std::uint64_t{4096} * 4096)
        return;
    const oddrank::montgomery m = oddrank::make_montgomery(n);
    if (oddrank::is_prime_without_small_factors(m))
        return;
    const auto s = static_cast<std::uint64_t>(integer::isqrt(static_cast<std::int64_t>(n)));
    if (s * s == n) {
        collect(s, out);
        return;
    }
    auto c = static_cast<std::uint64_t>(std::cbrt(static_cast<double>(n)));
    while (c * c * c > n)
        --c;
    while ((c + 1) * (c + 1) * (c + 1) <= n)
        ++c;
    if (c * c * c == n) {
        collect(c, out);
        return;
    }
    std::uint64_t d = n < oddrank::fast::small_split_bound ? oddrank::fast::small_divisor(m) : 0;
    if (d == 0) {
        if (n >= oddrank::fast::ecm_bound)
            out.push_back(n);
        d = oddrank::fast::proper_divisor(m, smallest_factor);
    }
    collect(d, out);
    collect(n / d, out);
}

struct plan {
    ecm_stage cheap;
    std::uint64_t cheap_curves;
    std::uint64_t cheap_below;
    ecm_stage rest;
    ecm_stage mid;
    std::uint64_t mid_curves;
    stage1_scalar cheap_multiplier;
    stage1_scalar rest_multiplier;
    stage1_scalar mid_multiplier;
};

// ecm_divisor's loop with the plan's bounds.
std::uint64_t split(const oddrank::montgomery &m, const plan &p)
{
    const std::uint64_t cheap = m.n < p.cheap_below ? p.cheap_curves : 0;
    const std::uint64_t mid = m.n < p.cheap_below ? cheap + p.mid_curves : 0;
    for (std::uint64_t curve = 0; curve < 300; ++curve) {
        const bool is_cheap = curve < cheap;
        const bool is_mid = !is_cheap && curve < mid;
        const ecm_stage stage = is_cheap ? p.cheap : is_mid ? p.mid : p.rest;
        const stage1_scalar &k = is_cheap ? p.cheap_multiplier
                                 : is_mid ? p.mid_multiplier
                                          : p.rest_multiplier;
        const std::uint64_t g = oddrank::fast::ecm_curves<1>(m, 6 + curve, k, stage.steps);
        if (g == 1)
            continue;
        if (g != m.n)
            return g;
        if (const std::uint64_t d = oddrank::fast::ecm_curve_careful(m, 6 + curve, stage.bound, stage.steps);
            d != 1 && d != m.n)
            return d;
    }
    return 0;
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr std::array<int, 10> edges{40, 44, 48, 52, 56, 58, 60, 61, 62, 63};

template <typename Split>
void time_all(const char *name, const std::vector<std::uint64_t> &composites, Split split_one)
{
    double best = 1e300;
    std::array<double, edges.size()> by_size{};
    for (int pass = 0; pass < 3; ++pass) {
        std::array<double, edges.size()> sizes{};
        std::uint64_t check = 0;
        const double start = seconds();
        for (const std::uint64_t n : composites) {
            const double before = seconds();
            check += split_one(oddrank::make_montgomery(n));
            const int bits = 64 - __builtin_clzll(n);
            std::size_t k = 0;
            while (k + 2 < edges.size() && bits > edges[k + 1])
                ++k;
            sizes[k] += seconds() - before;
        }
        const double total = seconds() - start;
        if (check == 0)
            std::puts("no split");
        if (total < best) {
            best = total;
            by_size = sizes;
        }
    }
    std::printf("%-26s %8.2f ms, %.3f us a split |", name, best * 1e3,
                best * 1e6 / static_cast<double>(composites.size()));
    for (std::size_t k = 0; k + 1 < edges.size(); ++k)
        std::printf(" %d-%d: %.1f", edges[k] + 1, edges[k + 1], by_size[k] * 1e3);
    std::printf(" (ms by bits)\n");
}

// A curve's parts in the form ecm_curves_in takes for n.
template <oddrank::fast::residues form>
void time_parts(const oddrank::montgomery &m, std::uint64_t sigma, ecm_stage stage, const stage1_scalar &k,
                std::array<double, 4> &parts)
{
    double t0 = seconds();
    std::array<oddrank::fast::suyama_curve, 1> curve{};
    if (oddrank::fast::make_curves(sigma, curve, m) != 1)
        return;
    const double t1 = seconds();
    const auto q = oddrank::fast::stage1_ladder<1, form>(curve, k, m);
    const double t2 = seconds();
    std::array<oddrank::fast::stage2_points, 1> points{};
    if (oddrank::fast::make_stage2_points<1, form>(q, curve, stage.steps, points, m) != 1)
        return;
    const double t3 = seconds();
    static constexpr oddrank::fast::stage2_pair_list pairs = oddrank::fast::stage2_pairs();
    volatile std::uint64_t product =
        oddrank::fast::stage2_product<form>(points[0], 0, pairs.taken[stage.steps], m);
    (void)product;
    const double t4 = seconds();
    parts[0] += t1 - t0;
    parts[1] += t2 - t1;
    parts[2] += t3 - t2;
    parts[3] += t4 - t3;
}

void time_curve_parts(const std::vector<std::uint64_t> &composites)
{
    for (const ecm_stage stage :
         {oddrank::fast::ecm_least_stage, oddrank::fast::ecm_small_stage, oddrank::fast::ecm_large_stage}) {
        const stage1_scalar k = oddrank::fast::stage1_multiplier(stage.bound);
        std::array<double, 4> parts{};
        std::uint64_t sigma = 6;
        for (const std::uint64_t n : composites) {
            const oddrank::montgomery m = oddrank::make_montgomery(n);
            sigma = sigma == 40 ? 6 : sigma + 1;
            if (n < oddrank::montgomery_lazy_bound)
                time_parts<oddrank::fast::residues::lazy>(m, sigma, stage, k, parts);
            else if (n < oddrank::fast::sums_unreduced_bound)
                time_parts<oddrank::fast::residues::sums_unreduced>(m, sigma, stage, k, parts);
            else
                time_parts<oddrank::fast::residues::exact>(m, sigma, stage, k, parts);
        }
        const double count = static_cast<double>(composites.size()) / 1e6;
        std::printf(
            "a curve of B1 = %llu, %llu giant steps: set-up %.3f, stage 1 %.3f, stage 2's points %.3f, "
            "its product %.3f us\n",
            static_cast<unsigned long long>(stage.bound), static_cast<unsigned long long>(stage.steps),
            parts[0] / count, parts[1] / count, parts[2] / count, parts[3] / count);
    }
}

} // namespace

int main(int argc, char **argv)
{
    long long count = 0;
    if (std::scanf("%lld", &count) != 1)
        return 1;
    std::vector<std::uint64_t> composites;
    for (long long i = 0; i < count; ++i) {
        long long value = 0;
        if (std::scanf("%lld", &value) != 1)
            return 1;
        if (value <= 0)
            continue;
        auto n = static_cast<std::uint64_t>(value);
        n >>= __builtin_ctzll(n);
        for (std::uint64_t p = 3; p < 4096 && p * p <= n; p += 2) {
            while (n % p == 0)
                n /= p;
        }
        collect(n, composites);
    }
    std::printf("%zu composites from 2^40\n", composites.size());
    if (composites.empty())
        return 0;
    if (argc < 2) {
        time_all("ecm_divisor", composites, [](const oddrank::montgomery &m) {
            return oddrank::fast::ecm_divisor(m, 300, oddrank::fast::ecm_first_sigma(m.n, 0));
        });
        time_curve_parts(composites);
        return 0;
    }
    for (int a = 1; a < argc; ++a) {
        unsigned long long v[9] = {0, 0, 0, 0, 0, 0, 2, 1, 0};
        const int read = std::sscanf(argv[a], "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu", &v[0], &v[1],
                                     &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        if ((read != 6 && read != 9) || v[0] > 350 || v[4] > 350 || v[6] > 350 || v[1] < 1 || v[1] > 72 ||
            v[5] < 1 || v[5] > 72 || v[7] < 1 || v[7] > 72 || v[3] > 63) {
            std::fprintf(stderr, "ecm_split_bench: bad plan '%s'\n", argv[a]);
            return 2;
        }
        const plan p{{v[0], v[1]},
                     v[2],
                     std::uint64_t{1} << v[3],
                     {v[4], v[5]},
                     {v[6], v[7]},
                     v[8],
                     oddrank::fast::stage1_multiplier(v[0]),
                     oddrank::fast::stage1_multiplier(v[4]),
                     oddrank::fast::stage1_multiplier(v[6])};
        time_all(argv[a], composites, [&p](const oddrank::montgomery &m) { return split(m, p); });
    }
    return 0;
}
