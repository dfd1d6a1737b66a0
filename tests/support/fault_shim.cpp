// A shim that the tests preload (LD_PRELOAD) into the command, Python or Octave, to act at a known
// point of a run, when a file of a given name is opened, whatever the machine's speed:
//
//   MFCC39_SHIM_SIGNAL=NAME:SIGNAL[:group]  raises SIGNAL (its number) in the thread that opens
//       NAME, so that it is handled before the open goes on; with ":group", first sends it to the
//       whole process group, as a terminal's Ctrl-C does.
//   MFCC39_SHIM_HOLD=NAME:PATH  creates PATH.held, then waits until PATH exists before the open of
//       NAME goes on; after kHoldSeconds it goes on anyway and creates PATH.timedout.
//   MFCC39_SHIM_HOLD_READ=NAME:PATH  the same before the first read of NAME goes on.
//   MFCC39_SHIM_HOLD_OPENED=NAME:PATH  the same once the open of NAME has given its descriptor,
//       before the caller has it.
//   MFCC39_SHIM_HOLD_IN=FUNCTION:PATH  the same in the first call of FUNCTION by a thread other
//       than the process's first that takes what it guards: CRYPTO_THREAD_write_lock, libcrypto's
//       lock, or __cxa_guard_acquire, the C++ runtime's guard of a function-local static that the
//       caller then initialises.
//   MFCC39_SHIM_EIO=NAME:OFFSET  every read of NAME fails with EIO from byte OFFSET on, as a
//       failing disk or network mount does: a read that begins before OFFSET gives the bytes up to
//       it, and the next one fails. Reads are read(), pread() and pread64() on a descriptor that
//       an open of NAME gave.
//   MFCC39_SHIM_SYNC_EIO=1  every syncfs(), fsync() and fdatasync() fails with EIO, as a disk
//       that cannot keep what it was given does.
//   MFCC39_SHIM_HANDLED=SIGNAL:PATH  creates PATH each time the program's own handler of SIGNAL
//       (its number; one set by sigaction with sa_handler) has run: a test waits for that, where
//       the kernel sends the signal when it sees fit (a terminal hung up) and the delivery alone
//       says nothing of the handler.
//
//   MFCC39_SHIM_OPENS=PATH  appends the last component of every path opened to PATH, a line each,
//       in the order the opens go on, and a line "-- signal" once the signal that
//       MFCC39_SHIM_SIGNAL raises has been handled: what the program began after its handler
//       ran, however the threads were scheduled.
//
//   MFCC39_SHIM_OPENING=K  the actions take the K-th opening of NAME and those after it, not the
//       first (K 1, the default): a corpus run that shows its progress opens each file to read
//       its header when it makes the plan, then again to decode it, so that K 2 acts as it is
//       decoded.
//
// NAME is a file's last path component. Everything else passes straight to the library below.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int kHoldSeconds = 120;
constexpr long kPollNanoseconds = 1000000;

std::atomic<bool> signalled{false};

// MFCC39_SHIM_HANDLED: the program's handler, and the file made once it has run (set before the
// handler that reports it is installed).
std::atomic<void (*)(int)> programHandler{nullptr};
char handledPath[4096];
std::atomic<bool> held{false};
std::atomic<bool> heldRead{false};
std::atomic<bool> heldOpened{false};
std::atomic<bool> heldIn{false};
// The openings of each action's NAME so far.
std::atomic<long> signalOpenings{0};
std::atomic<long> holdOpenings{0};
std::atomic<long> readOpenings{0};
std::atomic<long> openedOpenings{0};

// What the reads of each descriptor, by its number, are to meet.
constexpr int kDescriptors = 65536;
constexpr unsigned char kFailing = 1;  // MFCC39_SHIM_EIO
constexpr unsigned char kHolding = 2;  // MFCC39_SHIM_HOLD_READ
std::atomic<unsigned char> marks[kDescriptors];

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

// Whether this opening, counted in `openings`, is one the actions take (MFCC39_SHIM_OPENING).
bool taken(std::atomic<long>& openings) {
    const char* value = std::getenv("MFCC39_SHIM_OPENING");
    const long first = value == nullptr ? 1 : std::atol(value);
    return openings.fetch_add(1) + 1 >= first;
}

