// Nanoseconds a value of every primality variant of prime_lanes.hpp that
// this CPU runs, side by side with the plain loop over is_prime_u64, and
// each one's ratio to it, on odd values near 2^63 and near 2^50: random
// ones, those free of the primes below 64 (what is left of a value once
// small factors are divided out), and primes.  Each figure is the best of
// 7 runs in this one process, the variants taking turns run by run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "experimental/prime_lanes/variants.hpp"

namespace {

enum class shape { odd, free, primes };

std::vector<std::uint64_t> values(int bits, shape kind, std::size_t count)
{
    std::mt19937_64 random(20270102);
    const std::uint64_t lo = std::uint64_t{1} << (bits - 1);
    std::uniform_int_distribution<std::uint64_t> pick(lo, lo + (lo - 1));
    std::vector<std::uint64_t> out;
    while (out.size() < count) {
        const std::uint64_t v = pick(random) | 1U;
        if ((kind == shape::free && oddrank::screen_small_primes(v) != 2) ||
            (kind == shape::primes && !oddrank::is_prime_u64(v)))
            continue;
        out.push_back(v);
    }
    return out;
}

} // namespace

int main()
{
    constexpr std::size_t count = 4096;
    constexpr int runs = 7;
    const auto variants = oddrank::prime_lane_variants();
    std::printf("%-34s", "ns a value");
    for (const auto &v : variants) {
        if (v.available())
            std::printf(" %9s", v.name);
    }
    std::printf("   (ratio to plain)\n");
    for (const int bits : {63, 50}) {
        for (const shape kind : {shape::odd, shape::free, shape::primes}) {
            const std::vector<std::uint64_t> n = values(bits, kind, count);
            std::vector<char> expected(count);
            for (std::size_t i = 0; i < count; ++i)
                expected[i] = oddrank::is_prime_u64(n[i]) ? 1 : 0;
            std::vector<double> best(variants.size(), 1e300);
            bool prime[count];
            for (int run = 0; run < runs; ++run) {
                for (std::size_t k = 0; k < variants.size(); ++k) {
                    if (!variants[k].available())
                        continue;
                    const auto start = std::chrono::steady_clock::now();
                    variants[k].are_primes(n.data(), count, prime);
                    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                    best[k] = std::min(best[k], took.count());
                    for (std::size_t i = 0; i < count; ++i) {
                        if (prime[i] != (expected[i] != 0)) {
                            std::fprintf(stderr, "prime_lanes_bench: %s is wrong on %llu\n", variants[k].name,
                                         static_cast<unsigned long long>(n[i]));
                            return 1;
                        }
                    }
                }
            }
            const char *what = kind == shape::odd    ? "random odd"
                               : kind == shape::free ? "free of p < 64"
                                                     : "primes";
            char label[64];
            std::snprintf(label, sizeof label, "%s near 2^%d", what, bits);
            std::printf("%-34s", label);
            for (std::size_t k = 0; k < variants.size(); ++k) {
                if (variants[k].available())
                    std::printf(" %9.1f", best[k] / count * 1e9);
            }
            std::printf("  ");
            for (std::size_t k = 0; k < variants.size(); ++k) {
                if (variants[k].available())
                    std::printf(" %5.2fx", best.back() / best[k]);
            }
            std::printf("\n");
        }
    }
    return 0;
}
