// Writes benchmark inputs to standard output, from a fixed seed.
//   make_input rampsum COUNT        K = 3, COUNT values uniform in +-10^18
//   make_input rampsum COUNT MAX    K = 3, COUNT values uniform in 0..MAX
//   make_input oddrank COUNT MAX    COUNT values uniform in 1..MAX
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

int main(int argc, char **argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "oddrank") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: make_input rampsum COUNT [MAX] | make_input oddrank COUNT MAX\n");
        return 2;
    }
    const long long count = std::atoll(argv[2]);
    const bool rampsum = std::strcmp(argv[1], "rampsum") == 0;
    const bool wide = rampsum && argc < 4;
    const std::int64_t lo = wide ? -1000000000000000000 : rampsum ? 0 : 1;
    const std::int64_t hi = wide ? 1000000000000000000 : std::atoll(argv[3]);
    std::mt19937_64 random(20261220);
    std::uniform_int_distribution<std::int64_t> value(lo, hi);
    std::printf(rampsum ? "3 %lld\n" : "%lld\n", count);
    for (long long i = 0; i < count; ++i)
        std::printf("%lld\n", static_cast<long long>(value(random)));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
