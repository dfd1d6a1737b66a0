// The command mfcc39: a corpus of audio files to feature files on every core, or one file's
// features, on the engine. Progress and messages go to standard error; with --json, the run's
// records go to standard output as JSON lines (json_lines.h, docs/stream.md).
//
// Exit statuses: 0 when no file failed, 1 when some file failed (its report still written), 2 for
// a usage error or an unusable INPUT or OUTDIR, 128 + the signal's number when SIGINT or SIGTERM
// stopped it (130, 143).
#include <openssl/opensslv.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <regex>
#include <string>

#include "json_lines.h"
#include "mfcc39_corpus.h"

namespace {
constexpr int kExitDone = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;
constexpr std::size_t kFailuresShown = 10;  // failed files named on standard error, at most

// The signal that asked the run to stop, 0 for none: a signal handler may only set a lock-free
// atomic, so this is the command's one piece of mutable global state.
std::atomic<int> caughtSignal{0};
std::atomic<bool> stopRequested{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler sets these");

void onSignal(int signal) {
    caughtSignal.store(signal);
    stopRequested.store(true);
}

// SIGINT and SIGTERM stop the run cleanly; SIGPIPE is ignored, so that a reader of the JSON
// lines that goes away fails a write, which stops the run as cleanly.
void catchSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

std::string versionText() {
    return std::string("mfcc39 ") + MFCC39_VERSION + " (" + audioLibraryVersion() + ", " +
           OPENSSL_VERSION_TEXT + ")";
}

void say(const std::string& line) {
    std::fprintf(stderr, "mfcc39: %s\n", line.c_str());
}

// Progress on standard error: in place on a terminal, a line per tenth of the run otherwise.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(bool shown)
        : shown_(shown), terminal_(isatty(STDERR_FILENO) == 1), pacer_(terminal_) {}
    void show(const CorpusProgress& progress) {
        if (!shown_ || !pacer_.due(progress)) {
            return;
        }
        const std::string line = "mfcc39: " + progressLine(progress);
        if (terminal_) {
            std::fprintf(stderr, "\r%s%*s", line.c_str(),
                         static_cast<int>(width_ > line.size() ? width_ - line.size() : 0), "");
            width_ = std::max(width_, line.size());
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fflush(stderr);
    }
    void end() {
        if (terminal_ && width_ > 0) {
            std::fprintf(stderr, "\n");
        }
    }

  private:
    bool shown_;
    bool terminal_;
    ProgressPacer pacer_;
    std::size_t width_ = 0;
};

// K/N, 1 <= K <= N.
bool parseShard(const std::string& text, CorpusOptions& options) {
    static const std::regex kShard("([0-9]{1,9})/([0-9]{1,9})");
    std::smatch parts;
    if (!std::regex_match(text, parts, kShard)) {
        return false;
    }
    options.shard = std::stoi(parts[1]);
    options.shards = std::stoi(parts[2]);
    return options.shards >= 1 && options.shard >= 1 && options.shard <= options.shards;
}

int runCorpusCommand(const std::string& input, const std::string& outdir,
                     const CorpusOptions& options, bool quiet, JsonLines& stream) {
    ProgressDisplay display(!quiet);
    CorpusHooks hooks;
    hooks.progress = [&](const CorpusProgress& progress) {
        display.show(progress);
        stream.progress(progress);
    };
    if (stream.on()) {
        hooks.finished = [&](const ReportRow& row) { stream.write(fileRecord(row)); };
    }
    hooks.stopRequested = [&]() { return stopRequested.load() || stream.failed(); };
    hooks.signalled = &stopRequested;
    CorpusInput source;
    source.path = input;
    const CorpusResult result = runCorpus(source, outdir, options, hooks);
    display.end();
    switch (result.outcome) {
        case CorpusOutcome::kBadOptions:
        case CorpusOutcome::kBadInput:
        case CorpusOutcome::kBadOutdir:
            stream.write(errorRecord(outcomeIdentifier(result.outcome), result.error));
            say(result.error);
            return kExitUsage;
        default:
            break;
    }
    std::size_t failures = 0;
    for (const ReportRow& row : result.rows) {
        if (row.status == FileStatus::kFailed && ++failures <= kFailuresShown) {
            say(row.file + ": " + row.message + " (" + row.identifier + ")");
        }
    }
    if (failures > kFailuresShown) {
        say("... and " + std::to_string(failures - kFailuresShown) + " more failed");
    }
    if (!result.error.empty()) {
        say(result.error);
    }
    say(summaryLine(result) +
        (result.reportPath.empty() ? std::string() : "; report " + result.reportPath));
    stream.write(summaryRecord(result, caughtSignal.load()));
    if (stream.failed()) {
        say(stream.failure() + ": stopped; what was done is in the report");
        return kExitSomeFailed;
    }
    if (result.outcome == CorpusOutcome::kStopped) {
        say("stopped by signal " + std::to_string(caughtSignal.load()) +
            ": what was done is in the report, and a rerun goes on from there");
        return kExitSignalBase + caughtSignal.load();
    }
    return result.outcome == CorpusOutcome::kDone ? kExitDone : kExitSomeFailed;
}

// The end of a one-file command: its message (a caller that reads the JSON lines says a failure
// itself), its record and its exit status.
int endFileCommand(bool done, const ReportRow& row, JsonLines& stream) {
    if (caughtSignal.load() != 0) {
        const std::string stopped = "stopped by signal " + std::to_string(caughtSignal.load());
        say(stopped);
        stream.write(errorRecord(outcomeIdentifier(CorpusOutcome::kStopped), stopped));
        return kExitSignalBase + caughtSignal.load();
    }
    stream.write(fileRecord(row));
    if (stream.failed()) {
        say(stream.failure());
        return kExitSomeFailed;
    }
    if (!done) {
        if (!stream.on()) {
            say(row.message + " (" + row.identifier + ")");
        }
        return kExitSomeFailed;
    }
    if (!row.message.empty()) {
        say(row.file + ": " + row.message);
    }
    return kExitDone;
}
// The operand and the options of a subcommand that reads one audio file.
void addFileOptions(CLI::App& command, std::string& file, int32_t& channel,
                    std::string& normalise) {
    command.add_option("FILE", file, "the audio file")->required();
    command.add_option("--channel", channel, "the channel to read, 1 for the first")
        ->check(CLI::Range(1, INT32_MAX))
        ->capture_default_str();
    command.add_option("--normalise", normalise, "none or peak, as for corpus")
        ->check(CLI::IsMember({"none", "peak"}))
        ->capture_default_str();
}
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "mfcc39: 39 speech features per 10 ms frame (12 liftered mel cepstra, a normalised "
        "log energy, their deltas and accelerations), defined bit for bit.",
        "mfcc39"};
    app.set_version_flag("--version", versionText());
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 no file failed, 1 some file failed, 2 a usage error or an unusable "
        "INPUT or OUTDIR, 130 or 143 stopped by SIGINT or SIGTERM.");

    CorpusOptions options;
    std::string input;
    std::string outdir;
    std::string format = "mat";
    std::string normalise = "none";
    std::string shard;
    bool quiet = false;
    CLI::App* corpus = app.add_subcommand(
        "corpus",
        "Every audio file of INPUT to a feature file under OUTDIR, on every core, with a "
        "report OUTDIR/mfcc39_corpus.tsv (for a shard mfcc39_corpus_shard_K_of_N.tsv).");
    corpus
        ->add_option("INPUT", input,
                     "a folder (walked for audio files), a list file (one path a line) or one "
                     "audio file")
        ->required();
    corpus->add_option("OUTDIR", outdir, "the folder for the feature files (made if missing)")
        ->required();
    corpus
        ->add_option("--format", format,
                     "mat: MAT-files (feature 39 x T single, fs, first, window, shift, source); "
                     "npy: T x 39 float32; ark: one archive and its index per run or shard")
        ->check(CLI::IsMember({"mat", "npy", "ark"}))
        ->capture_default_str();
    corpus->add_option("--channel", options.channel, "the channel to read, 1 for the first")
        ->check(CLI::Range(1, INT32_MAX))
        ->capture_default_str();
    corpus
        ->add_option("--normalise", normalise,
                     "none: the samples as they are; peak: each file scaled so that its largest "
                     "sample reaches full scale (a second decoding pass)")
        ->check(CLI::IsMember({"none", "peak"}))
        ->capture_default_str();
    corpus
        ->add_option("--workers", options.workers,
                     "threads (default: every processor this process may run on)")
        ->check(CLI::Range(1, INT32_MAX));
    corpus->add_option("--shard", shard,
                       "K/N: only files K, K + N, K + 2N, ... of the sorted list, K from 1");
    corpus->add_flag("--overwrite", options.overwrite, "redo files whose output is up to date");
    corpus->add_flag("--quiet", quiet, "no progress lines (the closing summary stays)");
    corpus->add_option("--decoded", options.decoded,
                       "a folder of decoded copies of recordings the engine cannot read (m4a, "
                       "say): INPUT's file at relative path REL is read from DECODED/REL, in any "
                       "format the engine reads; its output, report row and freshness stay the "
                       "original's, and a folder's walk takes it whatever its extension");

    std::string file;
    std::string output;
    int32_t channel = 1;
    std::string fileNormalise = "none";
    CLI::App* features = app.add_subcommand(
        "features",
        "The features of one audio file: a line with its frames, rate, duration, peak "
        "and digest on standard output, and with -o the feature file.");
    addFileOptions(*features, file, channel, fileNormalise);
    features->add_option("-o,--output", output, "OUT.npy (T x 39 float32) or OUT.mat");

    CLI::App* samples = app.add_subcommand(
        "samples",
        "The 8-bit samples of one audio file's channel, as the features take them, "
        "into a NumPy array of int8 or a MAT-file (wave, N x 1 int8; fs; source).");
    addFileOptions(*samples, file, channel, fileNormalise);
    samples->add_option("-o,--output", output, "OUT.npy or OUT.mat")->required();

    bool json = false;
    for (CLI::App* command : {corpus, features, samples}) {
        command->add_flag("--json", json,
                          "JSON lines on standard output: the run's plan, progress, one record "
                          "per file with the report's fields, and its summary (docs/stream.md)");
    }

    try {
        app.parse(argc, argv);
        if (!shard.empty() && !parseShard(shard, options)) {
            throw CLI::ValidationError("--shard",
                                       "takes K/N with 1 <= K <= N, as 2/8, not " + shard);
        }
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports a word that names no command as a missing command: the word is named.
        const bool unknownCommand = argc > 1 && argv[1][0] != '-' && !*corpus && !*features;
        const std::string text = unknownCommand ? "no command '" + std::string(argv[1]) +
                                                      "': the commands are corpus and features"
                                                : std::string(error.what());
        std::fprintf(stderr, "mfcc39: %s\nRun 'mfcc39 --help' for the usage.\n", text.c_str());
        return kExitUsage;
    }
    catchSignals();
    const char* command = *corpus ? "corpus" : *samples ? "samples" : "features";
    JsonLines stream(json ? STDOUT_FILENO : -1);
    stream.write(startRecord(command));
    if (*corpus) {
        options.format = format == "npy"   ? OutputFormat::kNpy
                         : format == "ark" ? OutputFormat::kArk
                                           : OutputFormat::kMat;
        options.normalise = normalise == "peak" ? Normalise::kPeak : Normalise::kNone;
        return runCorpusCommand(input, outdir, options, quiet, stream);
    }
    const Normalise scaling = fileNormalise == "peak" ? Normalise::kPeak : Normalise::kNone;
    ReportRow row;
    if (*samples) {
        const bool done = samplesToFile(file, channel, scaling, output, row);
        return endFileCommand(done, row, stream);
    }
    const bool done = featuresToFile(file, channel, scaling, output, &stopRequested, row);
    const int status = endFileCommand(done, row, stream);
    if (done && caughtSignal.load() == 0 && !stream.on()) {
        std::printf("%s\n", featuresLine(row).c_str());
    }
    return status;
}
