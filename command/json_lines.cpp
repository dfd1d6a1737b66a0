/*
 * Builds each record of the JSON stream as one line of text and writes such lines to a file
 * descriptor. The record functions chain the appending methods of a private builder, whose fields
 * come out in the order of the calls, and hand back finished strings without writing anything.
 * JsonLines takes those strings in write(), the single place that touches the descriptor, and
 * keeps the first write error, which silences all later output. Its progress() decides which
 * progress calls become records and puts the plan's record ahead of them.
 */
#include "json_lines.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#ifndef MFCC39_VERSION
#error "MFCC39_VERSION names the release, for the stream's first record"
#endif

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

// A record's text as one JSON object: `"key":value` pairs appended in order.
class Record {
  public:
    // The type is written first and without escaping, so it must be a plain literal. Because this
    // member is already there, name() can start every later one with a comma.
    explicit Record(const char* type) { text_ = "{\"type\":\"" + std::string(type) + '"'; }

    Record& text(const char* key, const std::string& bytes) {
        name(key);
        quote(bytes);
        return *this;
    }

    // {"text":count,...}, in the order given.
    Record& counts(const char* key, const std::vector<std::pair<std::string, int64_t>>& counts) {
        name(key);
        text_ += '{';
        for (std::size_t i = 0; i < counts.size(); ++i) {
            text_ += i > 0 ? "," : "";
            quote(counts[i].first);
            text_ += ':' + std::to_string(counts[i].second);
        }
        text_ += '}';
        return *this;
    }

    // [{"NAME":text,"COUNT":count},...], in the order given.
    Record& pairs(const char* key, const char* nameKey, const char* countKey,
                  const std::vector<std::pair<std::string, int64_t>>& pairs) {
        // With keys "report" and "redone", the pairs (a, 1) and (b, 2) become
        // [{"report":"a","redone":1},{"report":"b","redone":2}]. The two keys are not escaped, the
        // texts are.
        name(key);
        text_ += '[';
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            text_ += std::string(i > 0 ? "," : "") + "{\"" + nameKey + "\":";
            quote(pairs[i].first);
            text_ += ",\"" + std::string(countKey) + "\":" + std::to_string(pairs[i].second) + '}';
        }
        text_ += ']';
        return *this;
    }

    Record& integer(const char* key, int64_t value) {
        name(key);
        text_ += std::to_string(value);
        return *this;
    }

    // Null for NaN; -Infinity for a silent file's peak, as Python's json writes and reads it.
    Record& number(const char* key, double value) {
        name(key);
        if (std::isnan(value)) {
            text_ += "null";
        } else if (std::isinf(value)) {
            text_ += value < 0 ? "-Infinity" : "Infinity";
        } else {
            char digits[64];
            // Without a precision, to_chars gives the shortest digits that read back as the same
            // double, with a point whatever the locale: 0.1 stays 0.1 and 3.0 becomes 3. The
            // buffer is ample for that form of a double.
            const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
            text_.append(digits, error == std::errc() ? end : digits);
        }
        return *this;
    }

    Record& null(const char* key) {
        name(key);
        text_ += "null";
        return *this;
    }

    // The closing brace goes on a copy, so the builder itself stays open and unchanged.
    std::string line() const { return text_ + "}\n"; }

  private:
    void quote(const std::string& bytes) {
        text_ += '"';
        for (const char c : utf8Text(bytes)) {
            // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for
            // control characters below and index outside kHexDigits.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    text_ += "\\\"";
                    break;
                case '\\':
                    text_ += "\\\\";
                    break;
                case '\n':
                    text_ += "\\n";
                    break;
                case '\r':
                    text_ += "\\r";
                    break;
                case '\t':
                    text_ += "\\t";
                    break;
                default:
                    if (byte < 0x20) {
                        text_ +=
                            {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
                    } else {
                        text_ += c;  // UTF-8 as it is
                    }
            }
        }
        text_ += '"';
    }

    void name(const char* key) {
        text_ += ",\"";
        text_ += key;
        text_ += "\":";
    }

    std::string text_;
};
}  // namespace

std::string startRecord(const char* command) {
    return Record("start")
        .integer("version", kStreamVersion)
        .text("release", MFCC39_VERSION)
        .text("command", command)
        .line();
}

