// Which implementation of primary oddrank runs.  In process: the kernel
// chosen is the first of the list whose CPU features /proc/cpuinfo reports.
// Under qemu-x86_64: the built program on a CPU without AVX (Nehalem), where
// any vector kernel's instruction ends the run with SIGILL, and on a CPU with
// AVX2 and FMA (qemu's "max"), with the answers checked on both.
#include "run_program.hpp"

#include "choose_primary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::run_program;

// The feature flags the operating system reports for the first CPU: the
// "flags" line of /proc/cpuinfo on x86, "Features" on 64-bit Arm.
std::set<std::string> cpu_flags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, 5, "flags") != 0 && line.compare(0, 8, "Features") != 0)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string word;
        while (words >> word)
            flags.insert(word);
        break;
    }
    return flags;
}

bool has_all(const std::set<std::string> &flags, const char *needed)
{
    std::istringstream words(needed);
    std::string word;
    while (words >> word) {
        if (flags.count(word) == 0)
            return false;
    }
    return true;
}

// A user-mode emulator passes the host's /proc/cpuinfo through: it does not
// describe the CPU the tests run on.
class Dispatch : public testing::Test {
  protected:
    void SetUp() override
    {
#ifdef UNDER_EMULATION
        GTEST_SKIP() << "under emulation /proc/cpuinfo describes the host, not the emulated CPU";
#endif
    }
};

TEST_F(Dispatch, EachKernelIsAvailableExactlyWhenTheCpuHasItsFeatures)
{
    const std::set<std::string> flags = cpu_flags();
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (*k.cpu_flags != '\0' && flags.empty())
            GTEST_SKIP() << "no flags line in /proc/cpuinfo to check the " << k.name << " kernel with";
        EXPECT_EQ(k.available(), has_all(flags, k.cpu_flags)) << k.name << " needs: " << k.cpu_flags;
    }
}

TEST_F(Dispatch, ChoosesTheFirstKernelTheCpuHas)
{
    const std::set<std::string> flags = cpu_flags();
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (has_all(flags, k.cpu_flags)) {
            EXPECT_EQ(oddrank::choose_primary(), k.primary) << "expected the " << k.name << " kernel";
            return;
        }
    }
    FAIL() << "the list has no kernel every CPU runs";
}

TEST_F(Dispatch, ChoosesAvx512WhereTheCpuHasAvx512fAndDq)
{
    const std::set<std::string> flags = cpu_flags();
    if (!has_all(flags, "avx512f avx512dq"))
        GTEST_SKIP() << "this CPU lacks AVX-512 F or DQ: the emulated AVX-512 lane checks this choice";
    bool listed = false;
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (std::string(k.name) == "avx512") {
            listed = true;
            EXPECT_EQ(oddrank::choose_primary(), k.primary);
        }
    }
#ifdef ODDRANK_X86_KERNELS
    EXPECT_TRUE(listed) << "no avx512 kernel in the list of an x86-64 build";
#else
    EXPECT_FALSE(listed);
#endif
}

// Every kernel's bounds assume rounding to nearest; in any other mode the
// plain loop, whose arithmetic is all in integers, is the one chosen, and
// answers as always.  Under emulation too: qemu emulates the rounding modes.
TEST(RoundingMode, AnyModeButToNearestChoosesThePlainLoop)
{
    const std::int64_t x = std::int64_t{1943107} * 1960093;
    for (const int mode : {FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const oddrank::primary_function chosen = oddrank::choose_primary();
        const std::int64_t got = chosen(x);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(chosen, oddrank::primary_plain) << "rounding mode " << mode;
        EXPECT_EQ(got, 1943107) << "rounding mode " << mode;
    }
    if (oddrank::kernels().size() > 1 && oddrank::kernels().front().available()) {
        EXPECT_EQ(oddrank::choose_primary(), oddrank::kernels().front().primary)
            << "back to nearest: the first kernel again";
    }
}

// One value a run, each reaching the kernel in another place: division
// below and above 2^53, chord blocks (a miss over the whole search of a
// prime, and a hit), a factor list that shrinks through every size.
struct Value {
    const char *input;
    const char *output;
};

const Value values[] = {
    {"1 1000000000039", "1000000000039 2\n"},              // prime near 10^12
    {"1 1000001128571", "1000001128571 4\n"},              // 700001 * 1428571, inside a chord block
    {"1 1125899925660749", "1125899925660749 4\n"},        // 1048661 * 1073654809
    {"1 36028797044466269", "36028797044466269 4\n"},      // 525299 * 68587218031, above 2^53
    {"1 9223371774709624661", "9223371774709624661 4\n"},  // 262147 * 35183968440263, near 2^63
    {"1 9223372036854775807", "9223372036854775807 96\n"}, // 7^2 * 73 * 127 * 337 * 92737 * 649657
};

void expect_answer(const Outcome &outcome, const Value &v)
{
    EXPECT_EQ(outcome.status, 0) << v.input << ": " << outcome.err;
    EXPECT_EQ(outcome.out, v.output) << v.input;
    EXPECT_EQ(outcome.err, "") << v.input;
}

#if defined(__x86_64__) && !defined(UNDER_ASAN)
constexpr bool emulation_possible = true;
#else
constexpr bool emulation_possible = false;
#endif

class Emulated : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!emulation_possible)
            GTEST_SKIP() << "qemu-x86_64 runs neither sanitized nor non-x86-64 builds";
        if (std::string(QEMU_X86_64).empty())
            GTEST_SKIP() << "qemu-x86_64 was not found (Debian's qemu-user): the dispatch is not "
                            "checked on other CPUs";
    }
    static Outcome run(const char *cpu, const std::string &program, const std::vector<std::string> &args,
                       const std::string &input)
    {
        Invocation invocation;
        invocation.args = {"-cpu", cpu, program};
        invocation.args.insert(invocation.args.end(), args.begin(), args.end());
        invocation.input = input;
        return run_program(QEMU_X86_64, invocation);
    }
};

