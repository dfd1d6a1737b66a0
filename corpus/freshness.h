// What is up to date. A rerun skips a file whose output was made from this very input (the same
// path as the kernel resolves it, the same device, inode, size and modification time) with the
// same options, while the output is still the one the record describes: for a file, the same
// device, inode, size and time; for an archive entry, the same key at the same offset and rows in
// the archive's index. Every other file is done again: another corpus with the same names, sizes
// and times, or a list moved to where its lines name other files.
#pragma once

#include <string>
#include <unordered_map>

#include "archive.h"
#include "files.h"
#include "mfcc39_corpus.h"
#include "plan.h"
#include "records.h"

// The options text that a record must match: what changes an output (its format, channel and
// normalisation, and the version of the features).
std::string recordOptions(const CorpusOptions& options);

// Why a file is done again though a record names its output.
enum class Redo {
    kNone,            // no record holds for it: nothing made, or --overwrite
    kOptionsChanged,  // the newest record's input is the same, its options not
    kInputChanged,    // the newest record's options are the same, its input not (another file,
                      // or the file changed)
};

// What the look before the work found for one file of the plan.
struct Freshness {
    bool known = false;  // the input could be looked at
    FileIdentity input;  // what it was then
    bool upToDate = false;
    Redo redo = Redo::kNone;  // when not up to date
    Record record;            // the record that says so
    ArchiveEntry indexed;     // for 'ark': the entry the archive holds
};

class FreshnessRule {
  public:
    // Judges by `records`, against the outputs in the open folder `outFolder` or, for 'ark', the
    // entries of `indexed`; --overwrite makes nothing up to date.
    FreshnessRule(const RecordStore& records, const CorpusOptions& options, int outFolder,
                  const std::unordered_map<std::string, ArchiveEntry>& indexed,
                  const std::string& planName);

    // The freshness of the plan's entry; safe on several threads at once.
    Freshness judge(const PlanEntry& entry) const;

  private:
    // Whether the record holds for the output as it is now.
    bool stillHolds(const PlanEntry& entry, const Record& record, Freshness& found) const;

    const RecordStore& records_;
    const std::unordered_map<std::string, ArchiveEntry>& indexed_;
    std::string options_;
    std::string planName_;
    OutputFormat format_;
    bool overwrite_;
    int outFolder_;
};
