/*
 * Writes the files that accompany the features in an output folder: frame counts, durations,
 * speaker statistics and, for merged shards, one index. writeDataOutputs rebuilds them from what
 * the folder holds, reading the reports, then the indexes or feature files, sorting by key and
 * filling the texts and the statistics in a single pass. findShards prepares its lists when shards
 * are combined. Speakers are looked up in the output folder, so copyDataFiles has to run before
 * completeSpeakers and writeDataOutputs if those of the data directory are to count.
 */
#include "data_outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>

#include "data_directory.h"
#include "fields.h"
#include "files.h"
#include "paths.h"
#include "report.h"
#include "statistics.h"
#include "writers.h"

namespace {
constexpr off_t kCopiedBytes = off_t{16} << 20;  // a data directory's text files are smaller
// kWritten spells this name out again, so the two have to change together.
constexpr const char* kReportName = "mfcc39_corpus";
// The names that writtenHere and findShards match, made as the program or module loads: a
// function-local static made at its first use by a run's thread would leave a process forked
// meanwhile its guard held for good.
const std::regex kWritten(
    "(feats|feats_shard_[0-9]+_of_[0-9]+|cmvn)\\.(ark|scp)|utt2num_frames|utt2dur|"
    "mfcc39_corpus(_shard_[0-9]+_of_[0-9]+)?\\.tsv");
// Group 1 is the shard and group 2 the number of shards. Nine digits at most keep std::stoll in
// findShards from overflowing.
const std::regex kShardReport(std::string(kReportName) +
                              "_shard_([0-9]{1,9})_of_([0-9]{1,9})\\.tsv");

std::string cause() {
    return std::strerror(errno);
}

bool writeText(int folder, const std::string& name, const std::string& text, TemporaryNames& names,
               std::string& error) {
    const auto contents = [&](int fd, std::string&) {
        return writeAll(fd, text.data(), text.size());
    };
    return writeWholeFile(folder, name, name, names, contents, error);
}

bool readText(int folder, const std::string& name, std::string& text, std::string& error) {
    std::string why;
    Descriptor file = openOwnFile(folder, name, O_RDONLY, why);
    if (!file || !readWhole(file.get(), text)) {
        error = "cannot read " + name + ": " + (file ? cause() : why);
        return false;
    }
    return true;
}

// What the engine writes in a data directory's OUTDIR, which no copy replaces.
bool writtenHere(const std::string& name) {
    // The whole name has to match, so `feats.scp` is held back while `feats.scp.bak` and `utt2spk`
    // are copied.
    return std::regex_match(name, kWritten);
}

// What a report says of a file that has features (a row ok or skipped): its output below OUTDIR
// and its seconds as the report writes them.
struct Reported {
    std::string output;
    std::string seconds;
};

// The files with features that a report names, by key.
bool readReported(int folder, const std::string& report, std::map<std::string, Reported>& rows,
                  std::string& error) {
    std::string text;
    if (!readText(folder, report, text, error)) {
        return false;
    }
    const std::vector<std::string> header = splitTabs(text.substr(0, text.find('\n')));
    // Columns are found by name, so their order is free; a name that is not there gives
    // header.size(), which the test below refuses.
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t key = column("key");
    const std::size_t status = column("status");
    const std::size_t duration = column("seconds");
    const std::size_t output = column("output");
    if (key == header.size() || status == header.size() || duration == header.size() ||
        output == header.size()) {
        error = report +
                " is no report of this version: its header lacks key, output, status or "
                "seconds";
        return false;
    }
    // `start` is the newline before a row, so the header is skipped, and a text that ends in a
    // newline brings no empty row after it.
    std::size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        const std::size_t end = text.find('\n', start + 1);
        const std::vector<std::string> fields =
            splitTabs(text.substr(start + 1, end == std::string::npos ? end : end - start - 1));
        std::string name;
        Reported row;
        // Rows of another width, with a field that unescapeField refuses or with another status,
        // such as failed, are passed over without an error. Of several rows with one key the last
        // read stays.
        if (fields.size() == header.size() && unescapeField(fields[key], name) &&
            unescapeField(fields[output], row.output) &&
            (fields[status] == "ok" || fields[status] == "skipped")) {
            row.seconds = fields[duration];
            rows[name] = row;
        }
        start = end;
    }
    return true;
}

