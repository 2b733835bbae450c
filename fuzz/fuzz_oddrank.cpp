// oddrank's whole path under libFuzzer: input bytes in, the exit status and
// the two output streams checked for what every run must satisfy, and the
// answer checked against a brute-force ranking wherever the values are
// small enough to count by hand.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/oracles.hpp"

#define main oddrank_main
#include "oddrank/oddrank.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include "whole_run.hpp"

namespace {

std::vector<std::string> tokens(const std::string &input)
{
    std::vector<std::string> all;
    std::istringstream words(input);
    for (std::string word; words >> word;)
        all.push_back(word);
    return all;
}

// Every token that is an integer within 64 bits, as a value.
bool as_value(const std::string &token, std::int64_t &value)
{
    if (token.find_first_not_of("+-0123456789") != std::string::npos)
        return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtoll(token.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && end != token.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> words = tokens(input);
    // A large prime costs a long search, which the kernel target covers;
    // here the values stay below 2^40 so that runs take microseconds.
    for (const std::string &word : words) {
        std::int64_t v = 0;
        if (as_value(word, v) && (v > (std::int64_t{1} << 40) || v < -(std::int64_t{1} << 40)))
            return -1;
    }

    // Without a count the values alone give what the count of them gives,
    // with " of n" left out of the diagnostic.
    const std::string counted = std::to_string(words.size()) + "\n" + input;
    const whole_run::Outcome want = whole_run::run_with(run, "oddrank", counted, {});
    std::string want_err = want.err;
    const std::string of_n = " of " + std::to_string(words.size());
    if (const std::size_t at = want_err.find(of_n); at != std::string::npos)
        want_err.erase(at, of_n.size());
    const whole_run::Outcome without_count = whole_run::run_in_both(run, "oddrank", input, {"--no-count"});
    if (without_count.status != want.status || without_count.out != want.out || without_count.err != want_err)
        whole_run::disagree("oddrank", "--no-count differs from the count of the values",
                            std::to_string(without_count.status) + " " + without_count.out +
                                without_count.err + " vs " + std::to_string(want.status) + " " + want.out +
                                want_err);

    const whole_run::Outcome got = whole_run::run_on(run, "oddrank", input);
    if (got.status != 0)
        return 0;

    // Status 0: the count and the values it asked for are whole integers.
    std::int64_t n = 0;
    as_value(words.at(0), n);
    std::int64_t best_value = 1;
    std::int32_t best_count = 1;
    bool small = true;
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t x = 0;
        if (!as_value(words.at(static_cast<std::size_t>(i)), x))
            whole_run::disagree("oddrank", "status 0 on a value that is not an integer",
                                words[static_cast<std::size_t>(i)]);
        if (x > 10000000) {
            small = false;
            continue;
        }
        const std::int32_t count = oracles::odd_divisors_brute(x);
        if (count > best_count || (count == best_count && x < best_value)) {
            best_count = count;
            best_value = x;
        }
    }
    if (got.out.find(' ') == std::string::npos)
        whole_run::disagree("oddrank", "the answer is not 'value count'", got.out);
    const std::string expected = std::to_string(best_value) + " " + std::to_string(best_count) + "\n";
    if (small && got.out != expected)
        whole_run::disagree("oddrank", "answer differs from the brute-force ranking",
                            got.out + " vs " + expected);
    return 0;
}
