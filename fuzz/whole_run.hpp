// What the whole-program fuzz targets share: a run of a program's run() on
// input bytes, and the checks every run must pass whatever its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/progress.hpp"

namespace whole_run {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

[[noreturn]] inline void disagree(const char *program, const char *what, const std::string &detail)
{
    std::fprintf(stderr, "fuzz_%s: %s: %s\n", program, what, detail.c_str());
    std::abort();
}

// run() on `input` as standard input, with the arguments `args` (after
// the program's name).
template <typename Run>
Outcome run_with(Run run, const char *program, const std::string &input, std::vector<std::string> args)
{
    std::FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    if (in == nullptr)
        std::abort();
    std::ostringstream out;
    std::ostringstream err;
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int status =
        run(static_cast<int>(args.size()), argv.data(), in, out, err, progress::Display::lines);
    std::fclose(in);
    return {status, out.str(), err.str()};
}

// run() on `input` as standard input, no arguments.  A status 1 must come
// with one diagnostic line naming the program and nothing on standard
// output; a status 0 with one answer line and no diagnostic; no other
// status is possible without arguments.  With FUZZ_JOBS=N in the
// environment, the run with -j N must give exactly what this one gave.
template <typename Run> Outcome run_on(Run run, const char *program, const std::string &input)
{
    const Outcome got = run_with(run, program, input, {});
    const std::string prefix = std::string(program) + ": ";
    if (got.status == 1 &&
        (!got.out.empty() || got.err.rfind(prefix, 0) != 0 || got.err.find('\n') != got.err.size() - 1))
        disagree(program, "status 1 without one diagnostic line and nothing else", got.out + got.err);
    if (got.status == 0 && (!got.err.empty() || got.out.empty() || got.out.find('\n') != got.out.size() - 1))
        disagree(program, "status 0 without one answer line and nothing else", got.out + got.err);
    if (got.status != 0 && got.status != 1)
        disagree(program, "unexpected status", std::to_string(got.status));
    if (const char *jobs = std::getenv("FUZZ_JOBS")) {
        const Outcome threaded = run_with(run, program, input, {"-j", jobs});
        if (threaded.status != got.status || threaded.out != got.out || threaded.err != got.err)
            disagree(program, "-j FUZZ_JOBS differs from one thread",
                     std::to_string(threaded.status) + " " + threaded.out + threaded.err + " vs " +
                         std::to_string(got.status) + " " + got.out + got.err);
    }
    return got;
}

// run_with(), and with FUZZ_JOBS=N in the environment the same with -j N
// after `args`, which must give exactly what one thread gave.
template <typename Run>
Outcome run_in_both(Run run, const char *program, const std::string &input,
                    const std::vector<std::string> &args)
{
    const Outcome got = run_with(run, program, input, args);
    if (const char *jobs = std::getenv("FUZZ_JOBS")) {
        std::vector<std::string> threaded_args = args;
        threaded_args.insert(threaded_args.end(), {"-j", jobs});
        const Outcome threaded = run_with(run, program, input, threaded_args);
        if (threaded.status != got.status || threaded.out != got.out || threaded.err != got.err)
            disagree(program, "-j FUZZ_JOBS differs from one thread",
                     std::to_string(threaded.status) + " " + threaded.out + threaded.err + " vs " +
                         std::to_string(got.status) + " " + got.out + got.err);
    }
    return got;
}

} // namespace whole_run
