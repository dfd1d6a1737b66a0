/*
 * Keeps an archive file and the text index that names its entries in step, across runs. open()
 * reads the index back and checks each line against the archive, which decides whether start() may
 * keep that archive or must begin another. After start(), append() and copy() put an entry's bytes
 * at end_ and hand over to index(), which alone moves end_ forward, so a failed entry is undone by
 * cutting the file back to end_. finish() comes last: it closes the files and deletes the archives
 * that were replaced.
 */
#include "archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "mfcc39.h"
#include "paths.h"
#include "writers.h"

namespace {
constexpr std::size_t kCopyChunk = 1 << 20;  // bytes copied per read from the set-aside archive

// The default cause is evaluated at each call, so a caller relying on it must do so before
// anything else can change errno; callers of openOwnFile pass the cause it filled in instead.
std::string failure(const std::string& what, const std::string& name,
                    const std::string& cause = std::strerror(errno)) {
    return "cannot " + what + " " + name + ": " + cause;
}

// How far an entry's binary marker, which its index line names, lies past the start of its key.
int64_t markerDistance(const std::string& key) {
    // The key plus the one space after it: an entry at offset 800 with key "ab" is named in the
    // index as 803.
    return static_cast<int64_t>(key.size()) + 1;
}

// The entry at `offset` when the archive holds one for `key` there, whole.
bool entryAt(int archive, int64_t size, const std::string& key, int64_t offset,
             ArchiveEntry& entry) {
    // The row count 0 is only a placeholder: the header's size does not depend on it, so this
    // tells how many bytes to read and what they must hold.
    const std::string expected = archiveEntryHeader(key, 0);
    std::string header(expected.size(), '\0');
    if (offset < 0 || offset + static_cast<int64_t>(header.size()) > size ||
        !readAllAt(archive, header.data(), header.size(), offset)) {
        return false;
    }
    // Everything but the rows must be as written; the rows are read from it.
    const std::size_t rowsAt = key.size() + 7;
    int32_t frames = 0;
    std::memcpy(&frames, header.data() + rowsAt, sizeof frames);
    // Compares the bytes before and after the four of the row count separately; for key "ab" those
    // are bytes 9 to 12. A count of zero or less is refused before it can enter the length.
    if (frames <= 0 || header.compare(0, rowsAt, expected, 0, rowsAt) != 0 ||
        header.compare(rowsAt + 4, std::string::npos, expected, rowsAt + 4, std::string::npos) !=
            0) {
        return false;
    }
    // The length follows from the rows just read, so an archive cut off inside the matrix fails
    // the next test even though its header is intact.
    const int64_t length = static_cast<int64_t>(header.size() + archiveDataBytes(frames));
    if (offset + length > size) {
        return false;
    }
    entry = ArchiveEntry{key, offset, length, frames};
    return true;
}
}  // namespace

bool Archive::open(int folder, const std::string& name, const std::string& folderPath,
                   std::string& error) {
    folder_ = folder;
    base_ = name;
    archiveName_ = name + ".ark";
    indexName_ = name + ".scp";
    folderPath_ = folderPath;
    path_ = joinPath(folderPath, archiveName_);
    std::string cause;
    const Descriptor index = openOwnFile(folder, indexName_, O_RDONLY, cause);
    if (!index) {
        if (errno != ENOENT) {
            error = failure("read the index", indexName_, cause);
            return false;
        }
        return true;  // no archive stands: the next is written anew
    }
    std::string text;
    if (!readWhole(index.get(), text)) {
        error = failure("read the index", indexName_);
        return false;
    }
    // The index names the archive that stands; every line must name a whole entry of it, once,
    // for it to be added to (keepable()).
    clean_ = text.empty() || text.back() == '\n';  // a last line cut short by a kill is no line
    std::unordered_set<std::string> doubled;
    std::size_t start = 0;
    // Filled once, when the archive is opened, and then used as its size for every later line,
    // hence outside the loop.
    struct stat status {};
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        const std::size_t space = line.find(' ');
        const std::size_t colon = line.rfind(':');
        const std::string key = space == std::string::npos ? "" : line.substr(0, space);
        // The key ends at the first space and the offset starts after the last colon, so the path
        // may itself hold spaces and colons. A line lacking either separator gets an empty path.
        const std::string path = colon == std::string::npos || colon < space
                                     ? ""
                                     : line.substr(space + 1, colon - space - 1);
        const std::string offset = colon == std::string::npos ? "" : line.substr(colon + 1);
        // The first line naming an archive of this plan in this very folder chooses the archive;
        // once it is open, lines with another path fail the comparison below. A missing file is no
        // error: its lines just count as not whole.
        if (!archive_ && isArchiveName(lastPart(path)) &&
            path == joinPath(folderPath, lastPart(path))) {
            archiveName_ = lastPart(path);
            path_ = path;
            archive_ = openOwnFile(folder, archiveName_, O_RDWR, cause);
            if (!archive_ && errno != ENOENT) {
                error = failure("open the archive", archiveName_, cause);
                return false;
            }
            if (archive_ && fstat(archive_.get(), &status) != 0) {
                error = failure("open the archive", archiveName_);
                return false;
            }
        }
        ArchiveEntry entry;
        // The order matters: stoll throws on text that is no number, so emptiness and other
        // characters are ruled out first. One bad line is skipped and makes the archive
        // unkeepable, but the good ones still serve as sources for copy().
        if (path != path_ || !archive_ || offset.empty() ||
            offset.find_first_not_of("0123456789") != std::string::npos ||
            !entryAt(archive_.get(), static_cast<int64_t>(status.st_size), key,
                     std::stoll(offset) - markerDistance(key), entry)) {
            clean_ = false;
            continue;
        }
        // A repeated key is only noted here, since erasing it at once would let a third line with
        // it in again. For lines a, b, a, both a entries are dropped after the loop and only b is
        // left.
        if (!indexed_.emplace(key, entry).second) {
            doubled.insert(key);
        }
        indexOrder_.push_back(entry);
    }
    // An empty index passes the newline test but opens no archive, so it is not keepable either.
    clean_ = clean_ && doubled.empty() && archive_;
    for (const std::string& key : doubled) {
        indexed_.erase(key);
    }
    indexOrder_.erase(
        std::remove_if(indexOrder_.begin(), indexOrder_.end(),
                       [&](const ArchiveEntry& entry) { return indexed_.count(entry.key) == 0; }),
        indexOrder_.end());
    return true;
}

