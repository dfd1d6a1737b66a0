/*
 * Puts finished outputs in place in one step and uses flock to tell a live run's files from a dead
 * one's. RunLock::acquire draws the token that TemporaryFile::create works into its file names;
 * removeLeftovers reads that token back with isTemporaryName and asks runIsGone whether its owner
 * still lives. A temporary file goes through create, writes, close, identity if wanted, and
 * rename, in that order. Folder descriptors passed as plain ints are borrowed, so they must stay
 * open as long as the objects that keep them. Failures come back as false, mostly with a text or
 * errno.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace {
// 16 digits carry 64 bits. The name parsers count on this length, so names made with another
// length are no longer recognised.
constexpr std::size_t kTokenDigits = 16;
// A temporary name keeps at most this much of its final name, so that it stays within the 255
// bytes a name may have.
constexpr std::size_t kKeptNameBytes = 180;
constexpr const char* kTemporarySuffix = ".part";
constexpr mode_t kFileMode = 0644;  // as umask allows
constexpr mode_t kFolderMode = 0755;
// A run lock still under its pending name this long after it was written belongs to a run killed
// while taking it (taking one takes microseconds).
constexpr time_t kPendingLockSeconds = 60;
constexpr const char* kPendingSuffix = ".new";

// Takes lower case only, as randomToken writes it. A range that runs past the end gives false
// instead of reading outside the text.
bool isHexDigits(const std::string& text, std::size_t start, std::size_t count) {
    if (start + count > text.size()) {
        return false;
    }
    for (std::size_t i = start; i < start + count; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// isRunLockName has to accept what this builds, so the two change together.
std::string runLockName(const std::string& token) {
    return "run-" + token + ".lock";
}

// Whether `name` is a run lock's name, with kPendingSuffix after it when `pending`.
bool isRunLockName(const std::string& name, bool pending) {
    const std::string tail = pending ? std::string(".lock") + kPendingSuffix : ".lock";
    // The length comes first: 4 + 16 + 5 = 25 bytes, or 29 with ".new". Once it matches, the
    // offsets used after it are within the name.
    return name.size() == 4 + kTokenDigits + tail.size() && name.compare(0, 4, "run-") == 0 &&
           isHexDigits(name, 4, kTokenDigits) &&
           name.compare(4 + kTokenDigits, std::string::npos, tail) == 0;
}

// Whether the pending run lock `name` was left by a run killed while taking it: held by nobody
// and unchanged for kPendingLockSeconds.
bool pendingLockIsStale(int stateFolder, const std::string& name) {
    // A symlink under this name fails to open and so counts as not stale.
    Descriptor lock(openat(stateFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // acquire creates the file a moment before it locks it, so an unheld lock alone proves nothing
    // and the age is asked too. A file written at second 1000 becomes stale at 1061. The shared
    // lock taken by the test goes when `lock` closes on return.
    return lock && fstat(lock.get(), &status) == 0 &&
           status.st_mtime + kPendingLockSeconds < time(nullptr) &&
           flock(lock.get(), LOCK_SH | LOCK_NB) == 0;
}

// Whether flock's failure says that locks do not work here, rather than that one is held.
bool locksUnsupported(int error) {
    // EWOULDBLOCK is absent because it means that the lock is held; acquire treats it, like other
    // errors outside this list, as another run at work.
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}
}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    close();
}

// The descriptor is forgotten before the result is known, so a second call returns true and the
// destructor closes nothing twice. Trying again after a fault could hit a number that another
// thread has since been given.
bool Descriptor::close() {
    if (fd_ < 0) {
        return true;
    }
    const int fd = release();
    return ::close(fd) == 0;
}

FileIdentity identityOf(const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = static_cast<int64_t>(status.st_size);
    // The cast comes before the multiplication, so the product is computed in 64 bits whatever the
    // width of time_t. 1700000000 s and 5 ns give 1700000000000000005.
    identity.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                          static_cast<int64_t>(status.st_mtim.tv_nsec);
    return identity;
}

bool readWhole(int fd, std::string& text) {
    text.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal arrived before any byte was read; nothing is lost by asking again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file and a success. On a fault `text` keeps what was read up to
        // then.
        if (got <= 0) {
            return got == 0;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

namespace {
// Writes all bytes at `offset`, or at the file's position when `offset` is negative.
bool writeFrom(int fd, const void* data, std::size_t size, int64_t offset) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = offset < 0 ? write(fd, bytes, size)
                                           : pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of nothing sets no errno, so one is supplied for the caller's message; going
            // round again could loop for ever.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        // A negative offset has to stay negative: -1 plus 4 written bytes would be 3, and the next
        // turn would switch to pwrite at byte 3.
        if (offset >= 0) {
            offset += written;
        }
    }
    return true;
}
}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    return writeFrom(fd, data, size, -1);
}

// `offset` must not be negative, since writeFrom reads that as "at the file's position". pwrite
// leaves that position where it was.
bool writeAllAt(int fd, const void* data, std::size_t size, int64_t offset) {
    return writeFrom(fd, data, size, offset);
}

Descriptor reopenFolder(int folder) {
    return Descriptor(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool makeFolders(const std::string& path, std::string& error) {
    // The search starts at 1 to pass over a leading slash: "/a/b" makes "/a", then "/a/b". The
    // last turn, with `end` at npos, takes the whole path.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            error = "cannot make '" + part + "': " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    // mkdir reports EEXIST for a plain file as well, so the result is checked here. stat follows
    // symlinks, so a symlink to a folder is accepted; an empty path fails.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = "'" + path + "' is not a folder";
        return false;
    }
    return true;
}

Descriptor openFolderBelow(int root, const std::string& relative, bool make, std::string& error) {
    // Works on a duplicate, so that the caller keeps `root` and owns the result separately.
    Descriptor folder(fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!folder) {
        error = std::string("cannot open the output folder: ") + std::strerror(errno);
        return folder;
    }
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        // Doubled slashes give empty parts, which are passed over: "a//b" opens "a", then "b".
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        // Made first: a folder another process makes at the same moment is no fault.
        if (make && mkdirat(folder.get(), part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            error =
                "cannot make the folder '" + relative.substr(0, end) + "': " + std::strerror(errno);
            return Descriptor();
        }
        // O_NOFOLLOW covers just the last name of a path, which is why each part is opened by
        // itself, relative to the folder before it.
        const int next =
            openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved first, because building the message may change errno. A symlink can show up as
            // ELOOP or as ENOTDIR, so both share one explanation.
            const int cause = errno;
            error = "cannot open the folder '" + relative.substr(0, end) + "': " +
                    (cause == ELOOP || cause == ENOTDIR
                         ? std::string("it is a symlink or not a folder, and outputs stay inside "
                                       "the output folder")
                         : std::string(std::strerror(cause)));
            return Descriptor();
        }
        // The assignment closes the folder above, so a deep path does not pile up open
        // descriptors.
        folder = Descriptor(next);
    }
    return folder;
}

std::string randomToken() {
    std::random_device device;
    std::string token;
    static const char kDigits[] = "0123456789abcdef";
    // One draw gives 8 digits, lowest four bits first, so two draws fill a token; 0x0000001f
    // becomes "f1000000".
    while (token.size() < kTokenDigits) {
        uint32_t bits = device();
        for (int i = 0; i < 8 && token.size() < kTokenDigits; ++i, bits >>= 4) {
            token += kDigits[bits & 0xF];
        }
    }
    return token;
}

TemporaryFile::~TemporaryFile() {
    // An empty name means that create made nothing, and done_ that the file now bears its final
    // name; in both cases there is nothing to remove.
    if (!done_ && !name_.empty()) {
        file_.close();
        unlinkat(folder_, name_.c_str(), 0);
    }
}

bool TemporaryFile::create(int folder, const std::string& finalName, const std::string& runToken,
                           std::string& error) {
    folder_ = folder;
    finalName_ = finalName;
    // With the longest kept part the name is 1 + 180 + 1 + 16 + 1 + 16 + 5 = 220 bytes. The cut
    // affects the temporary name alone; rename uses the full final name.
    const std::string kept = finalName.substr(0, kKeptNameBytes);
    for (;;) {
        // "a.npy" becomes ".a.npy.TOKEN.RANDOM.part", the layout isTemporaryName takes apart.
        name_ = "." + kept + "." + runToken + "." + randomToken() + kTemporarySuffix;
        const int fd = openat(folder, name_.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            file_ = Descriptor(fd);
            return true;
        }
        // O_EXCL refuses a name that exists, so a clash draws a new random part and leaves the
        // other file untouched.
        if (errno != EEXIST) {
            error = "cannot create a file beside '" + finalName + "': " + std::strerror(errno);
            // Keeps the destructor from removing a name this object does not own.
            name_.clear();
            return false;
        }
    }
}

bool TemporaryFile::close(std::string& error) {
    if (!file_.close()) {
        error = "cannot write '" + finalName_ + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// Looks the file up by its temporary name, so it must be called before rename. Renaming changes
// neither inode, size nor modification time, so the answer still holds afterwards.
bool TemporaryFile::identity(FileIdentity& identity, std::string& error) const {
    struct stat status {};
    if (fstatat(folder_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = "cannot read back '" + finalName_ + "': " + std::strerror(errno);
        return false;
    }
    identity = identityOf(status);
    return true;
}

// A fault in close stops here, and whatever stood under the final name stays as it was.
bool TemporaryFile::commit(std::string& error) {
    return close(error) && rename(error);
}

bool TemporaryFile::rename(std::string& error) {
    // Both names are in one folder, so this is a single atomic step that replaces an earlier file
    // of that name.
    if (renameat(folder_, name_.c_str(), folder_, finalName_.c_str()) != 0) {
        error =
            "cannot rename the complete '" + finalName_ + "' into place: " + std::strerror(errno);
        return false;
    }
    done_ = true;
    return true;
}

bool isTemporaryName(const std::string& name, std::string& runToken) {
    const std::size_t suffix = std::strlen(kTemporarySuffix);
    // "." name "." token "." random ".part"
    const std::size_t tail = 2 * (kTokenDigits + 1) + suffix;
    // `tail` is 2 * 17 + 5 = 39 bytes, and the leading dot makes 40 the shortest name accepted.
    if (name.size() < tail + 1 || name[0] != '.' ||
        name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0) {
        return false;
    }
    // Counted from the end, since the kept name may hold dots itself. ".a.npy." with its tail is
    // 45 bytes long: the token starts at 45 - 39 + 1 = 7 and the random part at 24.
    const std::size_t token = name.size() - tail + 1;
    const std::size_t random = token + kTokenDigits + 1;
    if (name[token - 1] != '.' || name[random - 1] != '.' ||
        !isHexDigits(name, token, kTokenDigits) || !isHexDigits(name, random, kTokenDigits)) {
        return false;
    }
    runToken = name.substr(token, kTokenDigits);
    return true;
}

RunLock::~RunLock() {
    // The name goes while the lock is still held, as members are destroyed after this body; others
    // therefore find it held or missing. The plan's lock file is left, because removing it could
    // let two runs lock different files under one name.
    if (runLock_) {
        unlinkat(stateFolder_, runLockName(token_).c_str(), 0);
    }
}

bool RunLock::acquire(int stateFolder, const std::string& planName, std::string& error) {
    stateFolder_ = stateFolder;
    const std::string nameLock = planName + ".lock";
    // No O_EXCL here: the file may remain from an earlier run, and the lock on it is what counts.
    nameLock_ = Descriptor(openat(stateFolder, nameLock.c_str(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!nameLock_) {
        error = "cannot write in the output folder's " + std::string(kStateFolder) + ": " +
                std::strerror(errno);
        return false;
    }
    // LOCK_NB reports a held lock at once instead of waiting for the other run to end.
    if (flock(nameLock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (!locksUnsupported(errno)) {
            error = "another run is writing " + planName + " in this output folder now";
            return false;
        }
        locksWork_ = false;
    }
    // The run's own lock appears under its final name already held, so that nobody can find it
    // free while the run lives.
    token_ = randomToken();
    const std::string name = runLockName(token_);
    const std::string pending = name + kPendingSuffix;
    runLock_ = Descriptor(openat(stateFolder, pending.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!runLock_) {
        error = "cannot write in the output folder's " + std::string(kStateFolder) + ": " +
                std::strerror(errno);
        return false;
    }
    // The file is new and under a random name, so a refusal is read as locks not working, not as a
    // rival.
    if (locksWork_ && flock(runLock_.get(), LOCK_EX | LOCK_NB) != 0) {
        locksWork_ = false;
    }
    const std::string owner = "pid " + std::to_string(getpid()) + "\n";
    // The lock belongs to the open file and not to its name, so it survives the rename.
    if (!writeAll(runLock_.get(), owner.data(), owner.size()) ||
        renameat(stateFolder, pending.c_str(), stateFolder, name.c_str()) != 0) {
        error = "cannot write in the output folder's " + std::string(kStateFolder) + ": " +
                std::strerror(errno);
        unlinkat(stateFolder, pending.c_str(), 0);
        // Emptied so that the destructor does not try to remove a final name that was not reached.
        // The plan's lock stays held until this object goes.
        runLock_ = Descriptor();
        return false;
    }
    return true;
}

bool runIsGone(int stateFolder, const std::string& runToken) {
    Descriptor lock(
        openat(stateFolder, runLockName(runToken).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock) {
        // A missing lock means the run ended or was cleaned up. Other faults, such as a lack of
        // descriptors, count as alive, so that doubt removes nothing.
        return errno == ENOENT;
    }
    // A shared lock lets several checkers succeed together but conflicts with the owner's
    // exclusive one. That holds within one process too, so a run sees its own token as alive.
    return flock(lock.get(), LOCK_SH | LOCK_NB) == 0;
}

void removeLeftovers(int folder, int stateFolder) {
    Descriptor copy = reopenFolder(folder);
    DIR* listing = copy ? fdopendir(copy.get()) : nullptr;
    if (listing == nullptr) {
        return;
    }
    copy.release();  // the listing owns it now
    // Names are gathered first and removed after the listing, so that the folder is not changed by
    // this loop while it is being read.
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
        // The result is ignored, as another run may have removed the same leftover first.
        unlinkat(folder, name.c_str(), 0);
    }
}
