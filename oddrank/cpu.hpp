// Whether the CPU oddrank runs on has what a CPU-specific path needs: one
// check a set of features, for the kernels' list (trial/kernels.hpp) and
// anything else chosen at run time.  libgcc reads CPUID (and the OS's
// XSAVE support, which the AVX state needs) once at start-up; these only
// test the cached bits.
#pragma once

namespace oddrank {

inline bool always_available()
{
    return true;
}

#if defined(__x86_64__)
inline bool avx2_available()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

inline bool avx512_available()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

} // namespace oddrank