bool Archive::isArchiveName(const std::string& name) const {
    // NAME.ark, or NAME.TOKEN.ark for one written anew.
    const std::size_t size = base_.size();
    // The prefix test must come first: it fails for a name shorter than base_, for which the
    // compare from position `size` would throw. With base "run", "run.ark" matches and "run2.ark"
    // does not.
    return name.compare(0, size, base_) == 0 &&
           (name.compare(size, std::string::npos, ".ark") == 0 ||
            (name.size() == size + 1 + kTokenDigits + 4 && name[size] == '.' &&
             isToken(name, size + 1) &&
             name.compare(size + 1 + kTokenDigits, std::string::npos, ".ark") == 0));
}

std::vector<std::string> Archive::archivesHere() const {
    std::vector<std::string> found;
    // closedir() closes the descriptor it was given, so the listing gets one of its own and
    // folder_ stays open. When listing fails the result is empty, as if no archive were there.
    Descriptor copy = reopenFolder(folder_);
    DIR* listing = copy ? fdopendir(copy.get()) : nullptr;
    if (listing == nullptr) {
        return found;
    }
    copy.release();  // the listing owns it now
    while (const dirent* entry = readdir(listing)) {
        if (isArchiveName(entry->d_name)) {
            found.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    return found;
}

bool Archive::start(bool keep, TemporaryNames& names, std::string& error) {
    std::string cause;
    if (keep && clean_) {
        end_ = 0;
        for (const ArchiveEntry& entry : indexOrder_) {
            // The largest end, not the last line's, because index lines need not follow the order
            // of offsets.
            end_ = std::max(end_, entry.offset + entry.length);
        }
        // Past the last entry lies only what no index has named.
        if (ftruncate(archive_.get(), static_cast<off_t>(end_)) != 0) {
            error = failure("write the archive", archiveName_);
            return false;
        }
    } else {
        // Written anew, never in place under the same name: an index of the old archive then
        // names a file that is gone, never another matrix. The index goes first, so that a kill
        // in between never leaves it naming an archive that is not whole.
        if (unlinkat(folder_, indexName_.c_str(), 0) != 0 && errno != ENOENT) {
            error = failure("remove the index", indexName_);
            return false;
        }
        // The file keeps its name in the folder, so the listing below still finds it and the new
        // archive gets a token name. O_EXCL makes the open fail rather than reuse an existing
        // file, which also covers a listing that failed.
        setAside_ = std::move(archive_);
        const std::vector<std::string> before = archivesHere();
        archiveName_ = before.empty() ? base_ + ".ark" : base_ + "." + names.token() + ".ark";
        path_ = joinPath(folderPath_, archiveName_);
        archive_ = openOwnFile(folder_, archiveName_, O_RDWR | O_CREAT | O_EXCL, cause);
        if (!archive_) {
            error = failure("write the archive", archiveName_, cause);
            return false;
        }
        end_ = 0;
        // Only the order is emptied. indexed_ keeps the old entries, whose offsets remain valid in
        // setAside_ for copy().
        indexOrder_.clear();
    }
    std::string text;
    for (const ArchiveEntry& entry : indexOrder_) {
        text += entry.key + " " + specifier(entry) + "\n";
    }
    const auto contents = [&](int fd, std::string&) {
        return writeAll(fd, text.data(), text.size());
    };
    if (!writeWholeFile(folder_, indexName_, "the index " + indexName_, names, contents, error)) {
        return false;
    }
    // Opened by name only once the whole index is written, so that the descriptor belongs to the
    // file now standing there; O_APPEND then puts each line at its end.
    index_ = openOwnFile(folder_, indexName_, O_WRONLY | O_APPEND, cause);
    if (!index_) {
        error = failure("write the index", indexName_, cause);
        return false;
    }
    return true;
}

bool Archive::index(const ArchiveEntry& entry, const BeforeIndex& before, std::string& error) {
    struct stat status {};
    bool indexed = before(entry, error);
    // The size before the line is written is where the index must be cut if the write fails
    // halfway.
    if (indexed && fstat(index_.get(), &status) != 0) {
        error = failure("write the index", indexName_);
        indexed = false;
    }
    if (indexed) {
        const std::string line = entry.key + " " + specifier(entry) + "\n";
        if (!writeAll(index_.get(), line.data(), line.size())) {
            error = failure("write the index", indexName_);
            // A line cut short would run into the next one.
            static_cast<void>(ftruncate(index_.get(), status.st_size));
            indexed = false;
        }
    }
    if (!indexed) {
        static_cast<void>(ftruncate(archive_.get(), static_cast<off_t>(end_)));
        return false;
    }
    // Moved only when the line is in the index; until then the entry's bytes lie past end_ and the
    // next entry would overwrite them.
    end_ += entry.length;
    return true;
}

bool Archive::append(const std::string& key, const float* block, int32_t frames,
                     const BeforeIndex& before, ArchiveEntry& entry, std::string& error) {
    const std::string header = archiveEntryHeader(key, frames);
    const std::size_t bytes = archiveDataBytes(frames);
    entry = ArchiveEntry{key, end_, static_cast<int64_t>(header.size() + bytes), frames};
    if (!writeAllAt(archive_.get(), header.data(), header.size(), end_) ||
        !writeAllAt(archive_.get(), block, bytes, end_ + static_cast<int64_t>(header.size()))) {
        error = failure("write the archive", archiveName_);
        static_cast<void>(ftruncate(archive_.get(), static_cast<off_t>(end_)));
        return false;
    }
    return index(entry, before, error);
}

bool Archive::copy(const ArchiveEntry& old, const BeforeIndex& before, ArchiveEntry& entry,
                   std::string& error) {
    // The bytes are copied unchanged, header included, as only the offset differs. This needs a
    // start() that wrote anew, since otherwise setAside_ is empty.
    entry = ArchiveEntry{old.key, end_, old.length, old.frames};
    std::vector<char> buffer(
        std::min<std::size_t>(kCopyChunk, static_cast<std::size_t>(old.length)));
    for (int64_t done = 0; done < old.length;) {
        // An entry of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB; a smaller one in a single piece.
        const auto size = static_cast<std::size_t>(
            std::min<int64_t>(static_cast<int64_t>(buffer.size()), old.length - done));
        if (!readAllAt(setAside_.get(), buffer.data(), size, old.offset + done)) {
            error = failure("read the archive set aside for", archiveName_);
            static_cast<void>(ftruncate(archive_.get(), static_cast<off_t>(end_)));
            return false;
        }
        if (!writeAllAt(archive_.get(), buffer.data(), size, end_ + done)) {
            error = failure("write the archive", archiveName_);
            static_cast<void>(ftruncate(archive_.get(), static_cast<off_t>(end_)));
            return false;
        }
        done += static_cast<int64_t>(size);
    }
    return index(entry, before, error);
}

bool Archive::finish(std::string& error) {
    bool closed = true;
    // Closing can report a write that failed late, so its result counts. Both files are closed in
    // any case, and the first error is the one kept.
    if (!archive_.close()) {
        error = failure("write the archive", archiveName_);
        closed = false;
    }
    if (!index_.close() && closed) {
        error = failure("write the index", indexName_);
        closed = false;
    }
    setAside_.close();
    // The archives this one replaced, and those a killed run left, which no index names now.
    for (const std::string& name : archivesHere()) {
        struct stat status {};
        // Links are not followed and only regular files go, so a directory or symbolic link with a
        // matching name stays. A failed removal is ignored, and a later finish() tries again.
        if (name != archiveName_ &&
            fstatat(folder_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            unlinkat(folder_, name.c_str(), 0);
        }
    }
    return closed;
}

std::string Archive::specifier(const ArchiveEntry& entry) const {
    // open() subtracts the same distance to get back to the key, so the two must change together.
    return path_ + ":" + std::to_string(entry.offset + markerDistance(entry.key));
}
