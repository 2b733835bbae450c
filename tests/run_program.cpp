#include "run_program.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {

std::FILE *temporary(const std::string &contents)
{
    std::FILE *file = std::tmpfile();
    if (file == nullptr)
        throw std::runtime_error("tmpfile failed");
    if (!contents.empty() && std::fwrite(contents.data(), 1, contents.size(), file) != contents.size())
        throw std::runtime_error("cannot write test input");
    std::fflush(file);
    std::rewind(file);
    return file;
}

std::string slurp(std::FILE *file)
{
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

[[noreturn]] void exec_child(const std::string &path, const Invocation &run, int in, int out, int err)
{
    if (run.address_space != 0) {
        const rlimit limit{run.address_space, run.address_space};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (!run.asan_options.empty())
        setenv("ASAN_OPTIONS", run.asan_options.c_str(), 1);
    dup2(in, STDIN_FILENO);
    dup2(err, STDERR_FILENO);
    if (run.output == Output::closed) {
        close(STDOUT_FILENO);
    } else if (run.output == Output::full) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
    } else {
        dup2(out, STDOUT_FILENO);
    }
    std::vector<char *> argv;
#ifdef TEST_EMULATOR
    // A cross-built program runs under the emulator, as the tests do.  The
    // emulator keeps an address-space limit set above to itself, so prlimit(1)
    // sets it on the host, for the emulator and the program together.
    std::string as_limit = "--as=" + std::to_string(run.address_space);
    if (run.address_space != 0) {
        argv.push_back(const_cast<char *>("/usr/bin/prlimit"));
        argv.push_back(as_limit.data());
    }
    for (const char *word : {TEST_EMULATOR})
        argv.push_back(const_cast<char *>(word));
#endif
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &arg : run.args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

Outcome run_program(const std::string &path, const Invocation &run)
{
    std::FILE *in = temporary(run.input);
    std::FILE *out = temporary("");
    std::FILE *err = temporary("");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        exec_child(path, run, fileno(in), fileno(out), fileno(err));
    std::fclose(in);

    int wstatus = 0;
    rusage usage{};
    if (wait4(child, &wstatus, 0, &usage) != child)
        throw std::runtime_error("wait4 failed");
    Outcome outcome;
    outcome.peak_resident_kib = usage.ru_maxrss;
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    outcome.out = slurp(out);
    outcome.err = slurp(err);
    return outcome;
}

} // namespace testing_support
