/*
 * Builds a run's report in memory, the header and then one reportLine per row, and hands it to
 * writeWholeFile in one piece. Text that may hold a tab or line feed is escaped, and a number a
 * row lacks becomes an empty field, so that the columns keep their places.
 */
#include "report.h"

#include <cerrno>
#include <charconv>
#include <cmath>

#include "fields.h"
#include "files.h"

// reportLine appends its eleven fields in this order; a column added or moved here must change
// there too.
const char* const kReportHeader =
    "file\tkey\toutput\tstatus\tidentifier\tmessage\tframes\tseconds\tfs\tpeak\tsha256";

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
    // Reached from kFailed, and by any value outside the enumerators.
    return "failed";
}

std::string fixedNumber(double value, int decimals) {
    char text[64];
    // to_chars reports an error when the text does not fit: 1e300 needs 301 digits before the
    // point, so it gives "?".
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
    // Two decimals, so -3.456 gives "-3.46".
    return fixedNumber(peakDb, 2);
}

std::string reportLine(const ReportRow& row) {
    std::string line = escapeField(row.file);
    line += '\t' + escapeField(row.key);
    line += '\t' + escapeField(row.output);
    line += '\t';
    line += statusName(row.status);
    line += '\t' + row.identifier;
    line += '\t' + escapeField(row.message);
    const FileSummary& summary = row.summary;
    // Zero frames are printed as 0; a negative count, such as the -1 of a failure, leaves the
    // field empty.
    line += '\t' + (summary.frames >= 0 ? std::to_string(summary.frames) : std::string());
    // NaN marks a duration that is not known.
    line += '\t' + (std::isnan(summary.seconds) ? std::string() : shortestNumber(summary.seconds));
    line += '\t' + (summary.rate > 0 ? std::to_string(summary.rate) : std::string());
    line += '\t' + (std::isnan(summary.peakDb) ? std::string() : peakText(summary.peakDb));
    line += '\t' + summary.sha256;
    return line;
}

bool writeReport(int folder, const std::string& name, const std::vector<ReportRow>& rows,
                 TemporaryNames& names, std::string& error) {
    std::string text = kReportHeader;
    text += '\n';
    for (const ReportRow& row : rows) {
        text += reportLine(row);
        text += '\n';
    }
    const auto contents = [&](int fd, std::string&) {
        return writeAll(fd, text.data(), text.size());
    };
    // What it vouches for is on stable storage before it (the run's syncFileSystem); it follows.
    return writeWholeFile(folder, name, "the report " + name, names, contents, error, {}, true);
}
