// The engine's own files under OUTDIR, written safely: folders opened one part at a time without
// following a symlink, temporary files created exclusively under unpredictable names, every
// write checked, and a complete file renamed into place in one step. A run's temporary files
// carry its token; the run holds a lock on OUTDIR/.mfcc39/run-TOKEN.lock for as long as it lives,
// so that another run can tell a killed run's leftovers from a live one's work.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// An owned file descriptor, closed when it goes.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes it now; false (errno set) when close reports a fault.
    bool close();

  private:
    int fd_ = -1;
};

// Which file a name names, and what it was when looked at.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
};

FileIdentity identityOf(const struct stat& status);

// Reads the rest of an open file into `text`, replacing it; false with errno set otherwise.
bool readWhole(int fd, std::string& text);

// Writes all `size` bytes at the file's position; false with errno set otherwise.
bool writeAll(int fd, const void* data, std::size_t size);

// Writes all bytes at `offset`; false with errno set otherwise.
bool writeAllAt(int fd, const void* data, std::size_t size, int64_t offset);

// The open folder `folder` opened anew, for a listing from its start: a duplicated descriptor
// would share its reading position with every earlier listing.
Descriptor reopenFolder(int folder);

// Makes the folder `path` and its parents where missing (one made by another process at the same
// moment is no fault); false with `error` set.
bool makeFolders(const std::string& path, std::string& error);

// Opens the folder `relative` (parts separated by '/') below the open folder `root`, making each
// part that is missing when `make`; a part that is a symlink or not a folder fails (an output
// never goes outside OUTDIR). An empty `relative` opens `root` itself again.
Descriptor openFolderBelow(int root, const std::string& relative, bool make, std::string& error);

// 16 random hexadecimal digits from the system's randomness.
std::string randomToken();

// A temporary file in an open folder, created exclusively (never through a symlink) under an
// unpredictable name that carries the run's token; removed when it goes unless it was renamed.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&&) = delete;
    ~TemporaryFile();

    // Creates it beside `finalName` in `folder`; false with `error` set.
    bool create(int folder, const std::string& finalName, const std::string& runToken,
                std::string& error);
    int fd() const { return file_.get(); }
    // Closes the file, every fault of the writes reported; false with `error` set.
    bool close(std::string& error);
    // What the closed file is now: the identity it keeps under its final name.
    bool identity(FileIdentity& identity, std::string& error) const;
    // Renames the closed file to its final name, in one step; false with `error` set (the
    // temporary file is then removed when this goes).
    bool rename(std::string& error);
    // close() and rename().
    bool commit(std::string& error);
    const std::string& name() const { return name_; }

  private:
    int folder_ = -1;
    std::string name_;
    std::string finalName_;
    Descriptor file_;
    bool done_ = false;
};

// Whether a name is one of the engine's temporary files, and the token of the run that made it.
bool isTemporaryName(const std::string& name, std::string& runToken);

// A run's presence in OUTDIR/.mfcc39: its lock, held until it goes, and the lock of its plan's
// name, which no two runs hold at once.
class RunLock {
  public:
    RunLock() = default;
    RunLock(RunLock&&) = delete;
    ~RunLock();
    // Takes both locks; false with `error` set (another run holds the plan's name, or the folder
    // cannot be written).
    bool acquire(int stateFolder, const std::string& planName, std::string& error);
    const std::string& token() const { return token_; }
    // Whether file locks work in this folder; where they do not, no leftover of another run is
    // ever removed.
    bool locksWork() const { return locksWork_; }

  private:
    int stateFolder_ = -1;
    std::string token_;
    Descriptor runLock_;
    Descriptor nameLock_;
    bool locksWork_ = true;
};

// Whether the run of `runToken` is gone: its lock is missing, or nobody holds it.
bool runIsGone(int stateFolder, const std::string& runToken);

// Removes the temporary files of runs that are gone from the open folder, and their run locks
// from the state folder, also one that a run killed while taking it left under its pending name.
void removeLeftovers(int folder, int stateFolder);

// The state folder's name below OUTDIR.
constexpr const char* kStateFolder = ".mfcc39";
