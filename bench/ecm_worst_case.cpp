// The search for values that a fixed sequence of ECM's curves
// (oddrank/fast/ecm.hpp, from sigma = 6, as 1.5.0 ran it on every value)
// splits late, and what such values cost now that each value's curves
// start where the run's key and the value say (ecm_first_sigma).
//
// ecm_worst_case FROM COUNT [MIN]: for each prime p in [FROM, FROM +
// COUNT), the first of the fixed curves an n >= 2^60 runs (ecm_plan) that
// finds p alone, that is whose group order modulo p is smooth to its
// bounds.  A product of two primes that only late curves find is split
// only by the earlier of them: the slowest semiprimes of that size the
// curves allow.  When one curve is the first for both, it gives n itself,
// and only its replay with a gcd a prime (ecm_curve_careful) splits n
// there.  Prints each prime whose first curve is at least MIN (default
// 12), as "curve prime", and at the end how many primes each first curve
// took.
// The slowest value such a search found (7.3 M primes, eight runs of
// 2*10^7 from 2^31 + k 2^28, some 90 s each on an AMD EPYC Zen 3): among
// the 670 primes past 64 curves, 2421212867 * 2432012441, 1.1 ms in 1.5.0.
// e.g. in eight parts over the 32-bit primes: for k in 0..7,
//   taskset -c $((k + 2)) ecm_worst_case $((2147483648 + k * 268435456)) 268435456 &
//
// ecm_worst_case keys KEYS N...: the time of the whole split
// (proper_divisor) of each odd composite N under KEYS keys drawn at random,
// as KEYS runs would meet it, and of KEYS random products of two 31-32-bit
// primes under one key each, the average value of that size: mean, median,
// 99th percentile and largest, in µs.
#include "oddrank/fast/ecm.hpp"
#include "oddrank/fast/montgomery.hpp"
#include "oddrank/fast/prime_test.hpp"
#include "oddrank/fast/rho.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::uint64_t most_curves = 64;

std::uint64_t first_curve(std::uint64_t p)
{
    const oddrank::montgomery m = oddrank::make_montgomery(p);
    for (std::uint64_t curve = 1; curve <= most_curves; ++curve) {
        // The plan of an n >= 2^60, as a product of two such primes is.
        const oddrank::fast::ecm_curve_plan plan = oddrank::fast::ecm_plan(curve - 1, std::uint64_t{1} << 62);
        if (oddrank::fast::ecm_curves<1>(m, 5 + curve, *plan.multiplier, plan.stage.steps) == p)
            return curve;
    }
    return most_curves + 1;
}

// Never called on these values; proper_divisor's last resort.
std::int64_t smallest_odd_factor(std::int64_t n)
{
    std::int64_t d = 3;
    while (d * d <= n && n % d != 0)
        d += 2;
    return d * d <= n ? d : n;
}

double split_us(std::uint64_t n, std::uint64_t key)
{
    const oddrank::montgomery m = oddrank::make_montgomery(n);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t d = oddrank::fast::proper_divisor(m, smallest_odd_factor, key);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    if (d <= 1 || d >= n || n % d != 0) {
        std::fprintf(stderr, "ecm_worst_case: %llu split as %llu\n", static_cast<unsigned long long>(n),
                     static_cast<unsigned long long>(d));
        std::exit(1);
    }
    return took.count();
}

void print_spread(const char *label, std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (const double t : us)
        sum += t;
    std::printf("%-24s mean %8.1f  median %8.1f  p99 %8.1f  max %8.1f  (%zu splits)\n", label,
                sum / static_cast<double>(us.size()), us[us.size() / 2], us[us.size() * 99 / 100], us.back(),
                us.size());
}

std::uint64_t random_prime(std::mt19937_64 &random)
{
    for (;;) {
        const std::uint64_t p = ((std::uint64_t{1} << 31) + (random() >> 33)) | 1U;
        if (oddrank::is_prime_u64(p))
            return p;
    }
}

int keys(std::uint64_t count, int argc, char **argv)
{
    std::mt19937_64 random(20270104);
    for (int i = 0; i < argc; ++i) {
        const std::uint64_t n = std::strtoull(argv[i], nullptr, 10);
        std::vector<double> us;
        for (std::uint64_t k = 0; k < count; ++k)
            us.push_back(split_us(n, random()));
        print_spread(argv[i], us);
    }
    std::vector<double> us;
    for (std::uint64_t k = 0; k < count; ++k)
        us.push_back(split_us(random_prime(random) * random_prime(random), random()));
    print_spread("random semiprimes", us);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "keys") == 0)
        return keys(std::strtoull(argv[2], nullptr, 10), argc - 3, argv + 3);
    if (argc < 3) {
        std::fputs("usage: ecm_worst_case FROM COUNT [MIN] | ecm_worst_case keys KEYS N...\n", stderr);
        return 2;
    }
    const std::uint64_t from = std::strtoull(argv[1], nullptr, 10) | 1U;
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t least = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 12;
    std::array<std::uint64_t, most_curves + 2> taken{};
    for (std::uint64_t p = from; p < from + count; p += 2) {
        if (!oddrank::is_prime_u64(p))
            continue;
        const std::uint64_t curve = first_curve(p);
        ++taken[curve];
        if (curve >= least)
            std::printf("%llu %llu\n", static_cast<unsigned long long>(curve),
                        static_cast<unsigned long long>(p));
    }
    for (std::uint64_t curve = 1; curve <= most_curves + 1; ++curve) {
        if (taken[curve] != 0)
            std::printf("# first curve %llu: %llu primes\n", static_cast<unsigned long long>(curve),
                        static_cast<unsigned long long>(taken[curve]));
    }
    return 0;
}
