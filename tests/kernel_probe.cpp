// Runs one kernel of the list by name, whether or not the CPU has its
// instructions: the dispatch tests use it to show that an emulated CPU
// without them stops such a run (SIGILL), so that a run of oddrank that
// completes there cannot have used them.
//   kernel_probe NAME   prints the kernel's smallest factor of 1000003 * 1000033
//   kernel_probe NAME X prints its smallest factor of X where this CPU runs
//                       it, else "unavailable" with status 3
//   kernel_probe        prints the name of the kernel oddrank would choose here
#include "choose_primary.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    // The expected SIGILL should leave no core file behind.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (argc == 1) {
        const oddrank::primary_function chosen = oddrank::choose_primary();
        for (const oddrank::kernel &k : oddrank::kernels()) {
            if (k.primary == chosen) {
                std::printf("%s\n", k.name);
                return 0;
            }
        }
        std::fprintf(stderr, "kernel_probe: choose_primary returned no kernel of the list\n");
        return 1;
    }
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (argc == 2 && std::strcmp(argv[1], k.name) == 0) {
            std::printf("%lld\n", static_cast<long long>(k.primary(std::int64_t{1000003} * 1000033)));
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], k.name) == 0) {
            if (!k.available()) {
                std::printf("unavailable\n");
                return 3;
            }
            std::printf("%lld\n", static_cast<long long>(k.primary(std::strtoll(argv[2], nullptr, 10))));
            return 0;
        }
    }
    std::fprintf(stderr, "kernel_probe: no kernel named '%s'\n", argc >= 2 ? argv[1] : "");
    return 2;
}