// The speakers of OUTDIR's utterances: utt2spk, else spk2utt, else none (each its own).
bool readSpeakers(int folder, std::map<std::string, std::string>& speakers, std::string& error) {
    std::string text;
    struct stat status {};
    // utt2spk wins when both are there. If it is there but cannot be read, the call fails and does
    // not fall back on spk2utt, which would hide the trouble.
    if (fstatat(folder, kUtt2Spk, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return readText(folder, kUtt2Spk, text, error) &&
               parseUtt2Spk(text, kUtt2Spk, speakers, error);
    }
    if (fstatat(folder, kSpk2Utt, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return readText(folder, kSpk2Utt, text, error) &&
               parseSpk2Utt(text, kSpk2Utt, speakers, error);
    }
    return true;
}
// Each speaker's statistics as a file of the format in OUTDIR/cmvn: SPK.npy, a 2 x 40 float64
// array, or SPK.mat holding the 2 x 40 double matrix cmvn.
bool writeSpeakerFiles(int outFolder, OutputFormat format, const CmvnStatistics& statistics,
                       TemporaryNames& names, std::string& error) {
    const Descriptor folder = openFolderBelow(outFolder, kCmvnName, true, error);
    if (!folder) {
        error = std::string("cannot make the folder ") + kCmvnName + ": " + error;
        return false;
    }
    // For the 40 columns named above, statistics.columns() is 39: the sums are one column wider
    // than the features.
    const int32_t columns = statistics.columns() + 1;
    for (const auto& [speaker, sums] : statistics.speakers()) {
        const std::string name = speaker + "." + formatName(format);
        // `sums` is a structured binding, which a lambda cannot capture before C++20, so `values`
        // gives it a name of its own.
        const auto contents = [&, &values = sums](int fd, std::string& fault) {
            if (format == OutputFormat::kMat) {
                return writeMatDoubles(fd, kCmvnName, 2, columns, values.data(), fault);
            }
            return writeNpyDoubles(fd, 2, columns, values.data());
        };
        if (!writeWholeFile(folder.get(), name, std::string(kCmvnName) + "/" + name, names,
                            contents, error)) {
            return false;
        }
    }
    return true;
}
}  // namespace

std::string featsName(int32_t shard, int32_t shards) {
    // An unsplit run keeps the plain name; shard 2 of 4 gets the ending `_shard_2_of_4`, the form
    // that kWritten matches and findShards builds again.
    if (shards == 1) {
        return kFeatsName;
    }
    return std::string(kFeatsName) + "_shard_" + std::to_string(shard) + "_of_" +
           std::to_string(shards);
}

bool copyDataFiles(const std::string& data, int outFolder, TemporaryNames& names,
                   std::string& error) {
    Descriptor folder(open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat here {};
    struct stat there {};
    if (!folder || fstat(folder.get(), &here) != 0 || fstat(outFolder, &there) != 0) {
        error = "cannot read the data directory '" + data + "': " + cause();
        return false;
    }
    // Device and inode together identify a folder whatever path led to it, so a link to OUTDIR is
    // recognised too and no file is copied onto itself.
    if (here.st_dev == there.st_dev && here.st_ino == there.st_ino) {
        return true;  // OUTDIR is the data directory
    }
    // fdopendir takes over the descriptor and closedir closes it, so the listing gets one of its
    // own; `folder` stays open for the calls that follow.
    DIR* listing = fdopendir(reopenFolder(folder.get()).release());
    if (listing == nullptr) {
        error = "cannot read the data directory '" + data + "': " + cause();
        return false;
    }
    std::vector<std::string> copied;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat status {};
        // Names with a leading dot are left out, `.` and `..` with them. The flag 0 follows links,
        // so a link to a regular file is copied as its contents. A file of 16777216 bytes is
        // taken; a larger one is skipped without an error.
        if (name[0] != '.' && !writtenHere(name) &&
            fstatat(folder.get(), name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode) &&
            status.st_size <= kCopiedBytes) {
            copied.push_back(name);
        }
    }
    closedir(listing);
    for (const std::string& name : copied) {
        std::string text;
        std::string why;
        Descriptor file = openRegularFile(folder.get(), name, O_RDONLY, why);
        if (!file || !readWhole(file.get(), text)) {
            error = "cannot read '" + joinPath(data, name) + "': " + (file ? cause() : why);
            return false;
        }
        if (!writeText(outFolder, name, text, names, error)) {
            return false;
        }
    }
    return true;
}

bool completeSpeakers(int outFolder, TemporaryNames& names, std::string& error) {
    struct stat status {};
    const bool utt2spk = fstatat(outFolder, kUtt2Spk, &status, AT_SYMLINK_NOFOLLOW) == 0;
    const bool spk2utt = fstatat(outFolder, kSpk2Utt, &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (utt2spk == spk2utt) {
        return true;
    }
    std::map<std::string, std::string> speakers;
    if (!readSpeakers(outFolder, speakers, error)) {
        return false;
    }
    std::string text;
    if (utt2spk) {
        // Turns the map round: `u1 b`, `u2 a` and `u3 b` become the lines `a u2` and `b u1 u3`.
        std::map<std::string, std::vector<std::string>> utterances;  // both in byte order
        for (const auto& [utterance, speaker] : speakers) {
            utterances[speaker].push_back(utterance);
        }
        for (const auto& [speaker, list] : utterances) {
            text += speaker;
            for (const std::string& utterance : list) {
                text += " " + utterance;
            }
            text += "\n";
        }
        return writeText(outFolder, kSpk2Utt, text, names, error);
    }
    for (const auto& [utterance, speaker] : speakers) {
        text += utterance + " " + speaker + "\n";
    }
    return writeText(outFolder, kUtt2Spk, text, names, error);
}

// `indexes` is read for archives only; for the other formats the reports name the feature files.
// `merge` matters for archives only, where it adds the merged index. `written` is filled after the
// last file is written, so a failure leaves it as it was.
bool writeDataOutputs(int outFolder, const std::string& outdirAbsolute, OutputFormat format,
                      const std::vector<std::string>& indexes,
                      const std::vector<std::string>& reports, bool merge, TemporaryNames& names,
                      DataOutputs& written, std::string& error) {
    const bool archived = format == OutputFormat::kArk;
    std::map<std::string, Reported> reported;
    for (const std::string& report : reports) {
        if (!readReported(outFolder, report, reported, error)) {
            return false;
        }
    }
    // Where each utterance's features are: an archive's entry, or a feature file's path.
    std::vector<IndexLine> lines;
    if (archived) {
        for (const std::string& index : indexes) {
            std::string text;
            if (!readText(outFolder, index, text, error) ||
                !parseIndex(text, index, lines, error)) {
                return false;
            }
        }
    } else {
        // The -1 stands where an archive has an offset; it ends up in `feats` too, but that text
        // is written for archives only.
        for (const auto& [key, row] : reported) {
            lines.push_back({key, row.output, -1});
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const IndexLine& a, const IndexLine& b) { return a.key < b.key; });
    // Sorting has put equal keys side by side, so comparing neighbours is enough. The keys from
    // `reported` are unique already, so this can fail for archives only.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].key == lines[i - 1].key) {
            error = "the key " + lines[i].key + " is in two indexes: " + lines[i - 1].path +
                    " and " + lines[i].path;
            return false;
        }
    }
    std::map<std::string, std::string> speakers;
    if (!readSpeakers(outFolder, speakers, error)) {
        return false;
    }
    std::string feats;
    std::string frames;
    std::string durations;
    CmvnStatistics statistics;
    std::unordered_map<std::string, Descriptor> archives;
    for (const IndexLine& line : lines) {
        Matrix matrix;
        if (archived) {
            // An archive is opened at its first entry and kept open; its path is used as the index
            // gives it, against the current folder if relative.
            Descriptor& archive = archives[line.path];
            std::string why;
            if (!archive) {
                archive = openRegularFile(AT_FDCWD, line.path, O_RDONLY, why);
            }
            if (!archive) {
                error = "cannot read the archive '" + line.path + "': " + why;
                return false;
            }
            if (!readMatrix(archive.get(), line.offset, line.path, matrix, error)) {
                return false;
            }
        } else {
            std::string fault;
            // Feature files, unlike archives, are opened below the output folder, since the report
            // gives their paths relative to it.
            Descriptor file = openOwnFile(outFolder, line.path, O_RDONLY, fault);
            if (!file || !readFeatureFile(file.get(), format, matrix.values, matrix.rows, fault)) {
                error = "cannot read the features of " + line.key + ", " + line.path + ": " + fault;
                return false;
            }
            matrix.columns = kFeaturesPerFrame;
        }
        const auto speaker = speakers.find(line.key);
        // An utterance the speaker file does not list counts as its own speaker here, whereas
        // cmvnOfIndex refuses it when given a utt2spk.
        if (!statistics.add(speaker == speakers.end() ? line.key : speaker->second, matrix,
                            error)) {
            return false;
        }
        feats += line.key + " " + line.path + ":" + std::to_string(line.offset) + "\n";
        frames += line.key + " " + std::to_string(matrix.rows) + "\n";
        // An utterance in an index but in no report is left out of utt2dur, while its frame count
        // is still written.
        const auto row = reported.find(line.key);
        if (row != reported.end()) {
            durations += line.key + " " + row->second.seconds + "\n";
        }
    }
    // The files are written one after another and the first failure ends the chain; those already
    // written stay. Without `merge` no joint index is written, and the given ones stand.
    if ((archived && merge &&
         !writeText(outFolder, std::string(kFeatsName) + ".scp", feats, names, error)) ||
        !writeText(outFolder, kUtt2NumFrames, frames, names, error) ||
        !writeText(outFolder, kUtt2Dur, durations, names, error)) {
        return false;
    }
    if (archived) {
        const std::string cmvnArchive = joinPath(outdirAbsolute, std::string(kCmvnName) + ".ark");
        if (!statistics.write(outFolder, kCmvnName, cmvnArchive, names, error)) {
            return false;
        }
    } else if (!writeSpeakerFiles(outFolder, format, statistics, names, error)) {
        return false;
    }
    written.utterances = static_cast<int64_t>(lines.size());
    written.speakers = static_cast<int64_t>(statistics.speakers().size());
    return true;
}

