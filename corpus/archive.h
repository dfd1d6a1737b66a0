// A run's archive of T x 39 float matrices, NAME.ark, and its index NAME.scp of "key path:offset"
// lines, in an open folder. Entries go at the archive's end, each whole before its index line is
// written, so that the index only ever names complete entries; an entry that cannot be written
// whole is cut off again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files.h"

// One matrix of the archive.
struct ArchiveEntry {
    std::string key;
    int64_t offset = -1;  // where its key starts
    int64_t length = 0;   // its bytes, key to last value
    int32_t frames = 0;   // its rows
};

class Archive {
  public:
    // Opens NAME.ark and NAME.scp in `folder` where they exist, and finds the entries the index
    // names whole: each one's header read back at its offset, its matrix inside the archive.
    // `path` is the archive's path as the index lines give it.
    bool open(int folder, const std::string& name, const std::string& path, std::string& error);

    // The entries the index names whole, by key; a key named twice counts as not whole.
    const std::unordered_map<std::string, ArchiveEntry>& indexed() const { return indexed_; }

    // Starts writing. Keeping, the archive keeps every indexed entry and is cut after the last
    // one, and the index is written again with them alone. Otherwise the old archive is set
    // aside, under a temporary name of this run, as the source of copy(), and both start empty.
    bool start(bool keep, TemporaryNames& names, std::string& error);

    // What must hold before an entry's index line is written (its record): false, with the
    // error set, abandons the entry.
    using BeforeIndex = std::function<bool(const ArchiveEntry& entry, std::string& error)>;

    // Writes one entry at the end, then `before`, then its index line; `entry` says where.
    // False with `error` set, and the archive cut back to where it was.
    bool append(const std::string& key, const float* block, int32_t frames,
                const BeforeIndex& before, ArchiveEntry& entry, std::string& error);

    // Copies an entry of the archive set aside by start() to the end, as append() writes one.
    bool copy(const ArchiveEntry& old, const BeforeIndex& before, ArchiveEntry& entry,
              std::string& error);

    // Closes both; removes the archive set aside. False with `error` set when the index could not
    // be closed whole.
    bool finish(std::string& error);

    // The path an entry's output and index line name: the archive's path, ':', and the offset of
    // its matrix's binary marker, just past the key and its space, where readers of an index seek.
    std::string specifier(const ArchiveEntry& entry) const;

    // The archive's name in its folder: NAME.ark.
    const std::string& name() const { return archiveName_; }

  private:
    // Runs `before`, writes the entry's index line and moves the end past it; otherwise cuts the
    // archive back.
    bool index(const ArchiveEntry& entry, const BeforeIndex& before, std::string& error);

    int folder_ = -1;
    std::string archiveName_;
    std::string indexName_;
    std::string path_;
    std::unordered_map<std::string, ArchiveEntry> indexed_;
    std::vector<ArchiveEntry> indexOrder_;  // the indexed entries in the index's order
    Descriptor archive_;
    Descriptor index_;
    Descriptor setAside_;
    std::string setAsideName_;
    int64_t end_ = 0;  // where the next entry goes
};
