// A run's feature files under OUTDIR ('mat', 'npy'): each written whole under a temporary name in
// its folder, which is made on the way without following a symlink; its record appended before it
// takes its name, so that a kill between the two leaves a record that names no output. An output
// never goes through a symlink, onto a folder or onto an input. An output replaced or removed
// that another plan's record vouches for is counted against that plan: its report no longer holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "mfcc39.h"
#include "mfcc39_corpus.h"
#include "plan.h"
#include "records.h"

// The device and inode of every input of a run.
using InputSet = std::set<std::pair<dev_t, ino_t>>;

// Whether `name` in the open folder `folder` may take an output: nothing is there, or a file that
// is none of `inputs`; never a symlink or a folder. False with `identifier` (mfcc39:unsafeOutput,
// mfcc39:outputIsInput) and `error` set, `shown` naming the output in the message.
bool mayTakeOutput(int folder, const std::string& name, const std::string& shown,
                   const InputSet& inputs, const char*& identifier, std::string& error);

// Removes the regular file at `relative` below the open folder, without following a symlink on
// the way, when it is still the file `identity` names; true when it was removed.
bool removeOutput(int outFolder, const std::string& relative, const FileIdentity& identity);

// What the regular file at `relative` below the open folder is now; false when there is none.
bool outputIdentity(int outFolder, const std::string& relative, FileIdentity& identity);

class OutputFiles {
  public:
    // Files of `format` below the open folder `outFolder`, their temporary names from `names`;
    // `inputs` are never replaced.
    OutputFiles(int outFolder, OutputFormat format, TemporaryNames& names, RecordStore& records,
                const InputSet& inputs);

    // Writes the entry's features (releasing the block) and appends `record`, the output's
    // identity filled in, before the file takes its name. False with `identifier` (a
    // mfcc39:... text) and `message` set.
    bool write(const PlanEntry& entry, FeatureMatrix& block, int32_t frames, int32_t rate,
               Record& record, const char*& identifier, std::string& message);

    // Removes the entry's output when it is there as a record describes it (an earlier run's): for
    // a file that now fails or is short, whose report vouches for no output. True when removed.
    bool removeStale(const PlanEntry& entry);

    // The plans other than the run's whose records described an output as it was when the run
    // replaced or removed it, each with how many such outputs: their reports vouch for files no
    // longer on disk.
    std::map<std::string, int64_t> othersVoided() const;

  private:
    // The plans other than the run's whose records of `relative` describe the file `now`.
    std::set<std::string> othersVouching(const std::string& relative,
                                         const FileIdentity& now) const;
    void voidOthers(const std::set<std::string>& plans);

    int outFolder_;
    OutputFormat format_;
    TemporaryNames& names_;
    RecordStore& records_;
    const InputSet& inputs_;
    mutable std::mutex voiding_;
    std::map<std::string, int64_t> voided_;  // by plan, the outputs of its report gone
};