// `indexes` and `reports` are appended to, in the order of k. `indexes` is filled even when
// `archived` turns out false; its names then stand for files that do not exist.
bool findShards(int outFolder, std::vector<std::string>& indexes, std::vector<std::string>& reports,
                bool& archived, std::string& error) {
    DIR* listing = fdopendir(reopenFolder(outFolder).release());
    if (listing == nullptr) {
        error = "cannot read the output folder: " + cause();
        return false;
    }
    std::map<int64_t, std::set<int64_t>> found;  // K: the k found
    while (const dirent* entry = readdir(listing)) {
        std::cmatch parts;
        if (std::regex_match(entry->d_name, parts, kShardReport)) {
            // The outer key is N and the set holds the k: reports of shards 1 and 3 of 3 give {3:
            // {1, 3}}, and the loop below then names shard 2 as missing.
            found[std::stoll(parts[2])].insert(std::stoll(parts[1]));
        }
    }
    closedir(listing);
    if (found.empty()) {
        error =
            "no shard's report (mfcc39_corpus_shard_K_of_N.tsv) in the output folder: run the "
            "shards with --shard K/N first";
        return false;
    }
    if (found.size() > 1) {
        error = "reports of shards of " + std::to_string(found.begin()->first) + " and of " +
                std::to_string(found.rbegin()->first) +
                " in the output folder: remove the split that is not this one's";
        return false;
    }
    const int64_t shards = found.begin()->first;
    std::size_t withIndex = 0;
    std::string corpusIndex;  // a folder's or a list's shard's index, which combine leaves
    for (int64_t k = 1; k <= shards; ++k) {
        const std::string split = "_shard_" + std::to_string(k) + "_of_" + std::to_string(shards);
        const std::string index = std::string(kFeatsName) + split + ".scp";
        if (found.begin()->second.count(k) == 0) {
            error = "shard " + std::to_string(k) + " of " + std::to_string(shards) +
                    " has not run to its end (no " + kReportName + split +
                    ".tsv): run it, then combine";
            return false;
        }
        struct stat status {};
        withIndex += fstatat(outFolder, index.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
        const std::string own = std::string(kReportName) + split + ".scp";
        if (corpusIndex.empty() &&
            fstatat(outFolder, own.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            corpusIndex = own;
        }
        indexes.push_back(index);
        reports.push_back(std::string(kReportName) + split + ".tsv");
    }
    // With a corpus index but no feats index there is nothing to merge. If neither exists, the
    // search goes on with `archived` false, and the shards are taken to have made separate feature
    // files.
    if (withIndex == 0 && !corpusIndex.empty()) {
        error = "the shards in the output folder are of a folder or a list, whose indexes (" +
                corpusIndex +
                ", ...) serve as they are: combine is for the shards of a data directory's run "
                "(corpus DATA OUTDIR --shard K/N), whose feats_shard_K_of_N.scp it merges";
        return false;
    }
    archived = withIndex > 0;
    // Either every shard has an index or none: with four shards, 4 means archives, 0 means feature
    // files, and 1 to 3 is a mix that is refused.
    if (archived && withIndex != indexes.size()) {
        error = "some shards wrote an archive and others not: run every shard with one --format";
        return false;
    }
    return true;
}
