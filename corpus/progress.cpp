// The lines that tell how far a run has come and how it ended, and when a progress line is due.
#include <cmath>

#include "progress.h"

#include "mfcc39_corpus.h"
#include "paths.h"
#include "report.h"
#include "unit_samples.h"

namespace {
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr std::size_t kLeftOutNamed = 3;  // extensions the closing line names, at most

// Gives the two largest units, the smaller padded to two digits: 42 gives "42 s", 125 gives "2 min
// 05 s", and 3725 gives "1 h 02 min", its last 5 seconds dropped.
std::string timeText(double seconds) {
    if (!(seconds < kSecondsPerMinute)) {
        if (seconds < kSecondsPerHour) {
            const double minutes = std::floor(seconds / kSecondsPerMinute);
            const std::string rest = fixedNumber(seconds - minutes * kSecondsPerMinute, 0);
            return fixedNumber(minutes, 0) + " min " + (rest.size() < 2 ? "0" : "") + rest + " s";
        }
        const double hours = std::floor(seconds / kSecondsPerHour);
        const double minutes = std::floor((seconds - hours * kSecondsPerHour) / kSecondsPerMinute);
        const std::string rest = fixedNumber(minutes, 0);
        return fixedNumber(hours, 0) + " h " + (rest.size() < 2 ? "0" : "") + rest + " min";
    }
    return fixedNumber(seconds, 0) + " s";
}
}  // namespace

std::string progressLine(const CorpusProgress& progress) {
    // Once every file is done the time left is nought: the closing line follows at once.
    const bool finished = progress.done >= progress.total;
    std::string line =
        std::to_string(progress.done) + " of " + std::to_string(progress.total) + " files";
    // With 1800 of 7200 planned seconds done after 90 s, the speed is 1800 / 90 = 20 and the time
    // left 5400 / 20 = 270 s: "0.500 of 2.000 h of audio, 20 times real time, 4 min 30 s left".
    // This branch returns, so a files/s rate is never mixed in.
    if (progress.plannedSeconds > 0.0) {  // the audio's own pace, whatever the files' lengths
        line += ", " + fixedNumber(progress.doneSeconds / kSecondsPerHour, 3) + " of " +
                fixedNumber(progress.plannedSeconds / kSecondsPerHour, 3) + " h of audio";
        const double speed =
            progress.elapsedSeconds > 0.0 ? progress.doneSeconds / progress.elapsedSeconds : 0.0;
        // At speed 0, before any audio is done or any time has passed, the line ends without an
        // estimate; the division below relies on this.
        if (speed > 0.0) {
            line += ", " + fixedNumber(speed, 0) + " times real time";
            if (!finished) {
                line += ", " + timeText((progress.plannedSeconds - progress.doneSeconds) / speed) +
                        " left";
            }
        }
        return line;
    }
    // By the files: where nothing has been decoded yet (every file so far up to date) no audio.
    if (progress.audioSeconds > 0.0) {
        line += ", " + fixedNumber(progress.audioSeconds / kSecondsPerHour, 3) + " h of audio";
    }
    // 30 of 120 files in 15 s give 2.0 files/s and 90 / 2 = 45 s left. Before the first file is
    // done the rate is 0 and both figures are left out.
    const double rate = progress.elapsedSeconds > 0.0
                            ? static_cast<double>(progress.done) / progress.elapsedSeconds
                            : 0.0;
    if (rate > 0.0 && !finished) {
        line += ", " + fixedNumber(rate, 1) + " files/s, " +
                timeText(static_cast<double>(progress.total - progress.done) / rate) + " left";
    }
    return line;
}

CorpusCounts countRows(const std::vector<ReportRow>& rows) {
    CorpusCounts counts;
    for (const ReportRow& row : rows) {
        switch (row.status) {
            case FileStatus::kOk:
                ++counts.ok;
                break;
            case FileStatus::kSkipped:
                ++counts.skipped;
                break;
            case FileStatus::kShort:
                ++counts.shortFiles;
                break;
            case FileStatus::kFailed:
                ++counts.failed;
                break;
        }
        // Skipped and failed files add no audio, so the closing line's speed covers what this run
        // decoded. The NaN test matters because a single unknown length would turn the whole sum
        // into NaN.
        if ((row.status == FileStatus::kOk || row.status == FileStatus::kShort) &&
            !std::isnan(row.summary.seconds)) {
            counts.audioSeconds += row.summary.seconds;
        }
    }
    return counts;
}

// Names the first kinds in the order of `leftOut`, which is not sorted here. Counts of 3 m4a, 2
// txt, 1 without extension, 4 pdf and 3 doc name the first three and then "7 other": files are
// added up there, not kinds.
std::string leftOutText(const std::vector<std::pair<std::string, int64_t>>& leftOut) {
    std::vector<std::string> kinds;
    int64_t total = 0;
    int64_t others = 0;
    for (const auto& [extension, count] : leftOut) {
        total += count;
        if (kinds.size() < kLeftOutNamed) {
            kinds.push_back(std::to_string(count) +
                            (extension.empty() ? " extensionless" : " ." + extension));
        } else {
            others += count;
        }
    }
    if (kinds.empty()) {
        return "";
    }
    if (others > 0) {
        kinds.push_back(std::to_string(others) + " other");
    }
    // `total` includes the files under "other", so the singular appears only when one file in all
    // was left out.
    return namesText(kinds, "and") + (total == 1 ? " file" : " files") + " left out";
}

