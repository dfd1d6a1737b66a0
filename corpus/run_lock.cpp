#include "run_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fields.h"

namespace {
// A run lock still under its pending name this long after it was written belongs to a run killed
// while taking it (taking one takes microseconds).
constexpr time_t kPendingLockSeconds = 60;
constexpr const char* kPendingSuffix = ".new";
// Held while a run compares its claims with the live runs' and makes its own known, so that two
// runs that start at once see each other.
constexpr const char* kClaimsLock = "claims.lock";

std::string runLockName(const std::string& token) {
    return "run-" + token + ".lock";
}

// Whether `name` is a run lock's name, with kPendingSuffix after it when `pending`.
bool isRunLockName(const std::string& name, bool pending) {
    const std::string tail = pending ? std::string(".lock") + kPendingSuffix : ".lock";
    return name.size() == 4 + kTokenDigits + tail.size() && name.compare(0, 4, "run-") == 0 &&
           isToken(name, 4) && name.compare(4 + kTokenDigits, std::string::npos, tail) == 0;
}

// Whether the pending run lock `name` was left by a run killed while taking it: held by nobody
// and unchanged for kPendingLockSeconds.
bool pendingLockIsStale(int stateFolder, const std::string& name) {
    std::string cause;
    HeldLock lock;
    lock.open(stateFolder, name, O_RDONLY, cause);
    struct stat status {};
    return lock && fstat(lock.get(), &status) == 0 &&
           status.st_mtime + kPendingLockSeconds < time(nullptr) &&
           flock(lock.get(), LOCK_SH | LOCK_NB) == 0;
}

// The lock of a plan's name, which its run holds for as long as it lives.
std::string nameLockName(const std::string& planName) {
    return planName + ".lock";
}

// Whether flock's failure says that locks do not work here, rather than that one is held.
bool locksUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// A run lock's text: "pid N", then each claim, escaped, a line each.
std::string lockText(const std::vector<std::string>& claims) {
    std::string text = "pid " + std::to_string(getpid()) + "\n";
    for (const std::string& claim : claims) {
        text += escapeField(claim);
        text += '\n';
    }
    return text;
}

// The descriptors that this process holds locks through: process-wide, since a fork handler must
// find them wherever they are.
struct HeldLocks {
    // Guards `descriptors`; held across fork(), and across the open of each descriptor until it is
    // listed, so that the child's list holds every one it has.
    std::mutex mutex;
    std::vector<int> descriptors;
};

HeldLocks heldLocks;

void lockHeldLocks() {
    heldLocks.mutex.lock();
}

void unlockHeldLocks() {
    heldLocks.mutex.unlock();
}

// In the child, with only the thread that forked: /dev/null in place of each descriptor, so that
// the child's copy no longer keeps the lock, while the number stays valid for the one who owns it.
void releaseHeldLocksInChild() {
    for (const int fd : heldLocks.descriptors) {
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || dup3(null, fd, O_CLOEXEC) < 0) {
            close(fd);  // no /dev/null to be had: the lock matters more than the number
        }
        if (null >= 0) {
            close(null);
        }
    }
    heldLocks.descriptors.clear();
    heldLocks.mutex.unlock();
}

// Registered as the program or module loads, before any thread of its runs: registered by a
// run's thread instead, it could leave a process forked meanwhile a guard of it held for good.
const int kHeldLocksHandlers =
    pthread_atfork(lockHeldLocks, unlockHeldLocks, releaseHeldLocksInChild);

