// oddrank's answer by FLINT's n_factor, a peer for bench/factoring.sh:
// reads "n v1 ... vn" as oddrank does (every value a whole 64-bit
// integer, no diagnostics: the benchmark's inputs are well formed),
// factorises each value above 1 with n_factor, proved, and prints
// "value count" for the value with the most odd divisors, the smaller on
// ties, 1 1 taking part.  Built only where FLINT is installed.
#include <flint/ulong_extras.h>

#include <cstdint>
#include <cstdio>

int main()
{
    long long count = 0;
    if (std::scanf("%lld", &count) != 1)
        return 1;
    long long best = 1;
    std::uint64_t best_count = 1;
    for (long long i = 0; i < count; ++i) {
        long long v = 0;
        if (std::scanf("%lld", &v) != 1)
            return 1;
        if (v <= 1)
            continue;
        n_factor_t f;
        n_factor_init(&f);
        n_factor(&f, static_cast<ulong>(v), 1);
        std::uint64_t divisors = 1;
        for (int j = 0; j < f.num; ++j) {
            if (f.p[j] != 2)
                divisors *= static_cast<std::uint64_t>(f.exp[j]) + 1;
        }
        if (divisors > best_count || (divisors == best_count && v < best)) {
            best = v;
            best_count = divisors;
        }
    }
    std::printf("%lld %llu\n", best, static_cast<unsigned long long>(best_count));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
