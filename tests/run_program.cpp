#include "run_program.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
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

// A pseudo-terminal holding `input` for its slave side to read.
struct Terminal {
    int master = -1;
    int slave = -1;
};

Terminal open_terminal(const std::string &input)
{
    Terminal t;
    t.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    t.slave = open(ptsname(t.master), O_RDWR | O_NOCTTY);
    if (t.slave < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's slave");
    // The line discipline hands the reader a line at a time, so the input
    // must end in a newline to be read at all.
    if (write(t.master, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("cannot write test input to the pseudo-terminal");
    return t;
}

// The state letter in the stat file of a process's or thread's /proc
// directory ('S' asleep, 'R' running, 'Z' a zombie), or '?' once it is gone.
char state_of(const std::string &dir)
{
    std::FILE *stat = std::fopen((dir + "/stat").c_str(), "r");
    if (stat == nullptr)
        return '?';
    const std::string line = slurp(stat);
    const std::size_t name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

// True when every thread of the process is asleep.  The main thread alone
// is not enough: after it has read the last line and before its next read
// begins, it can sleep a moment on a lock another thread holds (a queue's
// with -j, or under qemu-user the emulator's own, while the progress
// thread's code is translated).
bool all_threads_asleep(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return false;
    bool asleep = true;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && state_of(tasks + "/" + entry->d_name) != 'S')
            asleep = false;
    }
    closedir(dir);
    return asleep;
}

// Closes the terminal's master once the child has read all the input and
// sleeps waiting for more: a read blocked on a terminal whose other side
// goes away fails with EIO (a read that starts after it would see the end
// of input instead, so the wait matters).  Two looks in a row, 5 ms apart,
// must find nothing left to read and every thread asleep: one look can
// catch a thread between the wake-up of another and its own sleep, and
// the reader's only sleep that outlasts both looks is the read (the others
// hold it asleep only while they run).
void hang_up_when_read(const Terminal &t, pid_t child)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int quiet_looks = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        int unread = 0;
        ioctl(t.slave, FIONREAD, &unread);
        const char state = state_of("/proc/" + std::to_string(child));
        if (state == 'Z' || state == '?')
            break;
        quiet_looks = unread == 0 && all_threads_asleep(child) ? quiet_looks + 1 : 0;
        if (quiet_looks == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(t.master);
    close(t.slave);
}

// Writes all of `text` to fd; false once the reader has gone away (EPIPE,
// as SIGPIPE is ignored in this process).
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t wrote = write(fd, text.data(), text.size());
        if (wrote <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Writes `start`, then `repeated` over and over, to the pipe until its
// reader goes away, and closes it.
void feed_endlessly(int fd, const std::string &start, const std::string &repeated)
{
    std::string block;
    while (block.size() < 65536)
        block += repeated;
    if (write_all(fd, start)) {
        while (write_all(fd, block)) {
        }
    }
    close(fd);
}

// Writes `input` to the pipe and keeps it open until the child has ended,
// or for 20 s; true if the child was still running then.
bool hold_open(int fd, const std::string &input, pid_t child)
{
    write_all(fd, input);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool running = true;
    while (running && std::chrono::steady_clock::now() < give_up) {
        siginfo_t info{};
        running = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                  info.si_pid == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd);
    return running;
}

// Writes `start`, waits, writes `rest` and closes the pipe.
void feed_slowly(int fd, const std::string &start, int pause_ms, const std::string &rest)
{
    if (write_all(fd, start)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        write_all(fd, rest);
    }
    close(fd);
}

// A pseudo-terminal for standard error: its slave side in raw mode, so that
// what the program writes arrives unchanged (no newline made \r\n).
Terminal open_error_terminal()
{
    Terminal t = open_terminal("");
    termios mode{};
    if (tcgetattr(t.slave, &mode) != 0)
        throw std::runtime_error("cannot read the pseudo-terminal's mode");
    cfmakeraw(&mode);
    if (tcsetattr(t.slave, TCSANOW, &mode) != 0)
        throw std::runtime_error("cannot set the pseudo-terminal's mode");
    return t;
}

// Everything written to the terminal until its slave side is closed by all.
std::string read_terminal(int master)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once no process holds the slave open
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    return text;
}

[[noreturn]] void exec_child(const std::string &path, const Invocation &run, int in, int out, int err,
                             int close_first, int close_too)
{
    if (close_first >= 0)
        close(close_first);
    if (close_too >= 0)
        close(close_too);
    if (run.address_space != 0) {
        const rlimit limit{run.address_space, run.address_space};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (run.cpu_seconds != 0) {
        const rlimit limit{run.cpu_seconds, run.cpu_seconds};
        setrlimit(RLIMIT_CPU, &limit);
    }
    // An ignored signal stays ignored across exec; the program must get the
    // default.
    std::signal(SIGPIPE, SIG_DFL);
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
    std::FILE *in = nullptr;
    int in_fd = -1;
    Terminal terminal;
    int feed = -1;
    if (!run.endless.empty() || run.held_open || !run.later.empty()) {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        in_fd = ends[0];
        feed = ends[1];
        std::signal(SIGPIPE, SIG_IGN);
    } else if (run.terminal_hangup) {
        terminal = open_terminal(run.input);
        in_fd = terminal.slave;
    } else if (!run.input_path.empty()) {
        in_fd = open(run.input_path.c_str(), O_RDONLY);
        if (in_fd < 0)
            throw std::runtime_error("cannot open " + run.input_path);
    } else {
        in = temporary(run.input);
        in_fd = fileno(in);
    }
    std::FILE *out = temporary("");
    std::FILE *err = temporary("");
    Terminal error_terminal;
    if (run.error_terminal)
        error_terminal = open_error_terminal();
    int closed_error = -1;
    if (run.error_closed) {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        close(ends[0]);
        closed_error = ends[1];
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        exec_child(path, run, in_fd, fileno(out),
                   run.error_terminal  ? error_terminal.slave
                   : closed_error >= 0 ? closed_error
                                       : fileno(err),
                   feed >= 0 ? feed : terminal.master, error_terminal.master);
    if (closed_error >= 0)
        close(closed_error);
    std::thread error_reader;
    std::string error_text;
    if (run.error_terminal) {
        close(error_terminal.slave);
        error_reader = std::thread([&] { error_text = read_terminal(error_terminal.master); });
    }
    std::thread feeder;
    bool waited_for_end = false;
    if (run.held_open) {
        close(in_fd);
        waited_for_end = hold_open(feed, run.input, child);
    } else if (feed >= 0) {
        close(in_fd);
        if (!run.later.empty())
            feeder = std::thread(feed_slowly, feed, run.input, run.pause_ms, run.later);
        else
            feeder = std::thread(feed_endlessly, feed, run.input, run.endless);
    } else if (run.terminal_hangup)
        hang_up_when_read(terminal, child);
    // A file stays open here until the child has ended: it shares the
    // offset with the child's standard input.

    int wstatus = 0;
    rusage usage{};
    if (wait4(child, &wstatus, 0, &usage) != child)
        throw std::runtime_error("wait4 failed");
    if (feeder.joinable())
        feeder.join();
    if (error_reader.joinable())
        error_reader.join();
    Outcome outcome;
    if (in != nullptr || !run.input_path.empty()) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(in_fd, buffer, sizeof buffer)) > 0)
            outcome.left.append(buffer, static_cast<std::size_t>(got));
    }
    if (in != nullptr)
        std::fclose(in);
    else if (!run.input_path.empty())
        close(in_fd);
    outcome.peak_resident_kib = usage.ru_maxrss;
    outcome.waited_for_end = waited_for_end;
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    outcome.out = slurp(out);
    outcome.err = slurp(err);
    if (run.error_terminal)
        outcome.err = error_text;
    return outcome;
}

} // namespace testing_support
