// A shim that the tests preload (LD_PRELOAD) into the command, Python or Octave, to act at a known
// point of a run, the first time a file of a given name is opened, whatever the machine's speed:
//
//   MFCC39_SHIM_SIGNAL=NAME:SIGNAL[:group]  raises SIGNAL (its number) in the thread that opens
//       NAME, so that it is handled before the open goes on; with ":group", first sends it to the
//       whole process group, as a terminal's Ctrl-C does.
//   MFCC39_SHIM_HOLD=NAME:PATH  creates PATH.held, then waits until PATH exists before the open of
//       NAME goes on; after kHoldSeconds it goes on anyway and creates PATH.timedout.
//
// NAME is a file's last path component. Everything else passes straight to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int kHoldSeconds = 120;
constexpr long kPollNanoseconds = 1000000;

std::atomic<bool> signalled{false};
std::atomic<bool> held{false};

// The value of `variable` split at its first colon into NAME and the rest, when NAME is the last
// component of `path`.
bool names(const char* variable, const char* path, std::string& rest) {
    const char* value = std::getenv(variable);
    if (value == nullptr || path == nullptr) {
        return false;
    }
    const char* colon = std::strchr(value, ':');
    const char* slash = std::strrchr(path, '/');
    const char* last = slash == nullptr ? path : slash + 1;
    if (colon == nullptr || std::strlen(last) != static_cast<std::size_t>(colon - value) ||
        std::strncmp(last, value, static_cast<std::size_t>(colon - value)) != 0) {
        return false;
    }
    rest = colon + 1;
    return true;
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

void touch(const std::string& path) {
    const int fd = ::creat(path.c_str(), 0644);
    if (fd >= 0) {
        ::close(fd);
    }
}

void actOn(const char* path) {
    std::string rest;
    if (names("MFCC39_SHIM_SIGNAL", path, rest) && !signalled.exchange(true)) {
        const int signal = std::atoi(rest.c_str());
        if (rest.find(":group") != std::string::npos) {
            ::kill(0, signal);
        }
        std::raise(signal);
    }
    if (names("MFCC39_SHIM_HOLD", path, rest) && !held.exchange(true)) {
        touch(rest + ".held");
        const timespec poll{0, kPollNanoseconds};
        for (long waited = 0; !exists(rest); waited += kPollNanoseconds) {
            if (waited >= kHoldSeconds * 1000000000L) {
                touch(rest + ".timedout");
                break;
            }
            nanosleep(&poll, nullptr);
        }
    }
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}
}  // namespace

extern "C" {
int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    actOn(path);
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    actOn(path);
    return next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    actOn(path);
    return next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    actOn(path);
    return next<int (*)(int, const char*, int, ...)>("openat64")(folder, path, flags, mode);
}
}
