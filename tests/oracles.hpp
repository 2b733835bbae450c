// Independent answers for oddrank's tests: a brute-force odd-divisor count,
// and full factorisations from coreutils' factor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace oracles {

// Odd-divisor count by pairing every divisor d <= sqrt(x) with x / d; 1 for
// x < 1, as oddrank counts them.
inline std::int32_t odd_divisors_brute(std::int64_t x)
{
    if (x < 1)
        return 1;
    std::int32_t count = 0;
    for (std::int64_t d = 1; d <= x / d; ++d) {
        if (x % d != 0)
            continue;
        count += static_cast<std::int32_t>(d % 2);
        if (d != x / d)
            count += static_cast<std::int32_t>((x / d) % 2);
    }
    return count;
}

// Everything a shell command writes on its standard output.
inline std::string command_output(const std::string &command)
{
    std::string text;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

// The prime factors, in non-decreasing order, of every value (each >= 2),
// by coreutils' factor reading the values on its standard input.
inline std::map<std::int64_t, std::vector<std::int64_t>>
factorisations(const std::vector<std::int64_t> &values)
{
    std::FILE *list = std::tmpfile();
    for (const std::int64_t v : values)
        std::fprintf(list, "%lld\n", static_cast<long long>(v));
    std::fflush(list);
    std::rewind(list);
    const std::string text = command_output("factor < /dev/fd/" + std::to_string(fileno(list)));
    std::fclose(list);

    std::map<std::int64_t, std::vector<std::int64_t>> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long long v = 0;
        char colon = 0;
        if (!(fields >> v >> colon))
            continue;
        std::vector<std::int64_t> &factors = result[v];
        long long q = 0;
        while (fields >> q)
            factors.push_back(q);
    }
    return result;
}

} // namespace oracles
