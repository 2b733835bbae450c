// fuzz_primary's target without libFuzzer: its seed corpus and a bounded
// run of random inputs through the same shapes (factors next to the plan's
// switch points and block edges, values next to 2^53 and 2^63), every
// kernel against the plain loop.  This is how the shapes reach kernels the
// fuzz build cannot run, such as a cross build's under emulation.  The
// target aborts with a message on a disagreement.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

int run_one(const std::vector<std::uint8_t> &bytes)
{
    return LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

TEST(FuzzPrimaryShapes, SeedCorpus)
{
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(FUZZ_PRIMARY_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        run_one(bytes);
        ++files;
    }
    EXPECT_GT(files, 0) << "no seed inputs in " << FUZZ_PRIMARY_CORPUS;
}

TEST(FuzzPrimaryShapes, RandomInputs)
{
    // Inputs of up to 40 bytes, enough for every choice a shape consumes;
    // shorter ones leave the provider's later choices at their minimum.
    std::mt19937_64 random(17);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
        for (std::uint8_t &b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        if (run_one(bytes) == 0)
            ++compared;
    }
    // The target rejects the inputs whose plain search is too long to run.
    EXPECT_GT(compared, 10000);
}

} // namespace
