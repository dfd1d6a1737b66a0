// What each output was made from, so that a rerun can tell an output that is up to date from one
// that is not, and report a file it skips as the run that made it did. The records of a plan live
// in OUTDIR/.mfcc39/NAME.records, one line each, appended as outputs complete and rewritten whole
// when a run ends. A rerun reads the records of every plan name, since an output made by one
// shard split is up to date for another.
//
// A record holds for its output only while the output is the one it describes: for a file, the
// same device, inode, size and modification time; for an archive entry, the same key at the same
// offset in the archive's index. And it names the one input it was made from: its path as the
// kernel resolves it, and its device, inode, size and modification time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "files.h"
#include "mfcc39_corpus.h"
#include "plan.h"

struct Record {
    std::string output;      // below OUTDIR; for an archive entry "NAME.ark:key"
    std::string input;       // what it was made from (PlanEntry::madeFrom)
    FileIdentity inputFile;  // the input's device, inode, size and time then
    std::string options;     // what changes the output: format, channel, normalisation, version
    FileIdentity file;       // the output file, for 'mat' and 'npy'
    int64_t offset = -1;     // the entry's place in the archive, for 'ark'
    int64_t length = -1;     // and its bytes
    FileSummary summary;     // what the report says of the file
    std::string note;        // and its note, when it has one
    bool own = false;        // read from the records of the store's own plan (not written)
    std::string plan;        // the plan whose records it was read from (not written)
};

// The output that a record of `entry` names: its path below OUTDIR, or for 'ark' NAME.ark:KEY,
// NAME the plan's name.
std::string recordKey(const PlanEntry& entry, OutputFormat format, const std::string& planName);

// The text of a record line, without its line feed; and the record of such a text (false for one
// that is not a complete record).
std::string recordLine(const Record& record);
bool parseRecordLine(const std::string& line, Record& record);

class RecordStore {
  public:
    // Reads every plan's records in the state folder; the store then appends to `planName`'s.
    bool open(int stateFolder, const std::string& planName, std::string& error);

    // The records that name `output`, the newest last.
    const std::vector<Record>& recordsOf(const std::string& output) const;

    // Every record read, by the output it names.
    const std::unordered_map<std::string, std::vector<Record>>& all() const { return byOutput_; }

    // Appends one record, at once and in one write, so that a killed run's records stay whole.
    bool append(const Record& record, std::string& error);

    // Replaces the plan's records with `records`, in one step.
    bool rewrite(const std::vector<Record>& records, TemporaryNames& names, std::string& error);

  private:
    int stateFolder_ = -1;
    std::string fileName_;
    std::unordered_map<std::string, std::vector<Record>> byOutput_;
    Descriptor journal_;
    std::mutex appending_;
};
