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
#include "paths.h"
#include "report.h"
#include "statistics.h"

namespace {
constexpr off_t kCopiedBytes = off_t{16} << 20;  // a data directory's text files are smaller
constexpr const char* kReportName = "mfcc39_corpus";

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
    Descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file || !readWhole(file.get(), text)) {
        error = "cannot read " + name + ": " + cause();
        return false;
    }
    return true;
}

// What the engine writes in a data directory's OUTDIR, which no copy replaces.
bool writtenHere(const std::string& name) {
    static const std::regex kWritten(
        "(feats|feats_shard_[0-9]+_of_[0-9]+|cmvn)\\.(ark|scp)|utt2num_frames|utt2dur|"
        "mfcc39_corpus(_shard_[0-9]+_of_[0-9]+)?\\.tsv");
    return std::regex_match(name, kWritten);
}

// The seconds of each file a report names by key, of the rows ok or skipped.
bool readSeconds(int folder, const std::string& report, std::map<std::string, std::string>& seconds,
                 std::string& error) {
    std::string text;
    if (!readText(folder, report, text, error)) {
        return false;
    }
    const std::vector<std::string> header = splitTabs(text.substr(0, text.find('\n')));
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t key = column("key");
    const std::size_t status = column("status");
    const std::size_t duration = column("seconds");
    if (key == header.size() || status == header.size() || duration == header.size()) {
        error = report + " is no report of this version: its header lacks key, status or seconds";
        return false;
    }
    std::size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        const std::size_t end = text.find('\n', start + 1);
        const std::vector<std::string> fields =
            splitTabs(text.substr(start + 1, end == std::string::npos ? end : end - start - 1));
        std::string name;
        if (fields.size() == header.size() && unescapeField(fields[key], name) &&
            (fields[status] == "ok" || fields[status] == "skipped")) {
            seconds[name] = fields[duration];
        }
        start = end;
    }
    return true;
}

// The speakers of OUTDIR's utterances: utt2spk, else spk2utt, else none (each its own).
bool readSpeakers(int folder, std::map<std::string, std::string>& speakers, std::string& error) {
    std::string text;
    struct stat status {};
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
}  // namespace

std::string featsName(int32_t shard, int32_t shards) {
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
    if (here.st_dev == there.st_dev && here.st_ino == there.st_ino) {
        return true;  // OUTDIR is the data directory
    }
    DIR* listing = fdopendir(reopenFolder(folder.get()).release());
    if (listing == nullptr) {
        error = "cannot read the data directory '" + data + "': " + cause();
        return false;
    }
    std::vector<std::string> copied;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (name[0] != '.' && !writtenHere(name) &&
            fstatat(folder.get(), name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode) &&
            status.st_size <= kCopiedBytes) {
            copied.push_back(name);
        }
    }
    closedir(listing);
    for (const std::string& name : copied) {
        std::string text;
        Descriptor file(openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!file || !readWhole(file.get(), text)) {
            error = "cannot read '" + joinPath(data, name) + "': " + cause();
            return false;
        }
        if (!writeText(outFolder, name, text, names, error)) {
            return false;
        }
    }
    return true;
}

bool writeDataOutputs(int outFolder, const std::string& outdirAbsolute,
                      const std::vector<std::string>& indexes,
                      const std::vector<std::string>& reports, bool merge, TemporaryNames& names,
                      DataOutputs& written, std::string& error) {
    std::vector<IndexLine> lines;
    for (const std::string& index : indexes) {
        std::string text;
        if (!readText(outFolder, index, text, error) || !parseIndex(text, index, lines, error)) {
            return false;
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const IndexLine& a, const IndexLine& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].key == lines[i - 1].key) {
            error = "the key " + lines[i].key + " is in two indexes: " + lines[i - 1].path +
                    " and " + lines[i].path;
            return false;
        }
    }
    std::map<std::string, std::string> seconds;
    for (const std::string& report : reports) {
        if (!readSeconds(outFolder, report, seconds, error)) {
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
        Descriptor& archive = archives[line.path];
        if (!archive) {
            archive = Descriptor(open(line.path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!archive) {
                error = "cannot read the archive '" + line.path + "': " + cause();
                return false;
            }
        }
        Matrix matrix;
        const auto speaker = speakers.find(line.key);
        if (!readMatrix(archive.get(), line.offset, line.path, matrix, error) ||
            !statistics.add(speaker == speakers.end() ? line.key : speaker->second, matrix,
                            error)) {
            return false;
        }
        feats += line.key + " " + line.path + ":" + std::to_string(line.offset) + "\n";
        frames += line.key + " " + std::to_string(matrix.rows) + "\n";
        const auto duration = seconds.find(line.key);
        if (duration != seconds.end()) {
            durations += line.key + " " + duration->second + "\n";
        }
    }
    const std::string cmvnArchive = joinPath(outdirAbsolute, std::string(kCmvnName) + ".ark");
    if ((merge && !writeText(outFolder, std::string(kFeatsName) + ".scp", feats, names, error)) ||
        !writeText(outFolder, kUtt2NumFrames, frames, names, error) ||
        !writeText(outFolder, kUtt2Dur, durations, names, error) ||
        !statistics.write(outFolder, kCmvnName, cmvnArchive, names, error)) {
        return false;
    }
    written.utterances = static_cast<int64_t>(lines.size());
    written.speakers = static_cast<int64_t>(statistics.speakers().size());
    return true;
}

bool findShards(int outFolder, std::vector<std::string>& indexes, std::vector<std::string>& reports,
                std::string& error) {
    static const std::regex kShardIndex("feats_shard_([0-9]{1,9})_of_([0-9]{1,9})\\.scp");
    DIR* listing = fdopendir(reopenFolder(outFolder).release());
    if (listing == nullptr) {
        error = "cannot read the output folder: " + cause();
        return false;
    }
    std::map<int64_t, std::set<int64_t>> found;  // K: the k found
    while (const dirent* entry = readdir(listing)) {
        std::cmatch parts;
        if (std::regex_match(entry->d_name, parts, kShardIndex)) {
            found[std::stoll(parts[2])].insert(std::stoll(parts[1]));
        }
    }
    closedir(listing);
    if (found.empty()) {
        error =
            "no shard's index (feats_shard_K_of_N.scp) in the output folder: run the shards "
            "with --shard K/N first";
        return false;
    }
    if (found.size() > 1) {
        error = "indexes of shards of " + std::to_string(found.begin()->first) + " and of " +
                std::to_string(found.rbegin()->first) +
                " in the output folder: remove the split that is not this one's";
        return false;
    }
    const int64_t shards = found.begin()->first;
    for (int64_t k = 1; k <= shards; ++k) {
        const std::string split = "_shard_" + std::to_string(k) + "_of_" + std::to_string(shards);
        struct stat status {};
        const std::string report = std::string(kReportName) + split + ".tsv";
        if (found.begin()->second.count(k) == 0 ||
            fstatat(outFolder, report.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            error = "shard " + std::to_string(k) + " of " + std::to_string(shards) +
                    " has not run to its end (no " + std::string(kFeatsName) + split +
                    ".scp or no " + report + "): run it, then combine";
            return false;
        }
        indexes.push_back(std::string(kFeatsName) + split + ".scp");
        reports.push_back(report);
    }
    return true;
}
