// A run's archive of T x 39 float matrices, NAME.ark, and its index NAME.scp of "key path:offset"
// lines, in an open folder. Entries go at the archive's end, each whole before its index line is
// written, so that the index only ever names complete entries; an entry that cannot be written
// whole is cut off again. An archive is never written anew in place: one written anew takes a name
// of its own, NAME.TOKEN.ark with the run's token (NAME.ark when the plan has no archive there
// yet), and the one it replaces goes, so that an older copy of the index fails rather than read
// another key's matrix.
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
    // Opens NAME.scp in `folder`, whose absolute path is `folderPath`, where it exists, and the
    // archive of this plan that it names; finds the entries it names whole: each one's header read
    // back at its offset, its matrix inside the archive.
    bool open(int folder, const std::string& name, const std::string& folderPath,
              std::string& error);

    // The entries the index names whole, by key; a key named twice counts as not whole.
    const std::unordered_map<std::string, ArchiveEntry>& indexed() const { return indexed_; }

    // Whether the archive that stands may be added to: the index names it, and every one of its
    // lines a whole entry of it, each key once; otherwise start() writes it anew.
    bool keepable() const { return clean_; }

    // Starts writing. Keeping (when keepable()), the archive keeps every indexed entry and is cut
    // after the last one. Otherwise a new archive is begun under a name of its own (the class's
    // rule), the old one kept open as the source of copy(), and the index starts empty.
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

    // Closes both; removes the archive set aside and every other archive of this plan in the
    // folder (those a killed run left). False with `error` set when the index could not be
    // closed whole.
    bool finish(std::string& error);

    // The path an entry's output and index line name: the archive's path, ':', and the offset of
    // its matrix's binary marker, just past the key and its space, where readers of an index seek.
    std::string specifier(const ArchiveEntry& entry) const;

    // The archive's name in its folder: NAME.ark or NAME.TOKEN.ark.
    const std::string& name() const { return archiveName_; }

  private:
    // Runs `before`, writes the entry's index line and moves the end past it; otherwise cuts the
    // archive back.
    bool index(const ArchiveEntry& entry, const BeforeIndex& before, std::string& error);

    // Whether `name` is an archive of this plan's: NAME.ark or NAME.TOKEN.ark.
    bool isArchiveName(const std::string& name) const;

    // The archives of this plan's in the folder.
    std::vector<std::string> archivesHere() const;

    int folder_ = -1;
    std::string base_;  // NAME
    std::string archiveName_;
    std::string indexName_;
    std::string folderPath_;
    std::string path_;  // the archive's, as the index lines give it
    bool clean_ = false;
    std::unordered_map<std::string, ArchiveEntry> indexed_;
    std::vector<ArchiveEntry> indexOrder_;  // the indexed entries in the index's order
    Descriptor archive_;
    Descriptor index_;
    Descriptor setAside_;  // the archive replaced, which copy() reads
    int64_t end_ = 0;      // where the next entry goes
};
