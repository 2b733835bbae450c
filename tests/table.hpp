// A table case of a black-box test: standard input, and the standard output,
// standard error and exit status expected of the program.
#pragma once

#include "run_program.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testing_support {

struct Case {
    const char *name;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

inline void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

inline std::string case_name(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

inline Outcome run_on_input(const std::string &path, const std::string &input)
{
    Invocation run;
    run.input = input;
    return run_program(path, run);
}

inline void expect_case(const std::string &path, const Case &c)
{
    const Outcome got = run_on_input(path, c.input);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
}

} // namespace testing_support
