/*
 * Writes feature files below an open folder, and looks up or removes those already there by the
 * identity their records hold. write() hands writeWholeFile two callbacks: one produces the
 * contents, the other checks the target and appends the record just before the file takes its
 * name. Replacing or removing an output first collects the other plans that vouch for it and
 * counts them only once that has succeeded. These counts are the state that the mutex guards.
 */
#include "outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "identifiers.h"
#include "paths.h"
#include "writers.h"

bool mayTakeOutput(int folder, const std::string& name, const std::string& shown,
                   const InputSet& inputs, const char*& identifier, std::string& error) {
    struct stat existing {};
    // AT_SYMLINK_NOFOLLOW gives the status of a symlink itself; without it the S_ISLNK test below
    // could not hold. When the lookup fails, identifier and error stay as they were.
    if (fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return true;
    }
    if (S_ISLNK(existing.st_mode) || S_ISDIR(existing.st_mode)) {
        identifier = kUnsafeOutputId;
        error = shown + " is " + (S_ISLNK(existing.st_mode) ? "a symlink" : "a folder") +
                ": an output never replaces one";
        return false;
    }
    // The match is by device and inode, so a hard link to an input is refused as well.
    if (inputs.count({existing.st_dev, existing.st_ino}) != 0) {
        identifier = kOutputIsInputId;
        error = "its output " + shown + " is an input: never replaced";
        return false;
    }
    return true;
}

OutputFiles::OutputFiles(int outFolder, OutputFormat format, TemporaryNames& names,
                         RecordStore& records, const InputSet& inputs)
    : outFolder_(outFolder), format_(format), names_(names), records_(records), inputs_(inputs) {}

bool OutputFiles::write(const PlanEntry& entry, FeatureMatrix& block, int32_t frames, int32_t rate,
                        Record& record, const char*& identifier, std::string& message) {
    // The default for every failure below; mayTakeOutput puts a more exact identifier in its place
    // when it refuses the target.
    identifier = kWriteFailedId;
    const std::string below = parentFolderBelow(entry.outputRelative);
    Descriptor opened;
    // An output at the top, such as "a.npy", uses outFolder_ itself. For "x/a.npy" the folder "x"
    // is opened, and `opened` has to outlive the write, as `folder` only borrows its descriptor.
    if (!below.empty()) {
        opened = openFolderBelow(outFolder_, below, true, message);
        if (!opened) {
            return false;
        }
    }
    const int folder = below.empty() ? outFolder_ : opened.get();
    const std::string name = lastPart(entry.outputRelative);
    const auto contents = [&](int fd, std::string& error) {
        // The MAT-file names its source as the report does.
        return writeFeatures(fd, format_, block, frames, rate, entry.name, error);
    };
    // Never through a symlink or onto a folder, never onto an input; the record first. What the
    // file replaced is, at the last moment, tells whose reports it voids.
    std::set<std::string> vouching;
    const auto before = [&](const FileIdentity& written, std::string& error) {
        // The check comes before the append, so a refused output leaves no record.
        if (!mayTakeOutput(folder, name, "'" + entry.output + "'", inputs_, identifier, error)) {
            return false;
        }
        struct stat replaced {};
        if (fstatat(folder, name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0) {
            // The old file must be identified here, while it still holds the name; afterwards the
            // name leads to the new one.
            vouching = othersVouching(entry.outputRelative, identityOf(replaced));
        }
        record.file = written;
        return records_.append(record, error);
    };
    if (!writeWholeFile(folder, name, "'" + entry.output + "'", names_, contents, message,
                        before)) {
        return false;
    }
    // Reached only when the new file is in place: a failed write voids no other plan's report.
    voidOthers(vouching);
    return true;
}

bool outputIdentity(int outFolder, const std::string& relative, FileIdentity& identity) {
    std::string error;
    const Descriptor folder = openFolderBelow(outFolder, parentFolderBelow(relative), false, error);
    struct stat status {};
    // A symlink is not followed, so it fails the S_ISREG test and counts as no output.
    if (!folder ||
        fstatat(folder.get(), lastPart(relative).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    identity = identityOf(status);
    return true;
}

bool removeOutput(int outFolder, const std::string& relative, const FileIdentity& identity) {
    std::string error;
    const Descriptor folder = openFolderBelow(outFolder, parentFolderBelow(relative), false, error);
    struct stat status {};
    const std::string name = lastPart(relative);
    // The tests run from left to right, so unlinkat is reached only by a regular file whose
    // identity was compared just before.
    return folder && fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && sameFile(identityOf(status), identity) &&
           unlinkat(folder.get(), name.c_str(), 0) == 0;
}

bool OutputFiles::removeStale(const PlanEntry& entry) {
    FileIdentity now;
    if (entry.outputRelative.empty() || !outputIdentity(outFolder_, entry.outputRelative, now)) {
        return false;
    }
    for (const Record& record : records_.recordsOf(entry.outputRelative)) {
        // One record that describes the file as it is now is enough, whichever plan it belongs to;
        // a file that matches none is left in place.
        if (sameFile(record.file, now)) {
            const std::set<std::string> vouching = othersVouching(entry.outputRelative, now);
            if (!removeOutput(outFolder_, entry.outputRelative, now)) {
                return false;
            }
            voidOthers(vouching);
            return true;
        }
    }
    return false;  // not one of the engine's
}

std::set<std::string> OutputFiles::othersVouching(const std::string& relative,
                                                  const FileIdentity& now) const {
    // Being a set, it names a plan once for this output even if several of its records match.
    std::set<std::string> plans;
    for (const Record& record : records_.recordsOf(relative)) {
        if (!record.own && sameFile(record.file, now)) {
            plans.insert(record.plan);
        }
    }
    return plans;
}

void OutputFiles::voidOthers(const std::set<std::string>& plans) {
    // Held for the whole loop, so a reader sees an output counted against all its plans or none.
    const std::lock_guard<std::mutex> guard(voiding_);
    for (const std::string& plan : plans) {
        ++voided_[plan];
    }
}

std::map<std::string, int64_t> OutputFiles::othersVoided() const {
    // The copy returned is made before the guard lets go, so callers can read it without the lock.
    const std::lock_guard<std::mutex> guard(voiding_);
    return voided_;
}
