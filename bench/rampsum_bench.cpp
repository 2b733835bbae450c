// rampsum's hot parts one at a time, each against its plain form, on the
// values of a benchmark input (bench/make_input rampsum ...) held in memory:
// the block reader's fast path against read_one on every token, and the
// radix sort against std::sort.  Prints ns a value, best of 5 runs.
// Usage: rampsum_bench < INPUT
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "rampsum/block_reader.hpp"
#include "rampsum/radix_sort.hpp"

namespace {

// Best of 5 runs of f, in ns a value.
double best_ns(std::size_t values, const std::function<void()> &f)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / static_cast<double>(values));
    }
    return best;
}

void row(const char *what, double ns, double baseline_ns)
{
    std::printf("%-44s %8.2f ns a value  %6.2fx\n", what, ns, baseline_ns / ns);
}

} // namespace

int main()
{
    std::vector<char> text;
    char chunk[1 << 16];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;)
        text.insert(text.end(), chunk, chunk + got);
    const char *first_line_end = static_cast<const char *>(std::memchr(text.data(), '\n', text.size()));
    if (first_line_end == nullptr) {
        std::fprintf(stderr, "rampsum_bench: no input\n");
        return 1;
    }
    const auto n = std::strtoll(std::strchr(text.data(), ' '), nullptr, 10);
    const std::size_t size = text.size();
    text.resize(size + block_reader::padding);
    const auto values_start = static_cast<std::size_t>(first_line_end - text.data());

    std::vector<std::int64_t> values(static_cast<std::size_t>(n));
    // The values' text as one block, the whole of it in memory.
    const auto reader = [&] {
        return block_reader::Reader{
            nullptr, -1, text.data(), size, text.data() + values_start, text.data() + size, true, 0};
    };
    const double plain = best_ns(values.size(), [&] {
        block_reader::Reader r = reader();
        for (std::int64_t &v : values)
            block_reader::read_one(r, v);
    });
    const std::vector<std::int64_t> by_plain = values;
    const double fast = best_ns(values.size(), [&] {
        block_reader::Reader r = reader();
        std::int64_t stored = 0;
        std::int64_t index = 0;
        block_reader::read_values(r, values.data(), n, stored, index);
    });
    if (values != by_plain) {
        std::fprintf(stderr, "rampsum_bench: the fast path read other values\n");
        return 1;
    }
    std::printf("%lld values, %zu bytes\n", static_cast<long long>(n), size - values_start);
    row("read_one, every token", plain, plain);
    row("read_values (SWAR fast path)", fast, plain);

    std::vector<std::int64_t> sorted;
    const double by_std = best_ns(values.size(), [&] {
        sorted = values;
        std::sort(sorted.begin(), sorted.end());
    });
    const std::vector<std::int64_t> expected = sorted;
    const double copy = best_ns(values.size(), [&] { sorted = values; });
    const double radix = best_ns(values.size(), [&] {
        sorted = values;
        radix_sort::sort(sorted.data(), sorted.data() + sorted.size());
    });
    if (sorted != expected) {
        std::fprintf(stderr, "rampsum_bench: the radix sort sorted otherwise\n");
        return 1;
    }
    row("std::sort (less a copy)", by_std - copy, by_std - copy);
    row("radix_sort::sort (less a copy)", radix - copy, by_std - copy);
    return 0;
}
