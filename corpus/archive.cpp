#include "archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "mfcc39.h"
#include "writers.h"

namespace {
constexpr std::size_t kCopyChunk = 1 << 20;  // bytes copied per read from the set-aside archive

std::string failure(const std::string& what, const std::string& name,
                    const std::string& cause = std::strerror(errno)) {
    return "cannot " + what + " " + name + ": " + cause;
}

// How far an entry's binary marker, which its index line names, lies past the start of its key.
int64_t markerDistance(const std::string& key) {
    return static_cast<int64_t>(key.size()) + 1;
}

// The entry at `offset` when the archive holds one for `key` there, whole.
bool entryAt(int archive, int64_t size, const std::string& key, int64_t offset,
             ArchiveEntry& entry) {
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
    if (frames <= 0 || header.compare(0, rowsAt, expected, 0, rowsAt) != 0 ||
        header.compare(rowsAt + 4, std::string::npos, expected, rowsAt + 4, std::string::npos) !=
            0) {
        return false;
    }
    const int64_t length = static_cast<int64_t>(header.size() + archiveDataBytes(frames));
    if (offset + length > size) {
        return false;
    }
    entry = ArchiveEntry{key, offset, length, frames};
    return true;
}
}  // namespace

bool Archive::open(int folder, const std::string& name, const std::string& path,
                   std::string& error) {
    folder_ = folder;
    archiveName_ = name + ".ark";
    indexName_ = name + ".scp";
    path_ = path;
    std::string cause;
    archive_ = openOwnFile(folder, archiveName_, O_RDWR, cause);
    if (!archive_ && errno != ENOENT) {
        error = failure("open the archive", archiveName_, cause);
        return false;
    }
    const Descriptor index = openOwnFile(folder, indexName_, O_RDONLY, cause);
    if (!index) {
        if (errno != ENOENT) {
            error = failure("read the index", indexName_, cause);
            return false;
        }
        return true;
    }
    std::string text;
    struct stat status {};
    if (!readWhole(index.get(), text)) {
        error = failure("read the index", indexName_);
        return false;
    }
    if (!archive_ || fstat(archive_.get(), &status) != 0) {
        return true;  // an index without its archive names nothing whole
    }
    std::unordered_set<std::string> doubled;
    std::size_t start = 0;
    // A last line without its line feed was cut short: it names nothing.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        const std::size_t space = line.find(' ');
        const std::size_t colon = line.rfind(':');
        if (space == std::string::npos || colon == std::string::npos || colon < space) {
            continue;
        }
        const std::string key = line.substr(0, space);
        const std::string offset = line.substr(colon + 1);
        if (offset.empty() || offset.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        ArchiveEntry entry;
        if (!entryAt(archive_.get(), static_cast<int64_t>(status.st_size), key,
                     std::stoll(offset) - markerDistance(key), entry)) {
            continue;
        }
        if (!indexed_.emplace(key, entry).second) {
            doubled.insert(key);
        }
        indexOrder_.push_back(entry);
    }
    for (const std::string& key : doubled) {
        indexed_.erase(key);
    }
    indexOrder_.erase(
        std::remove_if(indexOrder_.begin(), indexOrder_.end(),
                       [&](const ArchiveEntry& entry) { return indexed_.count(entry.key) == 0; }),
        indexOrder_.end());
    return true;
}

bool Archive::start(bool keep, TemporaryNames& names, std::string& error) {
    std::string cause;
    if (keep) {
        end_ = 0;
        for (const ArchiveEntry& entry : indexOrder_) {
            end_ = std::max(end_, entry.offset + entry.length);
        }
        if (!archive_) {
            archive_ = openOwnFile(folder_, archiveName_, O_RDWR | O_CREAT, cause);
            if (!archive_) {
                error = failure("write the archive", archiveName_, cause);
                return false;
            }
        }
        if (ftruncate(archive_.get(), static_cast<off_t>(end_)) != 0) {
            error = failure("write the archive", archiveName_);
            return false;
        }
        std::string text;
        for (const ArchiveEntry& entry : indexOrder_) {
            text += entry.key + " " + specifier(entry) + "\n";
        }
        const auto contents = [&](int fd, std::string&) {
            return writeAll(fd, text.data(), text.size());
        };
        if (!writeWholeFile(folder_, indexName_, "the index " + indexName_, names, contents,
                            error)) {
            return false;
        }
    } else {
        // The index goes first: a kill in between never leaves it naming an archive set aside.
        if (unlinkat(folder_, indexName_.c_str(), 0) != 0 && errno != ENOENT) {
            error = failure("remove the index", indexName_);
            return false;
        }
        if (archive_) {
            // Set aside under a name of this run's, so that a kill leaves it as a leftover.
            setAsideName_ = names.next(archiveName_);
            if (renameat(folder_, archiveName_.c_str(), folder_, setAsideName_.c_str()) != 0) {
                error = failure("set aside the archive", archiveName_);
                return false;
            }
            setAside_ = std::move(archive_);
        }
        archive_ = openOwnFile(folder_, archiveName_, O_RDWR | O_CREAT | O_EXCL, cause);
        if (!archive_) {
            error = failure("write the archive", archiveName_, cause);
            return false;
        }
        end_ = 0;
    }
    index_ = openOwnFile(folder_, indexName_, O_WRONLY | O_CREAT | O_APPEND, cause);
    if (!index_) {
        error = failure("write the index", indexName_, cause);
        return false;
    }
    return true;
}

bool Archive::index(const ArchiveEntry& entry, const BeforeIndex& before, std::string& error) {
    struct stat status {};
    bool indexed = before(entry, error);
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
    entry = ArchiveEntry{old.key, end_, old.length, old.frames};
    std::vector<char> buffer(
        std::min<std::size_t>(kCopyChunk, static_cast<std::size_t>(old.length)));
    for (int64_t done = 0; done < old.length;) {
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
    if (!archive_.close()) {
        error = failure("write the archive", archiveName_);
        closed = false;
    }
    if (!index_.close() && closed) {
        error = failure("write the index", indexName_);
        closed = false;
    }
    if (setAside_) {
        setAside_.close();
        unlinkat(folder_, setAsideName_.c_str(), 0);
    }
    return closed;
}

std::string Archive::specifier(const ArchiveEntry& entry) const {
    return path_ + ":" + std::to_string(entry.offset + markerDistance(entry.key));
}
