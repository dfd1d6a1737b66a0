#include "report.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "files.h"
#include "paths.h"

const char* const kReportHeader =
    "file\toutput\tstatus\tidentifier\tmessage\tframes\tseconds\tfs\tpeak\tsha256";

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

const char* statusName(FileStatus status) noexcept {
    switch (status) {
        case FileStatus::kOk:
            return "ok";
        case FileStatus::kSkipped:
            return "skipped";
        case FileStatus::kShort:
            return "short";
        case FileStatus::kFailed:
            break;
    }
    return "failed";
}

std::string fixedNumber(double value, int decimals) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string shortestNumber(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string peakText(double peakDb) {
    if (std::isinf(peakDb) && peakDb < 0) {
        return "-inf";
    }
    return fixedNumber(peakDb, 2);
}

std::string reportLine(const ReportRow& row) {
    std::string line = escapeField(row.file);
    line += '\t' + escapeField(row.output);
    line += '\t';
    line += statusName(row.status);
    line += '\t' + row.identifier;
    line += '\t' + escapeField(row.message);
    line += '\t' + (row.frames >= 0 ? std::to_string(row.frames) : std::string());
    line += '\t' + (std::isnan(row.seconds) ? std::string() : shortestNumber(row.seconds));
    line += '\t' + (row.rate > 0 ? std::to_string(row.rate) : std::string());
    line += '\t' + (std::isnan(row.peakDb) ? std::string() : peakText(row.peakDb));
    line += '\t' + row.sha256;
    return line;
}

bool writeReport(int folder, const std::string& name, const std::vector<ReportRow>& rows,
                 const std::string& runToken, std::string& error) {
    std::string text = kReportHeader;
    text += '\n';
    for (const ReportRow& row : rows) {
        text += reportLine(row);
        text += '\n';
    }
    TemporaryFile file;
    if (!file.create(folder, name, runToken, error)) {
        return false;
    }
    if (!writeAll(file.fd(), text.data(), text.size())) {
        error = "cannot write the report " + name + ": " + std::strerror(errno);
        return false;
    }
    return file.commit(error);
}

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
            !std::isnan(row.seconds)) {
            counts.audioSeconds += row.seconds;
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

std::string featuresLine(const ReportRow& row) {
    return escapeField(row.file) + "\t" + std::to_string(row.frames) + " frames\t" +
           std::to_string(row.rate) + " Hz\t" + shortestNumber(row.seconds) + " s\tpeak " +
           peakText(row.peakDb) + " dBFS\tsha256 " + (row.sha256.empty() ? "-" : row.sha256);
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
