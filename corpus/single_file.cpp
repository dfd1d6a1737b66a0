// The one-file commands: a file's features into one feature file, or its 8-bit samples into a
// NumPy array, each written whole under a temporary name beside it and then renamed. The output
// is checked before anything is decoded, and again before it takes its name. The file "-" is
// standard input, read whole first: a pipe can be neither sought in nor read twice.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "decoding.h"
#include "fields.h"
#include "files.h"
#include "identifiers.h"
#include "mfcc39_corpus.h"
#include "outputs.h"
#include "paths.h"
#include "plan.h"
#include "report.h"
#include "writers.h"

namespace {
// The file that names standard input, and what messages call it.
constexpr const char* kStandardInput = "-";
constexpr const char* kStandardInputName = "standard input";

bool failWith(ReportRow& row, const char* identifier, const std::string& message) {
    row.status = FileStatus::kFailed;
    row.identifier = identifier;
    row.message = message;
    return false;
}

// The request for the file at `path`, whose bytes, for standard input, `held` receives; false
// with `row` holding the failure when standard input cannot be read.
bool requestFor(const std::string& path, int32_t channel, Normalise normalise,
                const std::atomic<bool>* stop, std::vector<unsigned char>& held,
                AudioRequest& request, ReportRow& row) {
    request = AudioRequest{path, channel, normalise, stop, nullptr, {}, nullptr};
    if (path != kStandardInput) {
        return true;
    }
    AudioFailure failure;
    if (!readStream(STDIN_FILENO, kStandardInputName, stop, held, failure)) {
        return failWith(row, failure.identifier, failure.message);
    }
    request.path = kStandardInputName;
    request.bytes = {held.data(), held.size()};
    return true;
}

// The output of a one-file command: its format, its folder, and the input it must never replace.
class OneFileOutput {
  public:
    // Takes `output` for the file at `input`: false with `row` holding the failure when its name
    // asks for no format, its folder cannot be opened, or it may not be replaced.
    bool take(const std::string& input, const std::string& output, ReportRow& row) {
        output_ = output;
        shown_ = "'" + output + "'";
        if (!oneFileOutputFormat(output, format_)) {
            return failWith(row, kWriteFailedId,
                            "the output " + shown_ + " must end in .npy or .mat");
        }
        const std::string folderPath =
            output.find('/') == std::string::npos ? "." : parentFolder(output);
        folder_ = Descriptor(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder_) {
            return failWith(row, kWriteFailedId,
                            "cannot write " + shown_ + ": " + std::strerror(errno));
        }
        struct stat status {};
        if ((input == kStandardInput
                 ? fstat(STDIN_FILENO, &status)
                 : stat(input.c_str(), &status)) == 0) {  // else decoding says what is wrong
            inputs_.insert({status.st_dev, status.st_ino});
        }
        const char* identifier = kWriteFailedId;
        std::string error;
        return mayTakeOutput(folder_.get(), lastPart(output), shown_, inputs_, identifier, error) ||
               failWith(row, identifier, error);
    }

    OutputFormat format() const { return format_; }

    // Writes the output whole, checking it again just before it takes its name.
    bool write(const FileContents& contents, ReportRow& row) const {
        const char* identifier = kWriteFailedId;
        const auto before = [&](const FileIdentity&, std::string& error) {
            return mayTakeOutput(folder_.get(), lastPart(output_), shown_, inputs_, identifier,
                                 error);
        };
        std::string error;
        TemporaryNames names(randomToken());
        // Durable: the command's exit says the file is whole, on stable storage.
        if (!writeWholeFile(folder_.get(), lastPart(output_), shown_, names, contents, error,
                            before, true)) {
            return failWith(row, identifier, error);
        }
        row.output = output_;
        return true;
    }

  private:
    std::string output_;
    std::string shown_;
    OutputFormat format_ = OutputFormat::kNpy;
    Descriptor folder_;
    InputSet inputs_;
};
}  // namespace

bool oneFileOutputFormat(const std::string& output, OutputFormat& format) {
    for (const OutputFormat candidate : {OutputFormat::kNpy, OutputFormat::kMat}) {
        const std::string suffix = std::string(".") + formatName(candidate);
        if (output.size() > suffix.size() &&
            std::equal(
                suffix.begin(), suffix.end(), output.end() - suffix.size(),
                [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
            format = candidate;
            return true;
        }
    }
    return false;
}

bool featuresToFile(const std::string& path, int32_t channel, Normalise normalise,
                    const std::string& output, const std::atomic<bool>* stop, ReportRow& row) {
    row = ReportRow();
    row.file = path;
    OneFileOutput file;
    if (!output.empty() && !file.take(path, output, row)) {
        return false;
    }
    std::vector<unsigned char> held;
    AudioRequest request;
    if (!requestFor(path, channel, normalise, stop, held, request, row)) {
        return false;
    }
    AudioFeatures decoded = fileFeatures(request);
    if (decoded.frames < 0) {
        return failWith(row, decoded.failure.identifier, decoded.failure.message);
    }
    row.summary = summaryOf(decoded.facts, decoded.frames, decoded.block.get());
    row.message = fileNote(decoded.facts, normalise);
    row.status = decoded.frames == 0 ? FileStatus::kShort : FileStatus::kOk;
    if (output.empty()) {
        return true;
    }
    // A file shorter than one frame gives an array of no rows.
    const auto contents = [&](int fd, std::string& cause) {
        return writeFeatures(fd, file.format(), decoded.block, decoded.frames, decoded.facts.rate,
                             path, cause);
    };
    return file.write(contents, row);
}

bool samplesToFile(const std::string& path, int32_t channel, Normalise normalise,
                   const std::string& output, ReportRow& row) {
    row = ReportRow();
    row.file = path;
    OneFileOutput file;
    if (!file.take(path, output, row)) {
        return false;
    }
    std::vector<unsigned char> held;
    AudioRequest request;
    if (!requestFor(path, channel, normalise, nullptr, held, request, row)) {
        return false;
    }
    const AudioSamples decoded = readChannel(request);
    if (!decoded.read) {
        return failWith(row, decoded.failure.identifier, decoded.failure.message);
    }
    const std::vector<int8_t>& samples = decoded.samples;
    const AudioFacts& facts = decoded.facts;
    row.summary = summaryOf(facts, -1, nullptr);
    row.message = facts.note;  // the samples are what they are: their features would warn
    const auto contents = [&](int fd, std::string& cause) {
        return file.format() == OutputFormat::kMat
                   ? writeMatSamples(fd, samples.data(), samples.size(), facts.rate, path, cause)
                   : writeNpySamples(fd, samples.data(), samples.size());
    };
    if (!file.write(contents, row)) {
        return false;
    }
    row.status = FileStatus::kOk;
    return true;
}

std::string featuresLine(const ReportRow& row) {
    const FileSummary& summary = row.summary;
    return escapeField(row.file) + "\t" + std::to_string(summary.frames) + " frames\t" +
           std::to_string(summary.rate) + " Hz\t" + shortestNumber(summary.seconds) + " s\tpeak " +
           peakText(summary.peakDb) + " dBFS\tsha256 " +
           (summary.sha256.empty() ? "-" : summary.sha256);
}
