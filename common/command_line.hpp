// The command line both programs take, through the C library's getopt_long,
// so that "--", "--jobs=N", "-jN" and abbreviations ("--hel") behave as in
// any GNU tool:
//   -j N, --jobs=N  the number of threads, 0 for one for each CPU that the
//                   process may run on (its affinity mask: taskset counts)
//   --progress      progress reports on standard error
//   --method=WORD   for a program that has methods: one of its words, or
//                   a prefix of only one of them
//   --no-count      no count comes first: the values run to the end of the
//                   input, and every token must be a whole integer
//   --help, --version  answer on standard output; each only alone ("--"
//                   aside), as they always have
// Anything else, an operand included, is a usage error: a diagnostic, the
// line "Try 'PROGRAM --help'.", exit status 2, and nothing read.
#pragma once

#include "console.hpp"
#include "grammar.hpp"

#include <cstddef>
#include <cstring>
#include <getopt.h>
#include <initializer_list>
#include <optional>
#include <sched.h>
#include <string>
#include <vector>

namespace console {

// What the command line asks of a run.
struct Options {
    unsigned jobs = 1; // threads, at least 1: -j 0 is resolved to the CPUs available
    bool progress = false;
    std::size_t method = 0; // an index into the program's method words; the first is the default
    bool no_count = false;  // the values run to the end of the input
};

// The most threads -j takes: beyond every machine the programs meet, and a
// bound on what a mistyped count can cost.
constexpr unsigned max_jobs = 1024;

// The CPUs this process may run on, from 1 to max_jobs.  The kernel refuses
// a mask shorter than its own CPU count, so the mask grows until it fits.
inline unsigned cpus_available()
{
    for (std::size_t words = 16; words <= 65536; words *= 2) {
        std::vector<unsigned long> mask(words);
        if (sched_getaffinity(0, words * sizeof(unsigned long), reinterpret_cast<cpu_set_t *>(mask.data())) !=
            0) {
            if (errno == EINVAL)
                continue;
            return 1;
        }
        unsigned cpus = 0;
        for (const unsigned long word : mask)
            cpus += static_cast<unsigned>(__builtin_popcountl(word));
        return cpus < 1 ? 1 : (cpus > max_jobs ? max_jobs : cpus);
    }
    return 1;
}

// A job count as -j takes it: decimal digits alone, from 0 to max_jobs.
inline bool parse_jobs(const char *text, unsigned &jobs)
{
    unsigned value = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > max_jobs)
            return false;
    }
    if (*text == '\0')
        return false;
    jobs = value == 0 ? cpus_available() : value;
    return true;
}

// The --version text: the version, then the copyright and the licence.
inline std::string version_text(const char *program, const char *version)
{
    return std::string(program) + " " + version +
           "\n"
           "Copyright (C) 2026 The rampsum and oddrank developers.\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.";
}

// The --help text: the usage lines (--method in them for a program that
// has methods), what the program does, the options (`options` holds the
// program's own lines for -j and --progress), what its exit statuses mean,
// and where the manual is.
inline std::string help_text(const char *program, const char *description, const char *options,
                             const char *exit_status, bool methods)
{
    return std::string("Usage: ") + program + " [-j N] [--progress]" + (methods ? " [--method=WORD]" : "") +
           " [--no-count] < INPUT\n  or:  " + program + " --help | --version\n\n" + description +
           "\n"
           "Options:\n" +
           options +
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "\n" +
           exit_status + "\n\nFull documentation: man " + program;
}

// The index of the method word that `text` names, whole or as a prefix of
// that word alone; nullopt for any other text.  `methods` is any list of
// words a range-for runs over: a braced list, or a program's table of them.
template <typename Words = std::initializer_list<const char *>>
std::optional<std::size_t> parse_method(const char *text, const Words &methods)
{
    const std::size_t length = std::strlen(text);
    std::optional<std::size_t> found;
    std::size_t index = 0;
    for (const char *word : methods) {
        if (std::strcmp(text, word) == 0)
            return index;
        if (length > 0 && std::strncmp(text, word, length) == 0)
            found = found ? std::optional<std::size_t>() : index;
        ++index;
    }
    return found;
}

inline int usage_error(const Io &io, const std::string &message)
{
    io.err << io.program << ": " << message << "\nTry '" << io.program << " --help'.\n";
    return 2;
}

