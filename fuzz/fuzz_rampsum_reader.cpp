// rampsum's block reader against the scanf reader it replaced, and its radix
// sort against std::sort, under libFuzzer, each also in threads (-j).  The
// first bytes choose the count N, the block size (1 to 64 bytes, or
// rampsum's own), how many bytes the stream gives out a read and the
// threads that parse (none, 1, 2 or 8), and where, if anywhere, a read
// fails with EIO; the rest is the input after N.  The readers must store
// the same values in order, count the same failed reads, and end the same
// way (the error's errno, the position of a value outside 64 bits), and
// from a file leave the input where scanf left it; the
// values stored, and the input's bytes taken as 64-bit values, must sort as
// std::sort sorts them, and so in threads, down to ranges of a few values.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rampsum/radix_sort.hpp"
#include "rampsum/sort_in_threads.hpp"
#include "tests/reader_pair.hpp"

namespace {

[[noreturn]] void disagree(const char *what, const std::string &input)
{
    std::fprintf(stderr, "fuzz_rampsum_reader: %s on '%s'\n", what, input.c_str());
    std::abort();
}

void expect_sorted_as_std_sort(std::vector<std::int64_t> values, const std::string &input, unsigned jobs)
{
    std::vector<std::int64_t> expected = values;
    std::sort(expected.begin(), expected.end());
    std::vector<std::int64_t> in_threads = values;
    radix_sort::sort(values.data(), values.data() + values.size());
    if (values != expected)
        disagree("the radix sort differs from std::sort", input);
    if (jobs > 0) {
        sort_in_threads::sort(in_threads.data(), in_threads.data() + in_threads.size(), jobs, 4);
        if (in_threads != expected)
            disagree("the radix sort in threads differs from std::sort", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5)
        return -1;
    const std::int64_t n = data[0] % 64;
    const std::size_t block = data[1] % 65 == 0 ? block_reader::default_block : data[1] % 65;
    const std::size_t chunk = data[2] % 16 + 1;
    constexpr unsigned job_counts[] = {0, 1, 2, 8};
    const unsigned jobs = job_counts[data[2] >> 4 & 3];
    const std::size_t fail = std::size_t{data[3]} << 8 | data[4];
    const std::string input(reinterpret_cast<const char *>(data) + 5, size - 5);
    const std::size_t fail_at = fail > input.size() ? reader_pair::no_error : fail;

    const reader_pair::Result expected = reader_pair::by_scanf(input, n, fail_at);
    if (!(reader_pair::by_blocks(input, n, block, fail_at, chunk) == expected))
        disagree("the block reader differs from scanf", input);
    if (fail_at == reader_pair::no_error && !(reader_pair::by_blocks_from_file(input, n, block) == expected))
        disagree("the block reader from a file differs from scanf", input);
    if (jobs > 0 && !(reader_pair::by_threads(input, n, block, jobs, fail_at, chunk) == expected))
        disagree("the block reader in threads differs from scanf", input);
    if (jobs > 0 && fail_at == reader_pair::no_error &&
        !(reader_pair::by_blocks_from_file(input, n, block, jobs) == expected))
        disagree("the block reader in threads from a file differs from scanf", input);

    expect_sorted_as_std_sort(expected.values, input, jobs);
    std::vector<std::int64_t> raw(input.size() / 8);
    if (!raw.empty())
        std::memcpy(raw.data(), input.data(), raw.size() * 8);
    expect_sorted_as_std_sort(raw, input, jobs);
    return 0;
}
