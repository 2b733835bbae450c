// The primary oddrank chooses for this CPU, as the tests, the fuzzers and
// the kernel probe ask for it: choose_kernel's entry's primary.  Not in the
// program, which keeps the whole entry.
#pragma once

#include "oddrank/trial/kernels.hpp"

namespace oddrank {

inline primary_function choose_primary()
{
    return choose_kernel().primary;
}

} // namespace oddrank
