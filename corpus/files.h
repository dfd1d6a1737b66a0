// Files written safely: folders opened one part at a time without following a symlink, temporary
// files created exclusively under unpredictable names that carry their run's token, every write
// checked, and a complete file renamed into place in one step, so that a name only ever names a
// whole file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The modes of every file and folder the engine makes, before the umask takes its part: so that a
// group that shares an output folder (umask 002, a setgid folder) can go on with each other's runs.
constexpr mode_t kFileMode = 0666;
constexpr mode_t kFolderMode = 0777;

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

// Whether two identities name one file as it was: the same device, inode, size and time.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// Opens the file `name` of the open folder as an input is opened, for a file of the engine's own
// (an index, a record or lock file, a list): never through a symlink, never waiting (a FIFO planted
// there would block the open), and only a regular file; `flags` as for open, `mode` for one made
// with O_CREAT. An invalid descriptor with `cause` set otherwise ("a FIFO, not a regular file",
// "No such file or directory"), errno keeping the system's error when there was one.
Descriptor openOwnFile(int folder, const std::string& name, int flags, std::string& cause,
                       mode_t mode = kFileMode);

// Opens the file `name` of the open folder (or a path, with AT_FDCWD) never waiting and only a
// regular file, as openOwnFile does but through a symlink too: for files that the engine reads
// where a user may have linked them (an archive an index names).
Descriptor openRegularFile(int folder, const std::string& name, int flags, std::string& cause,
                           mode_t mode = kFileMode);

// Reads the rest of an open file into `text`, replacing it; false with errno set otherwise.
bool readWhole(int fd, std::string& text);

// Writes all `size` bytes at the file's position; false with errno set otherwise.
bool writeAll(int fd, const void* data, std::size_t size);

// Writes all `headSize` bytes of `head`, then all `size` of `data`, at the file's position, in
// one system call when the file takes them; false with errno set otherwise.
bool writeAllOf(int fd, const void* head, std::size_t headSize, const void* data, std::size_t size);

// Writes all bytes at `offset`; false with errno set otherwise.
bool writeAllAt(int fd, const void* data, std::size_t size, int64_t offset);

// Reads `size` bytes at `offset`; false with errno set otherwise (EIO when the file ends first).
bool readAllAt(int fd, void* data, std::size_t size, int64_t offset);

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

// A run's token: kTokenDigits lower-case hexadecimal digits.
constexpr std::size_t kTokenDigits = 16;

// Whether a token starts at text[start].
bool isToken(const std::string& text, std::size_t start);

// A token from the system's randomness.
std::string randomToken();

// The temporary names of one run: each carries the run's token, by which a run that is gone is
// told, and a number of its own, so that no two are the same. The numbers start at a random one,
// so that another process cannot tell them in advance.
class TemporaryNames {
  public:
    explicit TemporaryNames(const std::string& runToken);
    TemporaryNames(const TemporaryNames&) = delete;
    TemporaryNames& operator=(const TemporaryNames&) = delete;

    const std::string& token() const { return token_; }

    // A new name for a temporary file that becomes `finalName`; from any thread.
    std::string next(const std::string& finalName);

  private:
    std::string token_;
    uint64_t first_;
    std::atomic<uint64_t> count_{0};
};

// Whether a name is one of TemporaryNames', and the token of the run that made it.
bool isTemporaryName(const std::string& name, std::string& runToken);

// A temporary file in an open folder, created exclusively (never through a symlink) under a name
// of its run's; removed when it goes unless it was renamed. Its errors are causes ("No space
// left on device"), for the caller to say what it was writing.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&&) = delete;
    ~TemporaryFile();

    // Creates it beside `finalName` in `folder`; false with `error` set.
    bool create(int folder, const std::string& finalName, TemporaryNames& names,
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

// Writes a file's contents into the open descriptor: false with errno set, or with `error` set
// to the cause.
using FileContents = std::function<bool(int fd, std::string& error)>;

// What must hold before a complete file takes its name, given the identity it will keep there:
// false with `error` set (a whole message) leaves the name as it was.
using BeforeRename = std::function<bool(const FileIdentity& file, std::string& error)>;

// Writes the file `name` in the open folder `folder` whole or not at all: `contents` into a
// temporary file beside it named by `names`, closed with every fault reported, then `before` when
// given, then renamed to `name` in one step. `durable`, its contents reach stable storage before
// it takes its name, and the name after it (a power loss then leaves the name as it was or the
// whole file under it). False with `error` set ("cannot write WHAT: CAUSE", or what `before`
// said) and no temporary file left.
bool writeWholeFile(int folder, const std::string& name, const std::string& what,
                    TemporaryNames& names, const FileContents& contents, std::string& error,
                    const BeforeRename& before = {}, bool durable = false);

// Brings every file of the file system that holds the open folder to stable storage, at once:
// a run's outputs, index and records before its report vouches for them. False with `error` set.
bool syncFileSystem(int folder, std::string& error);