// The part of `variable`'s value after its first colon.
std::string afterColon(const char* variable) {
    const char* value = std::getenv(variable);
    const char* colon = value == nullptr ? nullptr : std::strchr(value, ':');
    return colon == nullptr ? std::string() : std::string(colon + 1);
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

// Waits until PATH exists, as the hold actions do, having created PATH.held.
void hold(const std::string& path) {
    touch(path + ".held");
    const timespec poll{0, kPollNanoseconds};
    for (long waited = 0; !exists(path); waited += kPollNanoseconds) {
        if (waited >= kHoldSeconds * 1000000000L) {
            touch(path + ".timedout");
            break;
        }
        nanosleep(&poll, nullptr);
    }
}

// Appends `line` to MFCC39_SHIM_OPENS's file, in one write.
void note(const char* line);

void actOn(const char* path) {
    std::string rest;
    if (names("MFCC39_SHIM_SIGNAL", path, rest) && taken(signalOpenings) &&
        !signalled.exchange(true)) {
        const int signal = std::atoi(rest.c_str());
        if (rest.find(":group") != std::string::npos) {
            ::kill(0, signal);
        }
        // raise() returns once the handler has run in this thread: a line written before it
        // would let the other threads go on, unsignalled, while this one waits to be scheduled.
        std::raise(signal);
        note("-- signal");
    }
    if (names("MFCC39_SHIM_HOLD", path, rest) && taken(holdOpenings) && !held.exchange(true)) {
        hold(rest);
    }
    if (path != nullptr) {
        const char* slash = std::strrchr(path, '/');
        note(slash == nullptr ? path : slash + 1);
    }
}

// Holds an open of `path` that gave `descriptor`, when MFCC39_SHIM_HOLD_OPENED takes it.
int opened(int descriptor, const char* path) {
    std::string rest;
    if (descriptor >= 0 && names("MFCC39_SHIM_HOLD_OPENED", path, rest) && taken(openedOpenings) &&
        !heldOpened.exchange(true)) {
        hold(rest);
    }
    return descriptor;
}

// Holds the first call of `function` by a thread other than the process's first, when it is
// MFCC39_SHIM_HOLD_IN's.
void holdIn(const char* function) {
    std::string rest;
    if (names("MFCC39_SHIM_HOLD_IN", function, rest) &&
        syscall(SYS_gettid) != static_cast<long>(getpid()) && !heldIn.exchange(true)) {
        hold(rest);
    }
}

// Marks a descriptor that an open of `path` gave, or unmarks a closed one.
int mark(int descriptor, const char* path) {
    if (descriptor >= 0 && descriptor < kDescriptors) {
        std::string rest;
        const bool holding = names("MFCC39_SHIM_HOLD_READ", path, rest) && taken(readOpenings);
        const unsigned char wanted =
            (names("MFCC39_SHIM_EIO", path, rest) ? kFailing : 0) | (holding ? kHolding : 0);
        marks[descriptor].store(wanted);
    }
    return descriptor;
}

// What a read of `count` bytes at `offset` of `descriptor` may read: -1 with errno EIO where the
// failing bytes begin, else the count, cut at them. Holds the first read of a held file.
ssize_t allowed(int descriptor, std::size_t count, off_t offset) {
    if (descriptor < 0 || descriptor >= kDescriptors) {
        return static_cast<ssize_t>(count);
    }
    const unsigned char mark = marks[descriptor].load();
    if ((mark & kHolding) != 0 && !heldRead.exchange(true)) {
        hold(afterColon("MFCC39_SHIM_HOLD_READ"));
    }
    if ((mark & kFailing) == 0) {
        return static_cast<ssize_t>(count);
    }
    const auto failing = static_cast<off_t>(std::atoll(afterColon("MFCC39_SHIM_EIO").c_str()));
    if (offset >= failing) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(count), failing - offset));
}

// Runs the program's handler, then says so in the file (creat and close are async-signal-safe).
void reportHandled(int signal) {
    const int saved = errno;
    programHandler.load()(signal);
    const int fd = ::creat(handledPath, 0644);
    if (fd >= 0) {
        ::close(fd);
    }
    errno = saved;
}

// The signal of MFCC39_SHIM_HANDLED, -1 for none, and its file in `path`.
int handledSignal(std::string& path) {
    const char* value = std::getenv("MFCC39_SHIM_HANDLED");
    const char* colon = value == nullptr ? nullptr : std::strchr(value, ':');
    if (colon == nullptr) {
        return -1;
    }
    path = colon + 1;
    return std::atoi(value);
}

// The function `name` of the libraries below, found at its first call and kept without a guard:
// a function-local static's guard, taken by whichever thread calls first, would be found held for
// good by a process forked meanwhile.
template <typename Function>
class Next {
  public:
    explicit constexpr Next(const char* name) : name_(name) {}
    Function operator*() {
        Function found = function_.load();
        if (found == nullptr) {
            found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name_));
            function_.store(found);
        }
        return found;
    }

  private:
    const char* name_;
    std::atomic<Function> function_{nullptr};
};

Next<int (*)(const char*, int, ...)> realOpen("open");
Next<int (*)(const char*, int, ...)> realOpen64("open64");
Next<int (*)(int, const char*, int, ...)> realOpenat("openat");
Next<int (*)(int, const char*, int, ...)> realOpenat64("openat64");
Next<ssize_t (*)(int, void*, size_t)> realRead("read");
Next<ssize_t (*)(int, void*, size_t, off_t)> realPread("pread");
Next<ssize_t (*)(int, void*, size_t, off64_t)> realPread64("pread64");
Next<int (*)(int)> realClose("close");
Next<int (*)(int, const struct sigaction*, struct sigaction*)> realSigaction("sigaction");
Next<int (*)(int)> realSyncfs("syncfs");
Next<int (*)(int)> realFsync("fsync");
Next<int (*)(int)> realFdatasync("fdatasync");
Next<int (*)(void*)> realCryptoWriteLock("CRYPTO_THREAD_write_lock");
std::atomic<int (*)(void*)> privateCryptoWriteLock{nullptr};
Next<int (*)(std::uint64_t*)> realGuardAcquire("__cxa_guard_acquire");