std::string planRecord(int64_t files) {
    return Record("plan").integer("files", files).line();
}

std::string progressRecord(const CorpusProgress& progress) {
    return Record("progress")
        .integer("done", progress.done)
        .integer("files", progress.total)
        .number("seconds", progress.audioSeconds)
        .number("elapsed", progress.elapsedSeconds)
        .number("plannedSeconds", progress.plannedSeconds)
        .number("doneSeconds", progress.doneSeconds)
        .line();
}

std::string fileRecord(const ReportRow& row) {
    Record record("file");
    record.text("file", row.file)
        .text("key", row.key)
        .text("output", row.output)
        .text("status", statusName(row.status))
        .text("identifier", row.identifier)
        .text("message", row.message);
    // Zero frames is a known count and is written as 0; only a negative one means not known. For
    // the rate below, 0 already means not known.
    if (row.summary.frames >= 0) {
        record.integer("frames", row.summary.frames);
    } else {
        record.null("frames");
    }
    record.number("seconds", row.summary.seconds);
    if (row.summary.rate > 0) {
        record.integer("fs", row.summary.rate);
    } else {
        record.null("fs");
    }
    return record.number("peak", row.summary.peakDb).text("sha256", row.summary.sha256).line();
}

std::string summaryRecord(const CorpusResult& result, int signal) {
    // The counts are taken from the rows themselves, so they agree with the file statuses in the
    // same result.
    const CorpusCounts counts = countRows(result.rows);
    Record record("summary");
    record.text("outcome", outcomeName(result.outcome))
        .integer("ok", counts.ok)
        .integer("skipped", counts.skipped)
        .integer("short", counts.shortFiles)
        .integer("failed", counts.failed)
        .number("seconds", counts.audioSeconds)
        .number("elapsed", result.elapsedSeconds);
    // A missing report path is null, whereas a missing error stays an empty text.
    if (result.reportPath.empty()) {
        record.null("report");
    } else {
        record.text("report", result.reportPath);
    }
    return record.text("error", result.error)
        .integer("signal", signal)
        .integer("notDone", result.notDone)
        .integer("quiet", result.quiet)
        .integer("optionsChanged", result.redoneForOptions)
        .integer("inputsChanged", result.redoneForInputs)
        .integer("removed", result.removedOutputs)
        .counts("leftOut", result.leftOut)
        .pairs("reportsRemoved", "report", "redone", result.reportsRemoved)
        .line();
}

std::string errorRecord(const std::string& identifier, const std::string& message) {
    return Record("error").text("identifier", identifier).text("message", message).line();
}

void JsonLines::write(const std::string& record) {
    // One write may take only part of a record: if 100 of 300 bytes go out, the next call starts
    // at byte 100. With a negative descriptor or an earlier error the loop body never runs.
    for (std::size_t done = 0; fd_ >= 0 && error_ == 0 && done < record.size();) {
        const ssize_t wrote = ::write(fd_, record.data() + done, record.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote == 0 || errno != EINTR) {
            // A return of 0 sets no errno, so it is recorded as EIO; left at 0, the error would
            // let the loop spin forever. EINTR alone leads to another try.
            error_ = wrote < 0 ? errno : EIO;
        }
    }
}

void JsonLines::progress(const CorpusProgress& progress) {
    if (fd_ < 0) {
        return;
    }
    // The first call yields only the plan's record, and its time starts the interval. If it comes
    // at 0.2 s, a call at 0.9 s is dropped and one at 1.3 s is written, from which the next second
    // counts. The last call of a run can be dropped too, so a reader should take the final figures
    // from the summary.
    if (!planned_) {
        planned_ = true;
        write(planRecord(progress.total));
        last_ = progress.elapsedSeconds;
        return;
    }
    if (progress.elapsedSeconds - last_ >= kProgressSeconds) {
        last_ = progress.elapsedSeconds;
        write(progressRecord(progress));
    }
}

std::string JsonLines::failure() const {
    // Uses the saved error, since errno may have changed by now. The text means something only
    // once failed() is true.
    return std::string("cannot write the JSON lines on standard output: ") + std::strerror(error_);
}
