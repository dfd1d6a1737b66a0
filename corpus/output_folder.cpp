/*
 * Opens and locks an output folder for one plan, then clears out files that no longer belong
 * there. take() comes first: it fills the descriptors, the lock, the records and the temporary
 * names that the other methods and the accessors rely on. Files are looked up and removed by names
 * relative to the open folder, so the work stays in that folder even if its path is renamed
 * meanwhile. The lock has a say in each clean-up: leftovers go only where locks work, orphans and
 * other plans' reports only inside its callbacks.
 */
#include "output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "paths.h"

// Each step needs the one before: the state folder is opened through OUTDIR's descriptor, the lock
// and the records through the state folder's, and the temporary names take the lock's token. After
// a failure names_ is still empty, so names() must not be called.
bool OutputFolder::take(const std::string& outdir, const std::string& planName,
                        const std::vector<PlanEntry>& plan, std::string& error) {
    outdir_ = outdir;
    if (outdir.empty()) {
        error = "the output folder must be named";
        return false;
    }
    std::string why;
    if (!makeFolders(outdir, why)) {
        error = "cannot use the output folder: " + why;
        return false;
    }
    folder_ = Descriptor(open(outdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EEXIST is no failure: an earlier run has made the state folder.
    if (!folder_ || (mkdirat(folder_.get(), kStateFolder, kFolderMode) != 0 && errno != EEXIST)) {
        error = "cannot write in the output folder '" + outdir + "': " + std::strerror(errno);
        return false;
    }
    // With O_NOFOLLOW a symlink in the state folder's place fails the open, so locks and records
    // are never kept wherever it leads.
    stateFolder_ = Descriptor(
        openat(folder_.get(), kStateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!stateFolder_) {
        error = "cannot write in the output folder '" + outdir + "': " + std::strerror(errno);
        return false;
    }
    // The output files it may write or remove, which no other live run may write meanwhile (an
    // archive, its index and the report are the plan's name's, which its lock keeps).
    std::vector<std::string> claims;
    for (const PlanEntry& entry : plan) {
        // Claims are folded names, so that runs writing "A.npy" and "a.npy" collide, as the two
        // may be one file on disk.
        if (!entry.outputRelative.empty()) {
            claims.push_back(foldedName(entry.outputRelative));
        }
    }
    // The order matters: a run that is refused the lock never opens the records.
    if (!lock_.acquire(stateFolder_.get(), planName, why, claims) ||
        !records_.open(stateFolder_.get(), planName, why)) {
        error = "cannot use the output folder '" + outdir + "': " + why;
        return false;
    }
    names_.emplace(lock_.token());
    return true;
}

void OutputFolder::removeLeftovers(const std::vector<PlanEntry>& plan) {
    if (!lock_.locksWork()) {
        return;  // no telling a killed run's files from a live one's
    }
    for (const std::string& folder : outputFolders(plan)) {
        std::string error;
        const Descriptor open = openFolderBelow(folder_.get(), folder, false, error);
        // The :: calls the free function; without it the name would be looked up as this member,
        // which takes a plan.
        if (open) {
            ::removeLeftovers(open.get(), stateFolder_.get());
        }
    }
    ::removeLeftovers(stateFolder_.get(), stateFolder_.get());
}

std::string OutputFolder::writtenOntoInput(
    const std::vector<std::pair<std::string, const char*>>& written, const InputSet& inputs,
    std::pair<dev_t, ino_t> list) const {
    for (const auto& [name, what] : written) {
        struct stat status {};
        // Device and inode are compared, not paths, so an input is recognised under another
        // spelling or through a hard link. A name that is not there is no conflict.
        if (fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && inputs.count({status.st_dev, status.st_ino}) != 0) {
            const std::string path = joinPath(outdir_, name);
            // This only picks the wording: the list file is noticed only when `inputs` holds it
            // too.
            const bool isList = std::make_pair(status.st_dev, status.st_ino) == list;
            return "'" + path + "' is " + (isList ? "the list" : "an input") +
                   " of this run, and where it would write " + what +
                   ": refused, so that it stays; give " + (isList ? "the list" : "it") +
                   " another name or place, or the run another output folder";
        }
    }
    return "";
}

int64_t OutputFolder::removeOrphans(const std::vector<PlanEntry>& plan, const std::string& root) {
    std::unordered_set<std::string> planned;
    for (const PlanEntry& entry : plan) {
        planned.insert(entry.outputRelative);
    }
    std::vector<std::string> orphans;
    std::vector<FileIdentity> identities;
    for (const auto& [output, records] : records_.all()) {
        FileIdentity now;
        // Outputs still in the plan are left alone, as are records whose file is gone.
        if (planned.count(output) != 0 || !outputIdentity(folder_.get(), output, now)) {
            continue;
        }
        bool own = false;
        bool vouched = false;
        for (const Record& record : records) {
            // Records that describe an earlier state of the file do not count, so a file changed
            // since by something else matches none and stays.
            if (sameFile(record.file, now)) {
                struct stat input {};
                // Only ENOENT proves the input gone; a folder that may not be searched gives
                // another error and keeps the output. lstat counts a dangling symlink as still
                // there.
                const bool gone = isBelow(root, record.input) &&
                                  lstat(record.input.c_str(), &input) != 0 && errno == ENOENT;
                own = own || (record.own && gone);
                vouched = vouched || !record.own;
            }
        }
        // One record of another plan for the same file outweighs any number of this plan's own.
        if (own && !vouched) {
            orphans.push_back(output);
            identities.push_back(now);
        }
    }
    std::vector<std::string> claims;
    for (const std::string& orphan : orphans) {
        // claims, orphans and identities run in step: the index k handed to the callback below
        // must mean the same file in all three.
        claims.push_back(foldedName(orphan));
    }
    int64_t removed = 0;
    lock_.forUnclaimed(claims, [&](std::size_t k) {
        // removeOutput compares the identity again, so a file replaced since it was picked stays
        // and is not counted.
        removed += removeOutput(folder_.get(), orphans[k], identities[k]) ? 1 : 0;
    });
    return removed;
}

std::vector<std::pair<std::string, int64_t>> OutputFolder::removeVoidedReports(
    const std::map<std::string, int64_t>& voided, const InputSet& inputs) {
    std::vector<std::pair<std::string, int64_t>> removed;
    for (const auto& planVoided : voided) {
        const std::string& plan = planVoided.first;
        const int64_t outputs = planVoided.second;  // a lambda takes no structured binding
        const std::string report = reportName(plan);
        lock_.whilePlanIdle(plan, [&]() {
            struct stat status {};
            // A report that is missing, is an input or cannot be unlinked is left out of the
            // result without an error.
            if (fstatat(folder_.get(), report.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                inputs.count({status.st_dev, status.st_ino}) == 0 &&
                unlinkat(folder_.get(), report.c_str(), 0) == 0) {
                removed.emplace_back(report, outputs);
            }
        });
    }
    return removed;
}
