// A table case of a black-box test: standard input, and the standard output,
// standard error and exit status expected of the program.
#pragma once

#include "run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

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

// The whitespace-separated tokens of an input.
inline std::vector<std::string> tokens(const std::string &input)
{
    std::vector<std::string> all;
    const char *space = " \t\n\v\f\r";
    for (std::size_t at = input.find_first_not_of(space); at != std::string::npos;
         at = input.find_first_not_of(space, at)) {
        const std::size_t end = std::min(input.find_first_of(space, at), input.size());
        all.push_back(input.substr(at, end - at));
        at = end;
    }
    return all;
}

inline bool is_64_bit_integer(const std::string &token)
{
    if (!std::regex_match(token, std::regex("[+-]?[0-9]+")))
        return false;
    errno = 0;
    std::strtoll(token.c_str(), nullptr, 10);
    return errno == 0;
}

// The input without its `skip`-th token (0-based), the whitespace around
// the others as it was: a counted input made one without a count.
inline std::string without_token(const std::string &input, std::size_t skip)
{
    const char *space = " \t\n\v\f\r";
    std::size_t at = 0;
    for (std::size_t i = 0;; ++i) {
        at = input.find_first_not_of(space, at);
        const std::size_t end = std::min(input.find_first_of(space, at), input.size());
        if (i == skip)
            return input.substr(0, at) + input.substr(end);
        at = end;
    }
}

inline void expect_case(const std::string &path, const Case &c)
{
    const Outcome got = run_on_input(path, c.input);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
}

} // namespace testing_support
