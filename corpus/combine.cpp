// The data-directory commands that follow runs: combine, which merges a job array's shards, and
// the statistics of an index of features made anywhere.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

#include "data_outputs.h"
#include "fields.h"
#include "files.h"
#include "mfcc39_corpus.h"
#include "paths.h"
#include "run_lock.h"
#include "statistics.h"

namespace {
constexpr const char* kCombineLock = "combine";  // combine's lock, beside the plans'

// Reads errno as it stands at the call, so it has to run before another library call can change
// it.
std::string cause() {
    return std::strerror(errno);
}

// The failed rows of a report.
int64_t failedRows(int folder, const std::string& report) {
    std::string why;
    Descriptor file = openOwnFile(folder, report, O_RDONLY, why);
    std::string text;
    // A report that cannot be read adds nothing to the count instead of stopping combine, whose
    // outputs are already written by then.
    if (!file || !readWhole(file.get(), text)) {
        return 0;
    }
    int64_t failed = 0;
    // The tabs on both sides match a whole field that has neighbours in its row, so the word
    // inside a longer message does not count.
    for (std::size_t at = text.find("\tfailed\t"); at != std::string::npos;
         at = text.find("\tfailed\t", at + 1)) {
        ++failed;
    }
    return failed;
}

// The format of a shard's feature files, told by the extension of its report's first output.
bool outputFormat(int folder, const std::string& report, OutputFormat& format, std::string& error) {
    std::string why;
    Descriptor file = openOwnFile(folder, report, O_RDONLY, why);
    std::string text;
    if (!file || !readWhole(file.get(), text)) {
        error = "cannot read " + report + ": " + (file ? cause() : why);
        return false;
    }
    for (const OutputFormat candidate : {OutputFormat::kNpy, OutputFormat::kMat}) {
        // Matches the end of one field and the whole of the next, so it depends on the status
        // standing right after the output path: a row with `a.npy`, then `ok`, gives kNpy. The
        // whole report is searched for kNpy before kMat is tried.
        if (text.find(std::string(".") + formatName(candidate) + "\tok\t") != std::string::npos ||
            text.find(std::string(".") + formatName(candidate) + "\tskipped\t") !=
                std::string::npos) {
            format = candidate;
            return true;
        }
    }
    error = report + " names no feature file: no shard made any";
    return false;
}

bool readFile(const std::string& path, std::string& text, std::string& error) {
    std::string why;
    Descriptor file = openRegularFile(AT_FDCWD, path, O_RDONLY, why);
    if (!file || !readWhole(file.get(), text)) {
        error = "cannot read '" + path + "': " + (file ? cause() : why);
        return false;
    }
    return true;
}
}  // namespace

// Takes the lock, finds the shards, settles the format and rebuilds the joint outputs, in that
// order, since later steps use what earlier ones produced. `result.error` explains an early
// return; `done` is set only at the end.
CombineResult combineShards(const std::string& outdir) {
    CombineResult result;
    const std::string cwd = currentFolder();
    Descriptor folder(open(outdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cwd.empty() || !folder) {
        result.error = "cannot use the output folder '" + outdir + "': " + cause();
        return result;
    }
    Descriptor state(
        openat(folder.get(), kStateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    RunLock lock;
    // Taken before the shards are listed and held in `lock` until the function returns, so it
    // spans the reading and the writing. With no state folder, acquire is not called and the
    // message says that no run has written there.
    if (!state || !lock.acquire(state.get(), kCombineLock, result.error)) {
        result.error = "cannot use the output folder '" + outdir +
                       "': " + (state ? result.error : "no run has written there");
        return result;
    }
    TemporaryNames names(lock.token());
    std::vector<std::string> indexes;
    std::vector<std::string> reports;
    DataOutputs written;
    bool archived = true;
    if (!findShards(folder.get(), indexes, reports, archived, result.error)) {
        return result;
    }
    OutputFormat format = OutputFormat::kArk;
    if (!archived && !outputFormat(folder.get(), reports.front(), format, result.error)) {
        return result;
    }
    if (!writeDataOutputs(folder.get(), absolutePath(withoutTrailingSlashes(outdir), cwd), format,
                          indexes, reports, true, names, written, result.error)) {
        return result;
    }
    for (const std::string& report : reports) {
        result.failed += failedRows(folder.get(), report);
    }
    result.done = true;
    result.archived = archived;
    result.utterances = written.utterances;
    result.speakers = written.speakers;
    return result;
}

// Returns an empty string on success and the reason otherwise; `speakers` is set only on success.
std::string cmvnOfIndex(const std::string& index, const std::string& utt2spk,
                        const std::string& output, int64_t& speakers) {
    std::string error;
    const std::string suffix = ".ark";
    // The length test comes first so that the subtraction cannot wrap, and it refuses a bare
    // `.ark`, which would leave no name.
    if (output.size() <= suffix.size() ||
        output.compare(output.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return "the output '" + output + "' must end in .ark (its index goes beside it, .scp)";
    }
    std::string text;
    std::vector<IndexLine> lines;
    if (!readFile(index, text, error) || !parseIndex(text, index, lines, error)) {
        return error;
    }
    std::map<std::string, std::string> speakerOf;
    if (!utt2spk.empty() &&
        (!readFile(utt2spk, text, error) || !parseUtt2Spk(text, utt2spk, speakerOf, error))) {
        return error;
    }
    // Floating-point sums depend on the order of adding, so sorting by key gives the same
    // statistics for an index whose lines come in another order, as long as its keys differ.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const IndexLine& a, const IndexLine& b) { return a.key < b.key; });
    CmvnStatistics statistics;
    std::unordered_map<std::string, Descriptor> archives;
    for (const IndexLine& line : lines) {
        // operator[] makes an empty Descriptor at a path's first use, so an archive is opened once
        // and stays open for its later entries.
        Descriptor& archive = archives[line.path];
        if (!archive) {
            std::string why;
            archive = openRegularFile(AT_FDCWD, line.path, O_RDONLY, why);
            if (!archive) {
                return "cannot read the archive '" + line.path + "': " + why;
            }
        }
        const auto speaker = speakerOf.find(line.key);
        // A given utt2spk must cover every utterance of the index. Without one, `speakerOf` is
        // empty and the key serves as the speaker below.
        if (!utt2spk.empty() && speaker == speakerOf.end()) {
            return "the utterance " + line.key + " of " + index + " has no speaker in " + utt2spk;
        }
        Matrix matrix;
        if (!readMatrix(archive.get(), line.offset, line.path, matrix, error) ||
            !statistics.add(speaker == speakerOf.end() ? line.key : speaker->second, matrix,
                            error)) {
            return error;
        }
    }
    const std::string cwd = currentFolder();
    const std::string absolute = absolutePath(output, cwd);
    Descriptor folder(open(parentFolder(absolute).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cwd.empty() || !folder) {
        return "cannot write in the folder of '" + output + "': " + cause();
    }
    TemporaryNames names(randomToken());
    const std::string name = lastPart(absolute);
    // write gets the name without its suffix and the full path beside it: for `/d/x.ark`, `x` and
    // `/d/x.ark`.
    if (!statistics.write(folder.get(), name.substr(0, name.size() - suffix.size()), absolute,
                          names, error)) {
        return error;
    }
    speakers = static_cast<int64_t>(statistics.speakers().size());
    return "";
}
