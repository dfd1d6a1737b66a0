/*
 * Wraps the system calls for files and folders so that callers get whole results or a reported
 * cause. Reads and writes are repeated until complete, opening refuses what is not a regular file,
 * and folders are walked from an open descriptor. A file is replaced by writing a TemporaryFile,
 * named by TemporaryNames, in the same folder and renaming it over the final name; writeWholeFile
 * runs those steps in their required order. Failures come back as false or an empty Descriptor,
 * with the cause in an error text or in errno.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "mfcc39_audio.h"
#include "paths.h"

namespace {
// A temporary name keeps at most this much of its final name, so that it stays within the 255
// bytes a name may have.
constexpr std::size_t kKeptNameBytes = 180;
// Shared by TemporaryNames::next and isTemporaryName; leftovers written under another suffix would
// no longer be recognised.
constexpr const char* kTemporarySuffix = ".part";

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
            // A write of no bytes sets no errno, so one is supplied for callers that turn it into
            // text.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        // pwrite leaves the file's position alone, so the offset is moved on by hand; write moves
        // the position itself.
        if (offset >= 0) {
            offset += written;
        }
    }
    return true;
}
}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test, assigning a descriptor to itself would close the file it is meant to
    // keep.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    close();
}

bool Descriptor::close() {
    if (fd_ < 0) {
        return true;
    }
    // Given up before the system call, so that a failed close is not tried again: by then the
    // number could belong to another file. A second close() finds nothing open and returns true.
    const int fd = release();
    return ::close(fd) == 0;
}

FileIdentity identityOf(const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = static_cast<int64_t>(status.st_size);
    // Seconds and nanoseconds in one number: 5 s and 7 ns give 5000000007.
    identity.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                          static_cast<int64_t>(status.st_mtim.tv_nsec);
    return identity;
}

Descriptor openRegularFile(int folder, const std::string& name, int flags, std::string& cause,
                           mode_t mode) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no peer.
    Descriptor file(openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
    struct stat status {};
    if (!file) {
        // Kept because fstatat below may overwrite errno, which is restored for the caller before
        // returning.
        const int error = errno;
        // A FIFO opened for writing without a reader refuses with ENXIO, which names no cause.
        cause = fstatat(folder, name.c_str(), &status,
                        (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
                        !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)
                    ? notRegularFile(status.st_mode)
                    : std::strerror(error);
        errno = error;
        return file;
    }
    if (fstat(file.get(), &status) != 0) {
        cause = std::strerror(errno);
        return Descriptor();
    }
    // Checked on the open descriptor and not by name, so the file examined is the one that will be
    // used even if the name is changed meanwhile.
    if (!S_ISREG(status.st_mode)) {
        cause = notRegularFile(status.st_mode);
        // No call has failed at this point, so errno is given a value to go with the cause.
        errno = EINVAL;
        return Descriptor();
    }
    // Non-blocking mode was wanted for the open alone. Starting from the current flags keeps
    // others, such as O_APPEND, in force.
    const int kept = fcntl(file.get(), F_GETFL);
    if (kept < 0 || fcntl(file.get(), F_SETFL, kept & ~O_NONBLOCK) != 0) {
        cause = std::strerror(errno);
        return Descriptor();
    }
    return file;
}

Descriptor openOwnFile(int folder, const std::string& name, int flags, std::string& cause,
                       mode_t mode) {
    // Refuses a symlink in the last part of name; links in folders before it are still followed.
    return openRegularFile(folder, name, flags | O_NOFOLLOW, cause, mode);
}

// Size and time count as well as the inode, so a file rewritten in place is not the same file as
// before.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs;
}

// Reads from the current position, not from the start of the file. On false, text holds what came
// before the error.
bool readWhole(int fd, std::string& text) {
    text.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool writeAll(int fd, const void* data, std::size_t size) {
    return writeFrom(fd, data, size, -1);
}

// Joins two buffers in one writev where the system takes them whole. At least one must hold a
// byte, because writev returns 0 for two empty parts and that counts as a failure here.
bool writeAllOf(int fd, const void* head, std::size_t headSize, const void* data,
                std::size_t size) {
    iovec parts[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(data), size}};
    iovec* next = parts;
    int left = 2;
    while (left > 0) {
        const ssize_t written = writev(fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        // What a short write left: the parts not reached, the first of them from where it stopped.
        auto done = static_cast<std::size_t>(written);
        // With a head of 10 bytes, data of 100 and 30 written, the head is dropped, done falls to
        // 20, and the next call starts 20 bytes into the data with 80 left. The >= also drops an
        // empty part.
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

bool writeAllAt(int fd, const void* data, std::size_t size, int64_t offset) {
    return writeFrom(fd, data, size, offset);
}

// Succeeds only with exactly size bytes, and leaves the file's position as it was.
bool readAllAt(int fd, void* data, std::size_t size, int64_t offset) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;  // the file ended before
            }
            return false;
        }
        bytes += got;
        offset += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

Descriptor reopenFolder(int folder) {
    // Opening "." gives a new open folder with its own reading position; a duplicated descriptor
    // would share the position of the original.
    return Descriptor(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool makeFolders(const std::string& path, std::string& error) {
    // Starts at 1 so that a leading slash makes no empty part: /a/b makes /a and then /a/b. The
    // last round, with end at npos, takes the whole path.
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
    struct stat status {};
    // EEXIST was accepted above for whatever bears the name, so the end result is checked here.
    // stat follows links, so a symlink to a folder will do.
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = "'" + path + "' is not a folder";
        return false;
    }
    return true;
}

Descriptor openFolderBelow(int root, const std::string& relative, bool make, std::string& error) {
    // A duplicate, so that the loop can replace and close folder without closing the caller's
    // root. An empty relative path returns this duplicate.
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
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        // One part is opened at a time because O_NOFOLLOW guards just the last part of a path;
        // opening the whole path at once would follow links in its middle.
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = openat(folder.get(), part.c_str(), kFlags);
        // Made when missing, once: a folder another process makes at the same moment is no
        // fault.
        if (next < 0 && errno == ENOENT && make) {
            if (mkdirat(folder.get(), part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
                error = "cannot make the folder '" + relative.substr(0, end) +
                        "': " + std::strerror(errno);
                return Descriptor();
            }
            next = openat(folder.get(), part.c_str(), kFlags);
        }
        if (next < 0) {
            // Saved before the message is built, since that work may change errno. The message
            // names the path as far as the failing part: a/b when b of a/b/c cannot be opened.
            const int cause = errno;
            error = "cannot open the folder '" + relative.substr(0, end) + "': " +
                    (cause == ELOOP || cause == ENOTDIR
                         ? std::string("it is a symlink or not a folder, and outputs stay inside "
                                       "the output folder")
                         : std::string(std::strerror(cause)));
            return Descriptor();
        }
        // The move closes the parent, which is no longer needed now that its child is open.
        folder = Descriptor(next);
    }
    return folder;
}

// Looks at kTokenDigits characters from start and not at what follows them; a caller that needs
// the token to end there must check that itself.
bool isToken(const std::string& text, std::size_t start) {
    if (start + kTokenDigits > text.size()) {
        return false;
    }
    for (std::size_t i = start; i < start + kTokenDigits; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string randomToken() {
    std::random_device device;
    std::string token;
    static const char kDigits[] = "0123456789abcdef";
    while (token.size() < kTokenDigits) {
        uint32_t bits = device();
        // One draw of 32 bits yields up to eight digits, lowest four bits first; the size test
        // stops early when fewer are needed.
        for (int i = 0; i < 8 && token.size() < kTokenDigits; ++i, bits >>= 4) {
            token += kDigits[bits & 0xF];
        }
    }
    return token;
}

TemporaryNames::TemporaryNames(const std::string& runToken) : token_(runToken) {
    std::random_device device;
    // A random 64-bit start makes it unlikely that two objects count through the same numbers.
    first_ = (static_cast<uint64_t>(device()) << 32) | device();
}

std::string TemporaryNames::next(const std::string& finalName) {
    static const char kDigits[] = "0123456789abcdef";
    // The atomic count gives threads sharing this object different numbers. Relaxed order is
    // enough, as no other data depends on the count.
    uint64_t number = first_ + count_.fetch_add(1, std::memory_order_relaxed);
    std::string digits(kTokenDigits, '0');
    // Filled from the right, so 0x1a ends in 1a after leading zeros.
    for (std::size_t i = kTokenDigits; i-- > 0; number >>= 4) {
        digits[i] = kDigits[number & 0xF];
    }
    return "." + finalName.substr(0, kKeptNameBytes) + "." + token_ + "." + digits +
           kTemporarySuffix;
}

bool isTemporaryName(const std::string& name, std::string& runToken) {
    const std::size_t suffix = std::strlen(kTemporarySuffix);
    // "." name "." token "." random ".part"
    const std::size_t tail = 2 * (kTokenDigits + 1) + suffix;
    if (name.size() < tail + 1 || name[0] != '.' ||
        name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0) {
        return false;
    }
    // Found from the end, because the kept part of the final name may hold dots of its own. size -
    // tail is the dot before the run token, and the random digits follow one dot after it.
    const std::size_t token = name.size() - tail + 1;
    const std::size_t random = token + kTokenDigits + 1;
    if (name[token - 1] != '.' || name[random - 1] != '.' || !isToken(name, token) ||
        !isToken(name, random)) {
        return false;
    }
    runToken = name.substr(token, kTokenDigits);
    return true;
}

TemporaryFile::~TemporaryFile() {
    // A file that was not renamed is deleted by name. The folder descriptor is the caller's and
    // must still be open at this point.
    if (!done_ && !name_.empty()) {
        file_.close();
        unlinkat(folder_, name_.c_str(), 0);
    }
}

bool TemporaryFile::create(int folder, const std::string& finalName, TemporaryNames& names,
                           std::string& error) {
    folder_ = folder;
    finalName_ = finalName;
    for (;;) {
        // O_EXCL refuses a name that is already taken, and the loop then tries the next one; other
        // errors end it.
        name_ = names.next(finalName);
        const int fd = openat(folder, name_.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            file_ = Descriptor(fd);
            return true;
        }
        if (errno != EEXIST) {
            error = std::strerror(errno);
            // Nothing was made under this name, so the destructor must not unlink it.
            name_.clear();
            return false;
        }
    }
}

bool TemporaryFile::close(std::string& error) {
    if (!file_.close()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool TemporaryFile::identity(FileIdentity& identity, std::string& error) const {
    struct stat status {};
    // Looked up by name because the descriptor may be closed already. It has to happen before the
    // rename, after which the temporary name is gone.
    if (fstatat(folder_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = std::string("cannot read it back: ") + std::strerror(errno);
        return false;
    }
    identity = identityOf(status);
    return true;
}

bool TemporaryFile::commit(std::string& error) {
    // Closing comes first, so an error reported at close leaves the file under the final name as
    // it was.
    return close(error) && rename(error);
}

bool TemporaryFile::rename(std::string& error) {
    // Both names are in one folder, so the rename replaces an existing file in a single step: a
    // reader opening the name gets the old file or the new one, not a part.
    if (renameat(folder_, name_.c_str(), folder_, finalName_.c_str()) != 0) {
        error = std::string("cannot rename it into place: ") + std::strerror(errno);
        return false;
    }
    done_ = true;
    return true;
}

bool writeWholeFile(int folder, const std::string& name, const std::string& what,
                    TemporaryNames& names, const FileContents& contents, std::string& error,
                    const BeforeRename& before, bool durable) {
    TemporaryFile file;
    std::string cause;
    bool written = file.create(folder, name, names, cause);
    if (written) {
        // Cleared so that, if contents fails without giving a cause, an error left by an earlier
        // call is not reported as the reason.
        errno = 0;
        written = contents(file.fd(), cause);
        if (!written && cause.empty()) {
            cause = std::strerror(errno != 0 ? errno : EIO);
        }
    }
    // Before the rename, because after a crash the final name could otherwise point at contents
    // that had not reached the disk.
    if (written && durable && fsync(file.fd()) != 0) {
        cause = std::strerror(errno);
        written = false;
    }
    FileIdentity identity;
    // The identity is read after closing, when writing has ended, and only if before wants it.
    written = written && file.close(cause) && (!before || file.identity(identity, cause));
    if (!written) {
        error = "cannot write " + what + ": " + cause;
        return false;
    }
    // The last point at which the replacement can be refused: the old file still stands, and the
    // destructor removes the temporary one. The error that before sets is returned without a
    // prefix.
    if (before && !before(identity, error)) {
        return false;
    }
    if (!file.rename(cause)) {
        error = "cannot write " + what + ": " + cause;
        return false;
    }
    // The new name is stored in the folder, which needs its own fsync. A failure here returns
    // false although the new file is already in place.
    if (durable && fsync(folder) != 0) {
        error = "cannot write " + what +
                ": its name did not reach stable storage: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool syncFileSystem(int folder, std::string& error) {
#if defined(__linux__)
    // Brings the whole file system that holds the folder to storage in one call, in place of an
    // fsync for each file.
    if (syncfs(folder) == 0) {
        return true;
    }
#else
    // Elsewhere the whole system's files, which the folder's are among.
    sync();
    // sync() returns no result, so an fsync of the folder is what can report an error here.
    if (fsync(folder) == 0) {
        return true;
    }
#endif
    error = std::string("cannot bring the output folder's files to stable storage: ") +
            std::strerror(errno);
    return false;
}
