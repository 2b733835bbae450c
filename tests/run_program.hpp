// Runs a built program on given standard input and collects what it did.
#pragma once

#include <string>
#include <sys/resource.h>
#include <vector>

namespace testing_support {

enum class Output {
    capture, // standard output to a file the test reads back
    full,    // standard output on /dev/full: every write fails with ENOSPC
    closed,  // standard output not open at all
};

struct Invocation {
    std::vector<std::string> args; // argv[1] onwards
    std::string input;
    std::string input_path;       // standard input from this file instead, when set
    std::string endless;          // after input, this repeated without end, through a pipe
    bool held_open = false;       // input through a pipe that stays open, without an end, for 20 s
    bool terminal_hangup = false; // input through a pseudo-terminal that goes away once it is read
    Output output = Output::capture;
    rlim_t address_space = 0; // RLIMIT_AS for the child, 0 for none
    rlim_t cpu_seconds = 0;   // RLIMIT_CPU for the child (SIGXCPU past it), 0 for none
    std::string asan_options; // ASAN_OPTIONS for the child, empty for none
    // Through a pipe: input, then after pause_ms milliseconds this, then
    // the end of the input; a run that waits for it lasts that long.
    std::string later;
    int pause_ms = 0;
    bool error_terminal = false; // standard error on a pseudo-terminal (raw: bytes as written)
    bool error_closed = false;   // standard error a pipe whose reader has gone: writes raise SIGPIPE
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;             // exit status, or 128 + signal number
    long peak_resident_kib = 0;  // the child's peak resident set, from wait4
    bool waited_for_end = false; // held_open: still running when the pipe was closed
    // From a file (input or input_path): what is left of it after the
    // offset the program left, as "(program; cat) < file" shows.
    std::string left;
};

Outcome run_program(const std::string &path, const Invocation &run);

// Why this build cannot test a program under a limit on its address space
// (Invocation::address_space), for GTEST_SKIP; nullptr where it can.
inline const char *address_space_untestable()
{
#if defined(UNDER_ASAN)
    return "AddressSanitizer reserves terabytes of address space";
#elif defined(UNDER_TSAN)
    return "ThreadSanitizer reserves terabytes of address space";
#elif defined(UNDER_EMULATION)
    return "under qemu-user the limit is the emulator's, which needs far more";
#else
    return nullptr;
#endif
}

} // namespace testing_support