// The runs that are live now, but the one of `ownToken`: each one's first line ("pid N") and the
// claims it holds.
std::vector<std::pair<std::string, std::vector<std::string>>> liveClaims(
    int stateFolder, const std::string& ownToken) {
    std::vector<std::pair<std::string, std::vector<std::string>>> live;
    Descriptor copy = reopenFolder(stateFolder);
    DIR* listing = copy ? fdopendir(copy.get()) : nullptr;
    if (listing == nullptr) {
        return live;
    }
    copy.release();  // the listing owns it now
    std::vector<std::string> locks;
    while (const dirent* entry = readdir(listing)) {
        if (isRunLockName(entry->d_name, false) && entry->d_name != runLockName(ownToken)) {
            locks.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    for (const std::string& name : locks) {
        std::string cause;
        std::string text;
        HeldLock lock;
        lock.open(stateFolder, name, O_RDONLY, cause);
        if (!lock || flock(lock.get(), LOCK_SH | LOCK_NB) == 0 || !readWhole(lock.get(), text)) {
            continue;  // gone, or not there any more
        }
        const std::size_t firstLine = text.find('\n');
        if (firstLine == std::string::npos) {
            continue;
        }
        std::vector<std::string> claims;
        for (std::size_t start = firstLine + 1, end = text.find('\n', start);
             end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
            std::string claim;
            if (unescapeField(text.substr(start, end - start), claim)) {
                claims.push_back(std::move(claim));
            }
        }
        live.emplace_back(text.substr(0, firstLine), std::move(claims));
    }
    return live;
}

// Why `claims` may not be taken while the runs that are live now hold theirs: "" when none of them
// claims one of them.
std::string overlapWithLiveRuns(int stateFolder, const std::vector<std::string>& claims) {
    if (claims.empty()) {
        return "";
    }
    const std::unordered_set<std::string> mine(claims.begin(), claims.end());
    for (const auto& [owner, held] : liveClaims(stateFolder, "")) {
        std::size_t shared = 0;
        std::string example;
        for (const std::string& claim : held) {
            if (mine.count(claim) != 0 && shared++ == 0) {
                example = claim;
            }
        }
        if (shared > 0) {
            return "another run (" + owner + ") writes " + std::to_string(shared) +
                   " of this run's outputs in this output folder now, '" + example +
                   "' among them: run this one when that one has ended, or into another output "
                   "folder";
        }
    }
    return "";
}

// Holds the OUTDIR-wide claims lock through `lock`; false with `error` set.
bool lockClaims(int stateFolder, HeldLock& lock, std::string& error) {
    std::string cause;
    lock.open(stateFolder, kClaimsLock, O_RDWR | O_CREAT, cause);
    if (!lock) {
        error = "cannot write in the output folder's " + std::string(kStateFolder) + ": " +
                kClaimsLock + ": " + cause;
        return false;
    }
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = std::string("cannot lock the output folder's claims: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}
}  // namespace

HeldLock::~HeldLock() {
    reset();
}

void HeldLock::open(int folder, const std::string& name, int flags, std::string& cause) {
    reset();
    if (kHeldLocksHandlers != 0) {
        std::abort();  // only for lack of memory as the library loaded
    }
    const std::lock_guard<std::mutex> guard(heldLocks.mutex);
    file_ = openOwnFile(folder, name, flags, cause);
    const int error = errno;
    if (file_) {
        heldLocks.descriptors.push_back(file_.get());
    }
    errno = error;
}

void HeldLock::reset() {
    if (!file_) {
        return;
    }
    const std::lock_guard<std::mutex> guard(heldLocks.mutex);
    auto& held = heldLocks.descriptors;
    held.erase(std::remove(held.begin(), held.end(), file_.get()), held.end());
    file_.close();
}

RunLock::~RunLock() {
    if (runLock_) {
        unlinkat(stateFolder_, runLockName(token_).c_str(), 0);
    }
}

bool RunLock::acquire(int stateFolder, const std::string& planName, std::string& error,
                      const std::vector<std::string>& claims) {
    if (take(stateFolder, planName, error, claims)) {
        return true;
    }
    nameLock_.reset();  // a run refused holds nothing
    return false;
}

bool RunLock::take(int stateFolder, const std::string& planName, std::string& error,
                   const std::vector<std::string>& claims) {
    stateFolder_ = stateFolder;
    const std::string nameLock = nameLockName(planName);
    std::string cause;
    nameLock_.open(stateFolder, nameLock, O_RDWR | O_CREAT, cause);
    if (!nameLock_) {
        error = "cannot write in the output folder's " + std::string(kStateFolder) + ": " +
                nameLock + ": " + cause;
        return false;
    }
    if (flock(nameLock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (!locksUnsupported(errno)) {
            error = "another run is writing " + planName + " in this output folder now";
            return false;
        }
        locksWork_ = false;
    }
    // Overlapping plans are refused: the claims of the live runs are read, and this run's made
    // known, under one lock.
    HeldLock claiming;
    if (locksWork_ && !claims.empty()) {
        if (!lockClaims(stateFolder, claiming, error)) {
            return false;
        }
        error = overlapWithLiveRuns(stateFolder, claims);
        if (!error.empty()) {
            return false;
        }
    }
    // The run's own lock appears under its final name already held, so that nobody can find it
    // free while the run lives.
    token_ = randomToken();
    const std::string name = runLockName(token_);
    const std::string pending = name + kPendingSuffix;
    runLock_.open(stateFolder, pending, O_RDWR | O_CREAT | O_EXCL, cause);
    if (!runLock_) {
        error = "cannot write in the output folder's " + std::string(kStateFolder) + ": " + cause;
        return false;
    }
    if (locksWork_ && flock(runLock_.get(), LOCK_EX | LOCK_NB) != 0) {
        locksWork_ = false;
    }
    const std::string text = lockText(claims);
    if (!writeAll(runLock_.get(), text.data(), text.size()) ||
        renameat(stateFolder, pending.c_str(), stateFolder, name.c_str()) != 0) {
        error = "cannot write in the output folder's " + std::string(kStateFolder) + ": " +
                std::strerror(errno);
        unlinkat(stateFolder, pending.c_str(), 0);
        runLock_.reset();
        return false;
    }
    return true;
}

void RunLock::forUnclaimed(const std::vector<std::string>& claims,
                           const std::function<void(std::size_t i)>& act) const {
    if (!locksWork_) {
        return;  // no telling a live run from a gone one
    }
    HeldLock claiming;
    std::string error;
    if (!lockClaims(stateFolder_, claiming, error)) {
        return;
    }
    std::unordered_set<std::string> taken;
    for (const auto& [owner, held] : liveClaims(stateFolder_, token_)) {
        taken.insert(held.begin(), held.end());
    }
    for (std::size_t i = 0; i < claims.size(); ++i) {
        if (taken.count(claims[i]) == 0) {
            act(i);
        }
    }
}

void RunLock::whilePlanIdle(const std::string& planName, const std::function<void()>& act) const {
    std::string cause;
    HeldLock lock;
    lock.open(stateFolder_, nameLockName(planName), O_RDONLY, cause);
    if (!lock) {
        if (errno == ENOENT) {
            act();  // the plan has not run here
        }
        return;
    }
    if (!locksWork_ || flock(lock.get(), LOCK_EX | LOCK_NB) == 0 || locksUnsupported(errno)) {
        act();
    }
}

bool runIsGone(int stateFolder, const std::string& runToken) {
    std::string cause;
    HeldLock lock;
    lock.open(stateFolder, runLockName(runToken), O_RDONLY, cause);
    if (!lock) {
        return errno == ENOENT;  // anything else there, a FIFO say, is no proof
    }
    return flock(lock.get(), LOCK_SH | LOCK_NB) == 0;
}

void removeLeftovers(int folder, int stateFolder) {
    Descriptor copy = reopenFolder(folder);
    DIR* listing = copy ? fdopendir(copy.get()) : nullptr;
    if (listing == nullptr) {
        return;
    }
    copy.release();  // the listing owns it now
    std::vector<std::string> gone;
    while (const dirent* entry = readdir(listing)) {
        std::string token;
        const std::string name = entry->d_name;
        if (isTemporaryName(name, token) && runIsGone(stateFolder, token)) {
            gone.push_back(name);
        } else if (folder == stateFolder && isRunLockName(name, false) &&
                   runIsGone(stateFolder, name.substr(4, kTokenDigits))) {
            gone.push_back(name);
        } else if (folder == stateFolder && isRunLockName(name, true) &&
                   pendingLockIsStale(stateFolder, name)) {
            gone.push_back(name);
        }
    }
    closedir(listing);
    for (const std::string& name : gone) {
        unlinkat(folder, name.c_str(), 0);
    }
}