// libcrypto's CRYPTO_THREAD_write_lock, for a call from `caller`: a library that Python loads for
// itself alone is not among those below the shim, but among those of the library that calls.
int (*cryptoWriteLockFor(const void* caller))(void*) {
    auto found = privateCryptoWriteLock.load();
    if (found == nullptr) {
        found = *realCryptoWriteLock;
    }
    Dl_info library{};
    if (found == nullptr && dladdr(caller, &library) != 0) {
        if (void* handle = dlopen(library.dli_fname, RTLD_LAZY | RTLD_NOLOAD)) {
            found = reinterpret_cast<int (*)(void*)>(dlsym(handle, "CRYPTO_THREAD_write_lock"));
            privateCryptoWriteLock.store(found);
            dlclose(handle);
        }
    }
    return found;
}

void note(const char* line) {
    const char* log = std::getenv("MFCC39_SHIM_OPENS");
    if (log == nullptr) {
        return;
    }
    const std::string text = std::string(line) + "\n";
    const int fd = (*realOpen)(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::abort();  // a test that reads the log must not read half of it
        }
        (*realClose)(fd);
    }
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
    return mark(opened((*realOpen)(path, flags, mode), path), path);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    actOn(path);
    return mark(opened((*realOpen64)(path, flags, mode), path), path);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    actOn(path);
    return mark(opened((*realOpenat)(folder, path, flags, mode), path), path);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    actOn(path);
    return mark(opened((*realOpenat64)(folder, path, flags, mode), path), path);
}

ssize_t read(int descriptor, void* into, size_t count) {
    const bool marked = descriptor >= 0 && descriptor < kDescriptors && marks[descriptor] != 0;
    const ssize_t allowedCount = marked ? allowed(descriptor, count, lseek(descriptor, 0, SEEK_CUR))
                                        : static_cast<ssize_t>(count);
    if (allowedCount < 0) {
        return -1;
    }
    return (*realRead)(descriptor, into, static_cast<size_t>(allowedCount));
}

ssize_t pread(int descriptor, void* into, size_t count, off_t offset) {
    const ssize_t allowedCount = allowed(descriptor, count, offset);
    if (allowedCount < 0) {
        return -1;
    }
    return (*realPread)(descriptor, into, static_cast<size_t>(allowedCount), offset);
}

ssize_t pread64(int descriptor, void* into, size_t count, off64_t offset) {
    const ssize_t allowedCount = allowed(descriptor, count, static_cast<off_t>(offset));
    if (allowedCount < 0) {
        return -1;
    }
    return (*realPread64)(descriptor, into, static_cast<size_t>(allowedCount), offset);
}

int close(int descriptor) {
    mark(descriptor, nullptr);
    return (*realClose)(descriptor);
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) noexcept {
    std::string path;
    if (action != nullptr && signal == handledSignal(path) &&
        (action->sa_flags & SA_SIGINFO) == 0 && action->sa_handler != SIG_DFL &&
        action->sa_handler != SIG_IGN && path.size() < sizeof handledPath) {
        std::memcpy(handledPath, path.c_str(), path.size() + 1);
        programHandler.store(action->sa_handler);
        struct sigaction reporting = *action;
        reporting.sa_handler = reportHandled;
        return (*realSigaction)(signal, &reporting, old);
    }
    return (*realSigaction)(signal, action, old);
}

int syncfs(int descriptor) {
    if (std::getenv("MFCC39_SHIM_SYNC_EIO") != nullptr) {
        errno = EIO;
        return -1;
    }
    return (*realSyncfs)(descriptor);
}

int fsync(int descriptor) {
    if (std::getenv("MFCC39_SHIM_SYNC_EIO") != nullptr) {
        errno = EIO;
        return -1;
    }
    return (*realFsync)(descriptor);
}

int fdatasync(int descriptor) {
    if (std::getenv("MFCC39_SHIM_SYNC_EIO") != nullptr) {
        errno = EIO;
        return -1;
    }
    return (*realFdatasync)(descriptor);
}

// libcrypto's, for MFCC39_SHIM_HOLD_IN; the lock's type is the library's own affair.
int CRYPTO_THREAD_write_lock(void* lock) {
    const int locked = cryptoWriteLockFor(__builtin_return_address(0))(lock);
    if (locked != 0) {
        holdIn("CRYPTO_THREAD_write_lock");
    }
    return locked;
}

// The C++ runtime's, for MFCC39_SHIM_HOLD_IN.
int __cxa_guard_acquire(std::uint64_t* guard) {
    const int initialises = (*realGuardAcquire)(guard);
    if (initialises != 0) {
        holdIn("__cxa_guard_acquire");
    }
    return initialises;
}
}
