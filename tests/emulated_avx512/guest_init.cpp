// PID 1 of the emulated PC that runs the kernel tests on an AVX-512 CPU
// (see run.sh beside it).  It runs the command in /command, one argument a
// line, with standard output on the second serial port and standard error
// on the third, reports the command's exit status on the console (the
// first port), and powers the machine off, which ends the emulator.  Linked
// statically: the initramfs holds no shared libraries.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

void report(const std::string &line)
{
    // The console is the first serial port; run.sh looks for these lines.
    std::fprintf(stderr, "guest_init: %s\n", line.c_str());
    std::fflush(stderr);
}

void mount_or_report(const char *type, const char *target)
{
    mkdir(target, 0755);
    if (mount(type, target, type, 0, nullptr) != 0 && errno != EBUSY)
        report(std::string("cannot mount ") + type + " on " + target + ": " + std::strerror(errno));
}

// A serial port in raw mode, so that the program's bytes reach the host's
// file unchanged (no CR before each LF).
int open_raw(const char *path)
{
    const int fd = open(path, O_WRONLY | O_NOCTTY);
    if (fd < 0) {
        report(std::string("cannot open ") + path + ": " + std::strerror(errno));
        return -1;
    }
    termios mode{};
    if (tcgetattr(fd, &mode) == 0) {
        cfmakeraw(&mode);
        cfsetospeed(&mode, B115200);
        tcsetattr(fd, TCSANOW, &mode);
    }
    return fd;
}

std::vector<std::string> read_command()
{
    std::vector<std::string> words;
    std::ifstream file("/command");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty())
            words.push_back(line);
    }
    return words;
}

// The command's exit status as run.sh reads it: its code, or 128 plus the
// signal that ended it, as a shell reports it.
int run(const std::vector<std::string> &words, int out, int err)
{
    // execv takes char *const[] for C's sake; it does not write the strings.
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        report(std::string("cannot fork: ") + std::strerror(errno));
        return 127;
    }
    if (child == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        std::fprintf(stderr, "guest_init: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

} // namespace

int main()
{
    // The initramfs has no device nodes, so the kernel found no console to
    // give this process: take it from devtmpfs.
    mount_or_report("devtmpfs", "/dev");
    const int console = open("/dev/console", O_RDWR | O_NOCTTY);
    if (console >= 0) {
        dup2(console, STDOUT_FILENO);
        dup2(console, STDERR_FILENO);
    }
    mount_or_report("proc", "/proc");
    mount_or_report("sysfs", "/sys");
    mkdir("/tmp", 01777);

    const std::vector<std::string> words = read_command();
    const int out = open_raw("/dev/ttyS1");
    const int err = open_raw("/dev/ttyS2");
    int status = 127;
    if (words.empty())
        report("no command in /command");
    else if (out >= 0 && err >= 0)
        status = run(words, out, err);
    // Every byte out of the ports before the power goes.
    if (out >= 0)
        tcdrain(out);
    if (err >= 0)
        tcdrain(err);
    report("exit status " + std::to_string(status));
    tcdrain(STDERR_FILENO);
    sync();
    reboot(RB_POWER_OFF);
    return status;
}
