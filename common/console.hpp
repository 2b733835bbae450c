// What rampsum and oddrank share as console programs: diagnostics as
// "PROGRAM: message" (among them why a token is not a value), memory
// exhausted, and the answer line.  The grammar of the tokens is in
// grammar.hpp, the command line in command_line.hpp.
//
// Every function takes the run's streams, so that a program's whole path
// can run on any input and output (the tests and fuzz targets do).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <unistd.h>

#include "common/grammar.hpp"

namespace console {

// One run's streams, and the name its diagnostics start with.
struct Io {
    const char *program;
    std::FILE *in;
    std::ostream &out;
    std::ostream &err;
};

// What main makes of an allocation that fails anywhere, through
// std::set_new_handler: a diagnostic and status 1.  Letting bad_alloc go is
// no safer: when memory is that short libstdc++ has none left for the
// exception either, and the run aborts.  Written from the stack, as there
// is no memory to build a message in.
//
// Written once a run, though threads may meet it at once: the first to
// come writes it and ends the process, any other waits for that end.  The
// flag that tells them apart is the one object of static storage in the
// programs, and must be: a new-handler is a plain function, called from
// any allocation of any thread, with nothing to reach the run's own state
// through.  It is as harmless as one can be: constant-initialized and
// lock-free (no order of initialization, nothing that can fail or
// allocate), set once, never cleared, and read only on the way out.
[[noreturn]] inline void memory_exhausted(const char *program)
{
    static std::atomic_flag once = ATOMIC_FLAG_INIT;
    if (once.test_and_set()) {
        // Not _Exit: the thread that writes might not have written yet.
        for (;;)
            pause();
    }
    constexpr char what[] = ": memory exhausted\n";
    std::array<char, 64> line{};
    const std::size_t name = std::min(std::strlen(program), line.size() - sizeof what);
    std::memcpy(line.data(), program, name);
    std::memcpy(line.data() + name, what, sizeof what - 1);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), name + sizeof what - 1);
    std::_Exit(1);
}

// A diagnostic line; returns the exit status of a failed run.
inline int fail(const Io &io, const std::string &message)
{
    io.err << io.program << ": " << message << '\n';
    return 1;
}

inline int read_error(const Io &io, int error)
{
    return fail(io, std::string("read error: ") + std::strerror(error));
}

// Says why the integer of `bits` bits named `what` (K, N, the count, a
// value) could not be read, and returns the exit status.
inline int bad_integer(const Io &io, const std::string &what, int bits, grammar::Got got,
                       const grammar::Token &token)
{
    const std::string width = std::to_string(bits) + "-bit ";
    switch (got.read) {
    case grammar::Read::missing:
        return fail(io, what + " is missing");
    case grammar::Read::not_integer:
        return fail(io, what + " is not a " + width + "integer: " + grammar::quote(token));
    case grammar::Read::out_of_range:
        return fail(io, what + " is outside the " + width + "range: " + grammar::quote(token));
    case grammar::Read::error:
    case grammar::Read::ok:
        break;
    }
    return read_error(io, got.error);
}

// The answer line (or the usage or version), flushed; a write that fails is
// a failure of the run.
inline int write_line(const Io &io, const std::string &line)
{
    io.out << line << std::endl;
    if (!io.out) {
        const int error = errno;
        return fail(io, std::string("write error: ") + std::strerror(error));
    }
    return 0;
}

} // namespace console
