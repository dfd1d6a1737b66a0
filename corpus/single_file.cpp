// The one-file commands: a file's features into one feature file, or its 8-bit samples into a
// NumPy array, each written whole under a temporary name beside it and then renamed.
#include <sys/stat.h>

#include "decoding.h"
#include "fields.h"
#include "files.h"
#include "identifiers.h"
#include "mfcc39_corpus.h"
#include "plan.h"
#include "report.h"
#include "writers.h"

namespace {
// The format that the name of a one-file output asks for: it ends in .npy or .mat.
bool formatOfName(const std::string& output, OutputFormat& format) {
    for (const OutputFormat candidate : {OutputFormat::kNpy, OutputFormat::kMat}) {
        const std::string suffix = std::string(".") + formatName(candidate);
        if (output.size() > suffix.size() &&
            output.compare(output.size() - suffix.size(), suffix.size(), suffix) == 0) {
            format = candidate;
            return true;
        }
    }
    return false;
}

bool failWith(ReportRow& row, const char* identifier, const std::string& message) {
    row.status = FileStatus::kFailed;
    row.identifier = identifier;
    row.message = message;
    return false;
}
}  // namespace

bool featuresToFile(const std::string& path, int32_t channel, Normalise normalise,
                    const std::string& output, const std::atomic<bool>* stop, ReportRow& row) {
    row = ReportRow();
    row.file = path;
    AudioFeatures decoded = fileFeatures({path, channel, normalise, stop});
    if (decoded.frames < 0) {
        return failWith(row, decoded.failure.identifier, decoded.failure.message);
    }
    row.summary = summaryOf(decoded.facts, decoded.frames, decoded.block.get());
    row.message = decoded.facts.note;
    row.status = decoded.frames == 0 ? FileStatus::kShort : FileStatus::kOk;
    if (output.empty()) {
        return true;
    }
    OutputFormat format = OutputFormat::kNpy;
    if (!formatOfName(output, format)) {
        return failWith(row, kWriteFailedId,
                        "the output '" + output + "' must end in .npy or .mat");
    }
    struct stat existing {};
    if (lstat(output.c_str(), &existing) == 0 &&
        (S_ISLNK(existing.st_mode) || S_ISDIR(existing.st_mode))) {
        return failWith(row, kUnsafeOutputId,
                        "'" + output + "' is a symlink or a folder: an output never replaces one");
    }
    // A file shorter than one frame gives an array of no rows.
    std::string error;
    const auto contents = [&](int fd, std::string& cause) {
        return writeFeatures(fd, format, decoded.block, decoded.frames, decoded.facts.rate, path,
                             cause);
    };
    if (!writeWholeFile(output, contents, error)) {
        return failWith(row, kWriteFailedId, error);
    }
    row.output = output;
    return true;
}

bool samplesToFile(const std::string& path, int32_t channel, Normalise normalise,
                   const std::string& output, ReportRow& row) {
    row = ReportRow();
    row.file = path;
    OutputFormat format = OutputFormat::kNpy;
    if (!formatOfName(output, format)) {
        return failWith(row, kWriteFailedId,
                        "the output '" + output + "' must end in .npy or .mat");
    }
    const AudioSamples decoded = readChannel({path, channel, normalise, nullptr});
    if (!decoded.read) {
        return failWith(row, decoded.failure.identifier, decoded.failure.message);
    }
    const std::vector<int8_t>& samples = decoded.samples;
    const AudioFacts& facts = decoded.facts;
    row.summary = summaryOf(facts, -1, nullptr);
    row.message = facts.note;
    std::string error;
    const auto contents = [&](int fd, std::string& cause) {
        return format == OutputFormat::kMat
                   ? writeMatSamples(fd, samples.data(), samples.size(), facts.rate, path, cause)
                   : writeNpySamples(fd, samples.data(), samples.size());
    };
    if (!writeWholeFile(output, contents, error)) {
        return failWith(row, kWriteFailedId, error);
    }
    row.status = FileStatus::kOk;
    row.output = output;
    return true;
}

std::string featuresLine(const ReportRow& row) {
    const FileSummary& summary = row.summary;
    return escapeField(row.file) + "\t" + std::to_string(summary.frames) + " frames\t" +
           std::to_string(summary.rate) + " Hz\t" + shortestNumber(summary.seconds) + " s\tpeak " +
           peakText(summary.peakDb) + " dBFS\tsha256 " +
           (summary.sha256.empty() ? "-" : summary.sha256);
}