std::string noFilesMessage(const std::string& folder,
                           const std::vector<std::pair<std::string, int64_t>>& leftOut) {
    const std::string left = leftOutText(leftOut);
    return "no audio file in '" + folder + "'" + (left.empty() ? "" : " (" + left + ")") +
           ": a folder's files are taken by their extension, in any letter case: " +
           namesText(audioExtensions(), "or");
}

// The four status counts are always shown, zeros included, while each later clause appears only
// when it has something to tell. The counts come from the rows; the other figures are taken from
// `result` as they stand.
std::string summaryLine(const CorpusResult& result) {
    const CorpusCounts counts = countRows(result.rows);
    std::string line = std::to_string(counts.ok) + " ok, " + std::to_string(counts.skipped) +
                       " skipped, " + std::to_string(counts.shortFiles) + " short, " +
                       std::to_string(counts.failed) + " failed";
    if (result.notDone > 0) {
        line += ", " + std::to_string(result.notDone) + " not done";
    }
    if (result.quiet > 0) {
        line += "; " + std::to_string(result.quiet) + " quiet (below " +
                fixedNumber(kQuietPeakDb, 0) + " dBFS: normalise peak)";
    }
    if (result.redoneForOptions > 0) {
        line += "; " + std::to_string(result.redoneForOptions) + " redone: options changed";
    }
    if (result.redoneForInputs > 0) {
        line += "; " + std::to_string(result.redoneForInputs) + " redone: inputs changed";
    }
    if (result.removedOutputs > 0) {
        line += "; " + std::to_string(result.removedOutputs) + " outputs of files gone removed";
    }
    const std::string left = leftOutText(result.leftOut);
    if (!left.empty()) {
        line += "; " + left;
    }
    const double audio = counts.audioSeconds;
    // Short files may have added audio to the sum, but without a single ok file no speed is worked
    // out from it.
    if (counts.ok == 0) {  // no features made: every file up to date, short or failed
        line += "; in " + fixedNumber(result.elapsedSeconds, 1) + " s";
    } else {
        // The tiny floor only keeps the division from meeting zero; the time printed is still the
        // measured one. 7200 s of audio in 60 s reads "2.000 h of audio in 60.0 s, 120 times real
        // time".
        const double wall = result.elapsedSeconds > 0.0 ? result.elapsedSeconds : 1e-9;
        line += "; " + fixedNumber(audio / kSecondsPerHour, 3) + " h of audio in " +
                fixedNumber(result.elapsedSeconds, 1) + " s, " + fixedNumber(audio / wall, 0) +
                " times real time";
    }
    const std::string removed = reportsRemovedText(result);
    return removed.empty() ? line : line + "; " + removed;
}

// Empty when no report was removed, which summaryLine relies on to leave out the separator.
std::string reportsRemovedText(const CorpusResult& result) {
    std::string text;
    for (const auto& [report, redone] : result.reportsRemoved) {
        text += (text.empty() ? "the report " : "; the report ") + report +
                " of another run is removed: " + std::to_string(redone) +
                (redone == 1 ? " of its outputs was redone" : " of its outputs were redone");
    }
    return text;
}

// Answering true also records the line as given, so ask once for each state of progress and print
// when told to.
bool ProgressPacer::due(const CorpusProgress& progress) {
    if (progress.total <= 0) {
        return false;
    }
    // Tested before the pacing below, so that the last line is not held back by the refresh
    // interval. A tenth of 10 may already have been reached by the audio while files remained,
    // hence `<= 10`; 11 then marks the last line as given.
    if (progress.done >= progress.total) {
        const bool first = tenth_ <= 10;
        tenth_ = 11;  // the last line, once
        return first;
    }
    if (terminal_) {
        // A negative `last_` means that no line has been given yet, so the first one does not
        // wait.
        if (last_ >= 0.0 && progress.elapsedSeconds - last_ < kRefreshSeconds) {
            return false;
        }
        last_ = progress.elapsedSeconds;
        return true;
    }
    // The tenths of the audio where its length is known, as the line tells it: a long file
    // gives its lines as it is decoded rather than none until it ends.
    const int64_t tenth = progress.plannedSeconds > 0.0
                              ? static_cast<int64_t>(std::floor(10.0 * progress.doneSeconds /
                                                                progress.plannedSeconds))
                              : 10 * progress.done / progress.total;
    // A jump over several tenths gives one line, not one for each. Going by files, 4 of them give
    // the tenths 2, 5 and 7 before the end; with 200, file 20 is the first to reach tenth 1.
    if (tenth <= tenth_) {
        return false;
    }
    tenth_ = tenth;
    return true;
}
