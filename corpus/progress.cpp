// The lines that tell how far a run has come and how it ended, and when a progress line is due.
#include <cmath>

#include "mfcc39_corpus.h"
#include "report.h"

namespace {
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;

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
    const double rate = progress.elapsedSeconds > 0.0
                            ? static_cast<double>(progress.done) / progress.elapsedSeconds
                            : 0.0;
    const double left =
        rate > 0.0 ? static_cast<double>(progress.total - progress.done) / rate : 0.0;
    return std::to_string(progress.done) + " of " + std::to_string(progress.total) + " files, " +
           fixedNumber(progress.audioSeconds / kSecondsPerHour, 3) + " h of audio, " +
           fixedNumber(rate, 1) + " files/s, " + timeText(left) + " left";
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
        if ((row.status == FileStatus::kOk || row.status == FileStatus::kShort) &&
            !std::isnan(row.summary.seconds)) {
            counts.audioSeconds += row.summary.seconds;
        }
    }
    return counts;
}

std::string summaryLine(const CorpusResult& result) {
    const CorpusCounts counts = countRows(result.rows);
    const double audio = counts.audioSeconds;
    const double wall = result.elapsedSeconds > 0.0 ? result.elapsedSeconds : 1e-9;
    return std::to_string(counts.ok) + " ok, " + std::to_string(counts.skipped) + " skipped, " +
           std::to_string(counts.shortFiles) + " short, " + std::to_string(counts.failed) +
           " failed; " + fixedNumber(audio / kSecondsPerHour, 3) + " h of audio in " +
           fixedNumber(result.elapsedSeconds, 1) + " s, " + fixedNumber(audio / wall, 0) +
           " times real time";
}

bool ProgressPacer::due(const CorpusProgress& progress) {
    if (progress.total <= 0) {
        return false;
    }
    if (progress.done >= progress.total) {
        const bool first = tenth_ <= 10;
        tenth_ = 11;  // the last line, once
        return first;
    }
    if (terminal_) {
        if (last_ >= 0.0 && progress.elapsedSeconds - last_ < kRefreshSeconds) {
            return false;
        }
        last_ = progress.elapsedSeconds;
        return true;
    }
    const int64_t tenth = 10 * progress.done / progress.total;
    if (tenth <= tenth_) {
        return false;
    }
    tenth_ = tenth;
    return true;
}
