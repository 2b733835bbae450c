// fuzz_fast's target without libFuzzer: its seed corpus and a bounded run of
// random inputs through the same shapes (raw values, products of primes of
// every size, prime powers, values below 2^63), the fast count against the
// oracle and trial division, in every build, a cross build's under
// emulation too.  The target aborts with a message on a disagreement.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

#ifdef UNDER_EMULATION
constexpr int random_inputs = 300;
#else
constexpr int random_inputs = 3000;
#endif

void run_one(const std::vector<std::uint8_t> &bytes)
{
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

TEST(FuzzFastShapes, SeedCorpus)
{
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(FUZZ_FAST_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        run_one(
            std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        ++files;
    }
    EXPECT_GT(files, 0) << "no seed inputs in " << FUZZ_FAST_CORPUS;
}

TEST(FuzzFastShapes, RandomInputs)
{
    // Up to 48 bytes: enough for four primes and the choices between them.
    std::mt19937_64 random(23);
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < random_inputs; ++i) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
        for (std::uint8_t &b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        run_one(bytes);
    }
}

} // namespace
