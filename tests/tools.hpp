// The tools every cross-tool black-box test runs, each with a valid problem
// and the start of one that needs more input.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

struct Tool {
    const char *name;
    const char *path;
    const char *input;   // a valid problem
    const char *answer;  // what it prints for it
    const char *partial; // the start of one, whole lines, that needs more input
};

inline void PrintTo(const Tool &t, std::ostream *os)
{
    *os << t.name;
}

inline const Tool tools[] = {
    {"rampsum", RAMPSUM_PATH, "3 3 5 1 2\n", "15\n", "3 3\n5\n"},
    {"oddrank", ODDRANK_PATH, "3 12 45 7\n", "45 6\n", "3\n12\n"},
};

inline std::string tool_name(const testing::TestParamInfo<Tool> &param)
{
    return param.param.name;
}

} // namespace testing_support
