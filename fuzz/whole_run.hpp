// What the whole-program fuzz targets share: a run of a program's run() on
// input bytes, and the checks every run must pass whatever its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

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

// run(argc, argv, in, out, err) on `input` as standard input, no arguments.
// A status 1 must come with one diagnostic line naming the program and
// nothing on standard output; a status 0 with one answer line and no
// diagnostic; no other status is possible without arguments.
template <typename Run> Outcome run_on(Run run, const char *program, const std::string &input)
{
    std::FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    if (in == nullptr)
        std::abort();
    std::ostringstream out;
    std::ostringstream err;
    std::string name = program;
    char *argv[] = {name.data(), nullptr};
    const int status = run(1, argv, in, out, err);
    std::fclose(in);
    Outcome got{status, out.str(), err.str()};

    const std::string prefix = std::string(program) + ": ";
    if (status == 1 &&
        (!got.out.empty() || got.err.rfind(prefix, 0) != 0 || got.err.find('\n') != got.err.size() - 1))
        disagree(program, "status 1 without one diagnostic line and nothing else", got.out + got.err);
    if (status == 0 && (!got.err.empty() || got.out.empty() || got.out.find('\n') != got.out.size() - 1))
        disagree(program, "status 0 without one answer line and nothing else", got.out + got.err);
    if (status != 0 && status != 1)
        disagree(program, "unexpected status", std::to_string(status));
    return got;
}

} // namespace whole_run
