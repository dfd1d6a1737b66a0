// OUTDIR as a run holds it: the folder and its state folder open, the plan's lock taken with the
// outputs it claims, the plan's records read and the run's temporary names; what killed runs left
// there, the outputs that no report vouches for any more and the reports of other plans that no
// longer hold, removed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "outputs.h"
#include "plan.h"
#include "records.h"
#include "run_lock.h"

class OutputFolder {
  public:
    // Makes OUTDIR and its state folder where missing, opens both, takes plan `planName`'s lock
    // claiming the plan's outputs against other live runs, and reads its records. False with
    // `error` set, a message that names OUTDIR.
    bool take(const std::string& outdir, const std::string& planName,
              const std::vector<PlanEntry>& plan, std::string& error);

    // Once taken: the open folders, the lock, the records and the run's temporary names.
    int folder() const { return folder_.get(); }
    int stateFolder() const { return stateFolder_.get(); }
    RunLock& lock() { return lock_; }
    RecordStore& records() { return records_; }
    TemporaryNames& names() { return *names_; }

    // Removes what killed runs left below the plan's output folders and in the state folder;
    // nothing where locks cannot tell a killed run's files from a live one's.
    void removeLeftovers(const std::vector<PlanEntry>& plan);

    // The refusal of a run that would write one of `written` (names at OUTDIR's top, each with
    // what it would hold there: "its report") onto one of its `inputs`, `list` the list file's;
    // empty when none would.
    std::string writtenOntoInput(const std::vector<std::pair<std::string, const char*>>& written,
                                 const InputSet& inputs, std::pair<dev_t, ino_t> list) const;

    // Removes the outputs that earlier runs of the plan made from files below `root` (the walked
    // folder, as the kernel resolves it) that are gone now, each while it is the file its record
    // describes, no other plan's record vouches for it and no live run claims it. How many went.
    int64_t removeOrphans(const std::vector<PlanEntry>& plan, const std::string& root);

    // Removes the report of each plan of `voided` (a plan's name: how many of the outputs its
    // records vouched for this run replaced or removed) unless a run of that plan is live, which
    // writes its own, or the report is one of `inputs`. The reports removed, with their counts.
    std::vector<std::pair<std::string, int64_t>> removeVoidedReports(
        const std::map<std::string, int64_t>& voided, const InputSet& inputs);

  private:
    std::string outdir_;
    Descriptor folder_;
    Descriptor stateFolder_;
    RunLock lock_;
    RecordStore records_;
    std::optional<TemporaryNames> names_;
};
