/*
 * Runs a shell command whose standard output is a descriptor the caller gives, and waits until it
 * ends or a stop is asked for. SpawnSettings prepares the child; the loop in runPipe then watches
 * the stop flag, the command's standard error and its end, in rounds of about 20 ms at most when
 * nothing arrives. The child leads a process group of its own, so one kill reaches what it started
 * in that group. It is reaped once, after the loop, and if it failed endOf and lastLines word the
 * message.
 */
#include "pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "files.h"

extern char** environ;

namespace {
constexpr int kPollMilliseconds = 20;          // how often a stop is looked for
constexpr std::size_t kErrorBytesKept = 4096;  // of the command's standard error, the last
constexpr std::size_t kErrorLinesShown = 5;    // of those, the lines in the message
constexpr const char* kShell = "/bin/sh";

// The last lines of what the command wrote on standard error, on one line each joined by " | ".
std::string lastLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    std::string shown;
    // Blank lines are already gone and do not count. Of seven lines, first is 7 - 5 = 2, so
    // indexes 2 to 6 are shown.
    const std::size_t first = lines.size() > kErrorLinesShown ? lines.size() - kErrorLinesShown : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        shown += (shown.empty() ? "" : " | ") + lines[i];
    }
    return shown;
}

std::string endOf(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with status " + std::to_string(status);
}

// Keeps the last kErrorBytesKept bytes read from `fd`; false once it is at its end.
bool readSome(int fd, std::string& kept) {
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
        // An interrupted or empty read is tried again in a later round; any other error is treated
        // like the end.
        return errno == EINTR || errno == EAGAIN;
    }
    if (got == 0) {
        return false;
    }
    kept.append(buffer, static_cast<std::size_t>(got));
    // With 4000 bytes kept and 1024 read, the first 928 of the 5024 are dropped, so memory stays
    // bounded however much the command writes.
    if (kept.size() > kErrorBytesKept) {
        kept.erase(0, kept.size() - kErrorBytesKept);
    }
    return true;
}

// The spawn's settings: a process group of its own, the default signal dispositions (this
// process ignores SIGPIPE, which a command in a pipe needs) and no signal blocked.
class SpawnSettings {
  public:
    SpawnSettings(int output, int error) {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&defaults, signal);
        }
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // Group 0 means a new group numbered as the child's own process id, which is what lets
        // runPipe kill it by -child.
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // A command that reads its standard input finds it at its end at once, instead of taking
        // this process's input.
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The copies dup2 makes do not carry close-on-exec, so they reach the command although the
        // pipe's own ends do not.
        posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, error, STDERR_FILENO);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    // A copy would destroy the same attributes and actions a second time.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};
}  // namespace

PipeOutcome runPipe(const std::string& command, int output, const std::atomic<bool>& stop) {
    PipeOutcome outcome;
    int ends[2];
    // O_CLOEXEC keeps both ends out of other programs this process starts; a stray copy of the
    // writing end would hold back the end of standard error.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        outcome.message = std::string("could not be started: ") + std::strerror(errno);
        return outcome;
    }
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    pid_t child = -1;
    {
        const SpawnSettings settings(output, writer.get());
        // The argument array takes pointers to writable characters, so the constants are copied
        // into strings that live until the spawn returns.
        std::string shell = kShell;
        std::string flag = "-c";
        std::string text = command;
        char* arguments[] = {shell.data(), flag.data(), text.data(), nullptr};
        const int failed = posix_spawn(&child, kShell, settings.actions(), settings.attributes(),
                                       arguments, environ);
        // posix_spawn returns its error number, so the message uses that and not errno.
        if (failed != 0) {
            outcome.message = std::string("could not be started: ") + std::strerror(failed);
            return outcome;
        }
    }
    // This process's own writing end has to go: while it is open the reader never reaches its end,
    // and the loop below would not finish by itself.
    writer.close();
    std::string errors;
    bool errorsOpen = true;
    bool ended = false;
    while (true) {
        // The whole group is killed, not the shell alone; the shell itself is still reaped below.
        if (stop.load()) {
            kill(-child, SIGKILL);
            outcome.stopped = true;
            break;
        }
        if (errorsOpen) {
            pollfd readable{reader.get(), POLLIN, 0};
            // A hang-up also makes poll return more than 0, and the read then finds the end and
            // clears errorsOpen.
            if (poll(&readable, 1, kPollMilliseconds) > 0) {
                errorsOpen = readSome(reader.get(), errors);
            }
        } else if (!ended) {
            // Standard error can close before the command ends; a poll on nothing then serves as a
            // sleep, so that the loop does not spin.
            poll(nullptr, 0, kPollMilliseconds);
        }
        if (!ended) {
            // Seen without reaping it, so that its group's number is not taken by another
            // process before the group is killed.
            siginfo_t info{};
            // With WNOHANG waitid also returns 0 when the child is still running; si_pid, zeroed
            // above, then tells the two apart.
            ended =
                waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == child;
            if (ended) {
                kill(-child, SIGKILL);  // what it left running in the background
            }
        }
        // Both are needed: when the command ends, its last error lines may still wait in the pipe.
        if (ended && !errorsOpen) {
            break;
        }
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then repeated so that no
    // zombie stays behind.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // After a stop the status may tell only of the SIGKILL sent above, so no message is made from
    // it.
    if (outcome.stopped) {
        return outcome;
    }
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outcome.ok) {
        const std::string said = lastLines(errors);
        outcome.message = endOf(status) + (said.empty() ? "" : ": " + said);
    }
    return outcome;
}