TEST_F(Emulated, EveryVectorKernelStopsACpuWithoutAvx)
{
    // The premise of the Nehalem runs below: were oddrank to run a kernel
    // there, the run would not complete.
    for (const oddrank::kernel &k : oddrank::kernels()) {
        const Outcome outcome = run("Nehalem", KERNEL_PROBE_PATH, {k.name}, "");
        if (*k.cpu_flags == '\0') {
            EXPECT_EQ(outcome.status, 0) << k.name << ": " << outcome.err;
            EXPECT_EQ(outcome.out, "1000003\n") << k.name;
        } else {
            EXPECT_EQ(outcome.status, 128 + SIGILL) << k.name << " ran on a CPU without AVX";
        }
    }
}

TEST_F(Emulated, EveryAvx512KernelStopsACpuWithAvx2Only)
{
    // qemu's "max" CPU has AVX2 and FMA but no AVX-512: the kernels that
    // need it must not run there, and the others must.
    for (const oddrank::kernel &k : oddrank::kernels()) {
        const Outcome outcome = run("max", KERNEL_PROBE_PATH, {k.name}, "");
        if (std::string(k.cpu_flags).find("avx512") != std::string::npos) {
            EXPECT_EQ(outcome.status, 128 + SIGILL) << k.name << " ran on a CPU without AVX-512";
        } else {
            EXPECT_EQ(outcome.status, 0) << k.name << ": " << outcome.err;
            EXPECT_EQ(outcome.out, "1000003\n") << k.name;
        }
    }
}

TEST_F(Emulated, ChoosesPlainWithoutAvxAndAvx2WithAvx2Only)
{
    const Outcome nehalem = run("Nehalem", KERNEL_PROBE_PATH, {}, "");
    EXPECT_EQ(nehalem.status, 0) << nehalem.err;
    EXPECT_EQ(nehalem.out, "plain\n");
    const Outcome max = run("max", KERNEL_PROBE_PATH, {}, "");
    EXPECT_EQ(max.status, 0) << max.err;
#ifdef ODDRANK_X86_KERNELS
    EXPECT_EQ(max.out, "avx2\n");
#else
    EXPECT_EQ(max.out, "plain\n");
#endif
}

TEST_F(Emulated, AnswersOnACpuWithoutAvx)
{
    for (const Value &v : values)
        expect_answer(run("Nehalem", ODDRANK_PATH, {}, v.input), v);
}

TEST_F(Emulated, AnswersOnACpuWithAvx2AndFma)
{
    for (const Value &v : values)
        expect_answer(run("max", ODDRANK_PATH, {}, v.input), v);
}

// A cross build for 64-bit Arm, under qemu-aarch64 (QEMU_CPU picks the
// emulated core): the NEON kernel is chosen with no run-time check, so every
// AArch64 core must run it, the first ARMv8.0 core (Cortex-A53) included.
#if defined(__aarch64__) && defined(UNDER_EMULATION)
constexpr bool arm_emulation = true;
#else
constexpr bool arm_emulation = false;
#endif

class ArmEmulated : public testing::TestWithParam<const char *> {
  protected:
    void SetUp() override
    {
        if (!arm_emulation)
            GTEST_SKIP() << "only a cross build for aarch64 runs under qemu-aarch64";
        setenv("QEMU_CPU", GetParam(), 1);
    }
    void TearDown() override { unsetenv("QEMU_CPU"); }
};

TEST_P(ArmEmulated, ChoosesNeonAndAnswers)
{
    const Outcome chosen = run_program(KERNEL_PROBE_PATH, Invocation{});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
#ifdef ODDRANK_ARM_KERNELS
    EXPECT_EQ(chosen.out, "neon\n");
#else
    EXPECT_EQ(chosen.out, "plain\n");
#endif
    for (const Value &v : values) {
        Invocation invocation;
        invocation.input = v.input;
        expect_answer(run_program(ODDRANK_PATH, invocation), v);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, ArmEmulated, testing::Values("cortex-a53", "max"),
                         [](const testing::TestParamInfo<const char *> &param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
