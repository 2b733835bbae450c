// The list of primary's implementations, fastest first, and the choice of
// one for the CPU the program runs on.  A new instruction set is a header
// beside this one and an entry in kernels(); the tests and the benchmark
// run every entry.
#pragma once

#include "block_plan.hpp"
#include "oddrank/cpu.hpp"
#include "primary.hpp"

#include <array>
#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) && !defined(ODDRANK_PORTABLE)
#define ODDRANK_X86_KERNELS 1
#include "kernel_avx2.hpp"
#include "kernel_avx512.hpp"
#endif

#if defined(__aarch64__) && !defined(ODDRANK_PORTABLE)
#define ODDRANK_ARM_KERNELS 1
#include "kernel_neon.hpp"
#endif

namespace oddrank {

struct kernel {
    const char *name;
    primary_function primary;        // for every x
    search_function search;          // odd x >= 3, odd candidates >= 3 up to a bound
    bool (*available)();             // whether this CPU runs it
    const char *cpu_flags;           // the features it needs, as /proc/cpuinfo names them
    const kernel_geometry *geometry; // its plan's parameters; none for the plain loop
};

// The last entry is the plain loop, the reference the others are tested
// against, and the one every CPU runs.
inline auto kernels()
{
    return std::array{
#ifdef ODDRANK_X86_KERNELS
#ifndef ODDRANK_NO_AVX512 // the benchmarks' build of oddrank without it
        kernel{"avx512", primary_avx512, search_avx512, avx512_available, "avx512f avx512dq",
               &avx512_geometry},
#endif
        kernel{"avx2", primary_avx2, search_avx2, avx2_available, "avx2 fma", &avx2_geometry},
#endif
#ifdef ODDRANK_ARM_KERNELS
        kernel{"neon", primary_neon, search_neon, always_available, "asimd", &neon_geometry},
#endif
        kernel{"plain", primary_plain, search_plain, always_available, "", nullptr},
    };
}

// The first kernel of the list this CPU runs; the plain loop wherever the
// rounding mode is not to nearest, which every kernel's bounds assume (under
// rounding toward zero most searches of a kernel go wrong).
inline kernel choose_kernel()
{
    const auto list = kernels();
    if (std::fegetround() != FE_TONEAREST)
        return list.back();
    for (const kernel &k : list) {
        if (k.available())
            return k;
    }
    return list.back();
}

} // namespace oddrank
