// rampsum's whole path under libFuzzer: input bytes in, the exit status and
// the two output streams checked for what every run must satisfy, and the
// total checked against the plain form of the fold (every slot stored, the
// unread ones as zeros, all sorted) wherever N is small, and so is the fold
// in threads.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#define main rampsum_main
#include "rampsum/rampsum.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include "whole_run.hpp"

namespace {

// The first two whitespace-delimited tokens and where the input goes on
// after the character that ends the second, or false if there are not two.
bool header_tokens(const std::string &input, std::string &k, std::string &n, std::size_t &rest)
{
    std::size_t at = 0;
    std::string *fields[] = {&k, &n};
    for (std::string *field : fields) {
        at = input.find_first_not_of(" \t\n\v\f\r", at);
        if (at == std::string::npos)
            return false;
        const std::size_t end = std::min(input.find_first_of(" \t\n\v\f\r", at), input.size());
        *field = input.substr(at, end - at);
        at = std::min(end + 1, input.size());
    }
    rest = at;
    return true;
}

// The total the plain way: N slots of 0, one sscanf per slot on what
// follows the header, every slot sorted and folded.
std::string plain_total(std::int64_t k, std::int64_t n, const std::string &values)
{
    std::vector<std::int64_t> slots(static_cast<std::size_t>(n), 0);
    std::FILE *in = fmemopen(const_cast<char *>(values.data()), values.size(), "r");
    for (std::int64_t &slot : slots)
        [[maybe_unused]] const int got = std::fscanf(in, "%" SCNd64, &slot);
    std::fclose(in);
    std::sort(slots.begin(), slots.end());
    const int128 m = static_cast<int128>(k) - 1;
    int128 total = 0;
    for (const std::int64_t v : slots)
        total = std::max(total, m * v) + v;
    // The fold in threads, in stretches of a value or a few, the zeros apart
    // from the values as rampsum stores them (one call: each starts
    // threads, which cost more than the rest of a run).
    std::vector<std::int64_t> others;
    std::copy_if(slots.begin(), slots.end(), std::back_inserter(others),
                 [](std::int64_t v) { return v != 0; });
    const auto zeros = static_cast<std::int64_t>(slots.size() - others.size());
    if (fold_in_threads(others.data(), n - zeros, zeros, k, 3, 1) != total)
        whole_run::disagree("rampsum", "the fold in threads differs from the plain fold", to_decimal(total));
    return to_decimal(total) + "\n";
}

// A whole 64-bit integer token, as a value.
bool as_value(const std::string &token, std::int64_t &value)
{
    if (token.empty() ||
        token.find_first_not_of("0123456789", token[0] == '-' || token[0] == '+' ? 1 : 0) !=
            std::string::npos ||
        token.find_first_of("0123456789") == std::string::npos)
        return false;
    errno = 0;
    value = std::strtoll(token.c_str(), nullptr, 10);
    return errno == 0;
}

// --no-count on the input as it is: K, then every token a value.  The
// first token that is not a whole 64-bit integer is named by its
// position; when there is none, the total is the plain fold of them all.
void check_no_count(const std::string &input)
{
    std::istringstream words(input);
    std::vector<std::string> all;
    for (std::string word; words >> word;)
        all.push_back(word);
    const whole_run::Outcome got = whole_run::run_in_both(run, "rampsum", input, {"--no-count"});
    std::int64_t k = 0;
    if (all.empty() || !as_value(all[0], k) || k < INT32_MIN || k > INT32_MAX) {
        if (got.status != 1 || got.err.rfind("rampsum: K is ", 0) != 0)
            whole_run::disagree("rampsum", "--no-count: K was read", got.out + got.err);
        return;
    }
    std::vector<std::int64_t> values;
    for (std::size_t i = 1; i < all.size(); ++i) {
        std::int64_t v = 0;
        if (!as_value(all[i], v)) {
            if (got.status != 1 || !got.out.empty() ||
                got.err.rfind("rampsum: value " + std::to_string(i) + " is ", 0) != 0)
                whole_run::disagree("rampsum", "--no-count: not the first bad value",
                                    all[i] + ": " + got.err);
            return;
        }
        values.push_back(v);
    }
    std::sort(values.begin(), values.end());
    const int128 m = static_cast<int128>(k) - 1;
    int128 total = 0;
    for (const std::int64_t v : values)
        total = std::max(total, m * v) + v;
    if (got.status != 0 || got.out != to_decimal(total) + "\n" || !got.err.empty())
        whole_run::disagree("rampsum", "--no-count: not the plain fold", got.out + got.err);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string k_token;
    std::string n_token;
    std::size_t rest = 0;
    const bool header = header_tokens(input, k_token, n_token, rest);
    // An N beyond 10^5 only costs time: the reservation is never
    // touched, but libFuzzer counts it against its malloc limit.
    if (header && n_token.size() > 7 && n_token.find_first_not_of("+-0123456789") == std::string::npos &&
        std::strtoll(n_token.c_str(), nullptr, 10) > 100000)
        return -1;

    check_no_count(input);
    const whole_run::Outcome got = whole_run::run_on(run, "rampsum", input);
    if (got.status != 0)
        return 0;
    if (got.out.find_first_not_of("-0123456789") != got.out.size() - 1)
        whole_run::disagree("rampsum", "the answer is not a number", got.out);
    const std::int64_t k = std::strtoll(k_token.c_str(), nullptr, 10);
    const std::int64_t n = std::strtoll(n_token.c_str(), nullptr, 10);
    if (n <= 10000) {
        const std::string expected = plain_total(k, n, input.substr(rest));
        if (got.out != expected)
            whole_run::disagree("rampsum", "total differs from the plain fold", got.out + " vs " + expected);
    }
    return 0;
}
