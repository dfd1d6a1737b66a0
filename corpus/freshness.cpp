#include "freshness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "identifiers.h"

namespace {
// Bumped whenever the same input and options would give other feature values, so that a rerun
// redoes what an older version made.
constexpr const char* kFeaturesVersion = "1";

// Whether the record was made from the entry's input as it is now.
bool madeFrom(const Record& record, const PlanEntry& entry, const FileIdentity& input) {
    const FileIdentity& then = record.inputFile;
    return !entry.madeFrom.empty() && record.input == entry.madeFrom &&
           then.device == input.device && then.inode == input.inode && then.size == input.size &&
           then.modifiedNs == input.modifiedNs;
}
}  // namespace

std::string recordOptions(const CorpusOptions& options) {
    return std::string("format=") + formatName(options.format) +
           " channel=" + channelName(options.channel) +
           " normalise=" + normaliseName(options.normalise) + " features=" + kFeaturesVersion;
}

FreshnessRule::FreshnessRule(const RecordStore& records, const CorpusOptions& options,
                             int outFolder,
                             const std::unordered_map<std::string, ArchiveEntry>& indexed,
                             const std::string& planName)
    : records_(records),
      indexed_(indexed),
      options_(recordOptions(options)),
      planName_(planName),
      format_(options.format),
      overwrite_(options.overwrite),
      outFolder_(outFolder) {}

Freshness FreshnessRule::judge(const PlanEntry& entry) const {
    Freshness found;
    if (entry.identifier == kBadFolderId) {
        return found;
    }
    // A folder's walk has looked at its files already; the others are looked at now. A command's
    // output has no file to look at: its record holds while the command's text is the same.
    found.input = entry.input;
    struct stat status {};
    if (entry.command) {
        found.input.size = 0;
    } else if (found.input.size < 0) {
        if (stat(entry.file.c_str(), &status) != 0) {
            return found;
        }
        found.input = identityOf(status);
    }
    found.known = true;
    if (overwrite_ || !entry.identifier.empty()) {
        return found;
    }
    const std::vector<Record>& candidates =
        records_.recordsOf(recordKey(entry, format_, planName_));
    for (auto record = candidates.rbegin(); record != candidates.rend(); ++record) {
        if (record->options == options_ && madeFrom(*record, entry, found.input) &&
            stillHolds(entry, *record, found)) {
            found.upToDate = true;
            found.record = *record;
            return found;
        }
    }
    if (!candidates.empty()) {
        const Record& newest = candidates.back();
        const bool sameInput = madeFrom(newest, entry, found.input);
        if (newest.options != options_ && sameInput) {
            found.redo = Redo::kOptionsChanged;
        } else if (newest.options == options_ && !sameInput) {
            found.redo = Redo::kInputChanged;
        }
    }
    return found;
}

bool FreshnessRule::stillHolds(const PlanEntry& entry, const Record& record,
                               Freshness& found) const {
    if (format_ == OutputFormat::kArk) {
        const auto indexed = indexed_.find(entry.output);
        if (indexed == indexed_.end() || indexed->second.offset != record.offset ||
            indexed->second.frames != record.summary.frames) {
            return false;
        }
        found.indexed = indexed->second;
        return true;
    }
    struct stat output {};
    if (fstatat(outFolder_, entry.outputRelative.c_str(), &output, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(output.st_mode)) {
        return false;
    }
    return sameFile(identityOf(output), record.file);
}