inline int unexpected(const Io &io, const std::string &argument)
{
    return usage_error(io, "unexpected argument " + grammar::quote(argument.data(), argument.size()));
}

// Reads the command line into `options`: nullopt when the run goes on to
// read the input; otherwise the run's exit status, once --help or --version
// has answered or a usage error has been reported.  Of several usage errors
// the first option in error is reported, then the first operand, then an
// answering option that is not alone, quoting the first other argument.
// getopt_long keeps its state in the C library and permutes the array it is
// given: it is reset here, and works on a copy, so that a process may run
// this many times (the tests and fuzz targets do) and the quoting can go by
// the arguments' order as given.
// `methods` are the words --method takes, the default first; a program
// without them does not take --method at all.
template <typename Words = std::initializer_list<const char *>>
std::optional<int> command_line(const Io &io, int argc, char **argv, const char *description,
                                const char *option_lines, const char *exit_status, Options &options,
                                const Words &methods = {})
{
    // The long options without a short form have values no character has.
    enum : int { help = 256, version, progress, method, no_count };
    const option long_options[] = {
        {"jobs", required_argument, nullptr, 'j'},
        {"progress", no_argument, nullptr, progress},
        {"no-count", no_argument, nullptr, no_count}, // one a line: clang-format would make columns
        {"help", no_argument, nullptr, help},
        {"version", no_argument, nullptr, version},
        // Without method words this entry ends the list instead.
        {methods.size() != 0 ? "method" : nullptr, required_argument, nullptr, method},
        {nullptr, 0, nullptr, 0},
    };
    // The usual run takes no argument, and allocates nothing here: under a
    // tight memory limit the reservation's own diagnostic is then the one
    // given.
    if (argc <= 1)
        return std::nullopt;
    std::vector<char *> args(argv, argv + argc);
    args.push_back(nullptr);
    optind = 0;                      // glibc: start afresh, forgetting the last run's permutation
    opterr = 0;                      // the diagnostics are ours
    const char *answering = nullptr; // the first --help or --version, as given
    int answer = 0;
    // ':' first: a missing argument is told apart from an unknown option.
    for (int got = 0; (got = getopt_long(argc, args.data(), ":j:", long_options, nullptr)) != -1;) {
        // A long option, and a short one that ends its argument, is the
        // argument before optind, as given.
        const std::string given = args[static_cast<std::size_t>(optind - 1)];
        switch (got) {
        case 'j':
            if (!parse_jobs(optarg, options.jobs))
                return usage_error(io,
                                   "invalid number of jobs: " + grammar::quote(optarg, std::strlen(optarg)));
            break;
        case progress:
            options.progress = true;
            break;
        case method:
            if (const std::optional<std::size_t> index = parse_method(optarg, methods)) {
                options.method = *index;
            } else {
                std::string valid;
                for (const char *word : methods)
                    valid += std::string(valid.empty() ? "" : ", ") + "'" + word + "'";
                return usage_error(io, "invalid method: " + grammar::quote(optarg, std::strlen(optarg)) +
                                           "\nValid methods are: " + valid + ".");
            }
            break;
        case no_count:
            options.no_count = true;
            break;
        case help:
        case version:
            if (answering == nullptr) {
                answering = args[static_cast<std::size_t>(optind - 1)];
                answer = got;
            }
            break;
        case ':':
            return usage_error(io, "option " + grammar::quote(given.data(), given.size()) +
                                       " requires an argument");
        default:
            // An unknown short option is named by its character alone, as
            // getopt reports it within a cluster ("-xj2"); a long one (or a
            // long one given an argument it does not take) as given.
            if (optopt != 0 && optopt < help)
                return unexpected(io, std::string("-") + static_cast<char>(optopt));
            return unexpected(io, given);
        }
    }
    if (optind < argc)
        return unexpected(io, args[static_cast<std::size_t>(optind)]);
    if (answering == nullptr)
        return std::nullopt;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != answering && std::strcmp(argv[i], "--") != 0)
            return unexpected(io, argv[i]);
    }
    return write_line(io, answer == help ? help_text(io.program, description, option_lines, exit_status,
                                                     methods.size() != 0)
                                         : version_text(io.program, PROGRAM_VERSION));
}

} // namespace console
