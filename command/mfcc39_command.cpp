// The command mfcc39: a corpus of audio files to feature files on every core, or one file's
// features, on the engine. Progress and messages go to standard error; with --json, the run's
// records go to standard output as JSON lines (json_lines.h, docs/stream.md).
//
// Exit statuses: 0 when no file failed, 1 when some file failed (its report still written), 2 for
// a usage error or an unusable INPUT or OUTDIR, 128 + the signal's number when SIGINT, SIGTERM or
// SIGHUP stopped it (130, 143, 129). A result that cannot be written to standard output is a
// failure (1).
#include <openssl/opensslv.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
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
// Kept apart from the number because featuresToFile takes a pointer to a flag; the corpus hook
// reads the same one.
std::atomic<bool> stopRequested{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler sets these");

void onSignal(int signal) {
    // The number goes first, so that code that sees the flag set also finds a signal number other
    // than 0. A later signal replaces the number.
    caughtSignal.store(signal);
    stopRequested.store(true);
}

// SIGINT, SIGTERM and SIGHUP (a terminal closed, a session ended) stop the run cleanly, with its
// report; SIGPIPE is ignored, so that a reader of the JSON lines that goes away fails a write,
// which stops the run as cleanly, and a standard error that nobody reads any more costs only the
// messages.
void catchSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(stop, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

std::string versionText() {
    // OPENSSL_VERSION_TEXT comes from the headers at build time, so it names the OpenSSL built
    // against, which a shared library at run time may not match.
    return std::string("mfcc39 ") + MFCC39_VERSION + " (" + audioLibraryVersion() + ", " +
           OPENSSL_VERSION_TEXT + ")";
}

// A message on standard error, its names escaped as the report escapes them.
void say(const std::string& line) {
    std::fprintf(stderr, "mfcc39: %s\n", lineText(line).c_str());
}

// The exit status once standard output is flushed: a result that could not be written there (a
// full disk, a closed pipe) fails the command that would otherwise have succeeded.
int withStandardOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // A write that failed before, in a flush of its own, left no cause to tell.
        say(std::string("cannot write the standard output") +
            (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
        return status == kExitDone ? kExitSomeFailed : status;
    }
    return status;
}

// The columns of the terminal on standard error as it is now, so that a resize is followed; the
// customary 80 where it does not say.
std::size_t terminalColumns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col
                                                                           : kHelpColumns;
}

// Progress on standard error: in place on a terminal, each line cut to the terminal's width as
// it is then and the rest of the row cleared, so that it never wraps; a line per tenth of the run
// otherwise.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(bool shown)
        : shown_(shown), terminal_(isatty(STDERR_FILENO) == 1), pacer_(terminal_) {}
    void show(const CorpusProgress& progress) {
        if (!shown_ || !pacer_.due(progress)) {
            return;
        }
        std::string line = "mfcc39: " + progressLine(progress);
        if (terminal_) {
            // The last column left free: some terminals wrap as soon as it is written.
            line.resize(std::min(line.size(), terminalColumns() - 1));
            std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
            inPlace_ = true;
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fflush(stderr);
    }
    void end() {
        if (inPlace_) {
            std::fprintf(stderr, "\n");
        }
    }

  private:
    bool shown_;
    bool terminal_;
    ProgressPacer pacer_;
    bool inPlace_ =
        false;  // a line shown in place, which the next output follows on a row of its own
};

// K/N, 1 <= K <= N, into the options; false for anything else.
bool parseShard(const std::string& text, CorpusOptions& options) {
    // Nine digits at most keep std::stoi within int: 999999999 is below 2147483647.
    static const std::regex kShard("([0-9]{1,9})/([0-9]{1,9})");
    std::smatch parts;
    if (!std::regex_match(text, parts, kShard)) {
        return false;
    }
    // Stored before the range is checked: on false the options are not fit for use, and main turns
    // that into a usage error. 2/8 passes; 0/8, 9/8 and 1/0 do not.
    options.shard = std::stoi(parts[1]);
    options.shards = std::stoi(parts[2]);
    return options.shards >= 1 && options.shard >= 1 && options.shard <= options.shards;
}

int runCorpusCommand(const CorpusInput& source, const std::string& outdir,
                     const CorpusOptions& options, bool quiet, JsonLines& stream) {
    ProgressDisplay display(!quiet);
    CorpusHooks hooks;
    if (!quiet || stream.on()) {  // progress that nobody sees costs a look at every file
        hooks.progress = [&](const CorpusProgress& progress) {
            display.show(progress);
            stream.progress(progress);
        };
    }
    if (stream.on()) {
        hooks.finished = [&](const ReportRow& row) { stream.write(fileRecord(row)); };
    }
    hooks.stopRequested = [&]() { return stopRequested.load() || stream.failed(); };
    hooks.signalled = &stopRequested;
    const CorpusResult result = runCorpus(source, outdir, options, hooks);
    display.end();
    switch (result.outcome) {
        case CorpusOutcome::kBadOptions:
        case CorpusOutcome::kBadInput:
        case CorpusOutcome::kBadOutdir:
            stream.write(errorRecord(outcomeIdentifier(result.outcome), result.error));
            say(result.error);
            return kExitUsage;
        case CorpusOutcome::kNoFiles:  // a call that was right, and nothing to do
            stream.write(errorRecord(outcomeIdentifier(result.outcome), result.error));
            say(result.error + " (" + outcomeIdentifier(result.outcome) + ")");
            return kExitSomeFailed;
        default:
            break;
    }
    // The failures are in the report: quiet, the summary counts them.
    std::size_t failures = 0;
    for (const ReportRow& row : result.rows) {
        if (!quiet && row.status == FileStatus::kFailed && ++failures <= kFailuresShown) {
            say(row.file + ": " + row.message + " (" + row.identifier + ")");
        }
    }
    if (failures > kFailuresShown) {
        say("... and " + std::to_string(failures - kFailuresShown) + " more failed");
    }
    if (!result.error.empty()) {  // a fault of the report itself, which it cannot hold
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
        if (!quiet) {
            say("stopped by signal " + std::to_string(caughtSignal.load()) +
                ": what was done is in the report, and a rerun goes on from there");
        }
        return kExitSignalBase + caughtSignal.load();
    }
    return result.outcome == CorpusOutcome::kDone ? kExitDone : kExitSomeFailed;
}

// The end of a one-file command: its message (a caller that reads the JSON lines says a failure or
// a note itself), its record and its exit status.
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
    if (!row.message.empty() && !stream.on()) {
        say(row.file + ": " + row.message);
    }
    return kExitDone;
}
// What the command line gave: every subcommand's operands and options.
struct Arguments {
    CorpusOptions options;
    CorpusInput input;
    std::string outdir;
    std::string format;  // empty: mat, or ark for a data directory
    std::string normalise = normaliseName(CorpusOptions().normalise);
    std::string channel = channelName(CorpusOptions().channel);
    bool quiet = false;
    std::string file;
    std::string output;
    std::string utt2spk;
    bool json = false;
};

void addChannelOption(CLI::App& command, Arguments& arguments) {
    command
        .add_option("--channel", arguments.channel,
                    std::string("the channel to read, 1 for the first, or ") + meanChannelName() +
                        ": the mean of every channel, in double, before the 8-bit rule")
        ->type_name("C")
        ->check(channelChoice())
        ->capture_default_str();
}

void addCorpusOptions(CLI::App& command, Arguments& arguments) {
    command.footer(
        "Examples. A folder as NumPy arrays: mfcc39 corpus corpus/wav corpus/features --format "
        "npy. A data directory in and out: mfcc39 corpus data/train data/train_mfcc39. A job "
        "array: mfcc39 corpus data/train out --shard $SLURM_ARRAY_TASK_ID/16 in each task, then "
        "mfcc39 combine out once all are done. Reading the archive and the statistics back: "
        "mfcc39.read_scp(\"out/feats.scp\") in Python, mfcc39_read_ark('out/cmvn.scp') in "
        "MATLAB and Octave.");
    command
        .add_option("INPUT", arguments.input.path,
                    "a folder (walked for audio files), a list file (one path a line), one audio "
                    "file, or a data directory (a folder holding wav.scp, or wav.scp itself: "
                    "'REC PATH' lines, PATH relative to the current folder, or 'REC COMMAND |', "
                    "run by /bin/sh -c; segments 'UTT REC START END' in seconds cut sample "
                    "round(START * fs) to round(END * fs) - 1, rounded to the nearest, halves to "
                    "even, END -1 the end; utt2spk or spk2utt name the speakers)")
        ->required();
    command
        .add_option("OUTDIR", arguments.outdir,
                    "the folder for the feature files (made if missing)")
        ->required();
    command
        .add_option("--format", arguments.format,
                    "mat (the default): MAT-files (feature 39 x T single, fs, first, window, "
                    "shift, source); npy: T x 39 float32; ark (the default for a data "
                    "directory): one archive and its index per run or shard, for a data "
                    "directory feats.ark and feats.scp with utt2num_frames, utt2dur and the "
                    "speakers' statistics cmvn.ark and cmvn.scp")
        ->check(oneOf(formatNames()));
    addChannelOption(command, arguments);
    command
        .add_option("--normalise,--normalize", arguments.normalise,
                    "none: the samples as they are; peak: each file scaled so that its largest "
                    "sample reaches full scale (a second decoding pass)")
        ->check(oneOf(normaliseNames()))
        ->capture_default_str();
    command
        .add_option("--workers", arguments.options.workers,
                    "threads (default: every processor this process may run on)")
        ->type_name("W")
        ->check(wholeNumberFrom(1));
    command
        .add_option_function<std::string>(
            "--shard",
            [&arguments](const std::string& text) {
                if (!parseShard(text, arguments.options)) {
                    throw CLI::ValidationError("--shard",
                                               "takes K/N with 1 <= K <= N, as 2/8, not " + text);
                }
            },
            "K/N: only files K, K + N, K + 2N, ... of the sorted list, K from 1")
        ->type_name("K/N");
    command.add_flag("--overwrite", arguments.options.overwrite,
                     "redo files whose output is up to date");
    command.add_flag("--null", arguments.input.nullSeparated,
                     "INPUT is a list whose paths each end with a NUL byte, as find -print0 "
                     "writes them, rather than a line: each taken exactly as it is");
    command.add_option("--root", arguments.input.root,
                       "the folder that a list file's keys and outputs are relative to (default: "
                       "the list's own folder); a file outside it keeps its absolute path, "
                       "without the leading /");
    command.add_flag("--keep-extension", arguments.options.keepExtension,
                     "keep each file's extension in its key and output name (a.wav gives the "
                     "key a.wav and a.wav.npy), for a corpus that holds one recording in two "
                     "formats");
    command.add_flag("--quiet", arguments.quiet,
                     "the closing summary line alone: no progress, no failures named (the report "
                     "holds them)");
    // The hosts' own: MATLAB's m4a and mp4, decoded by its audioread (README, docs/stream.md).
    command
        .add_option("--decoded", arguments.options.decoded,
                    "a folder of decoded copies of recordings the engine cannot read")
        ->group("");
}

// The operand and the options of a subcommand that reads one audio file.
void addFileOptions(CLI::App& command, Arguments& arguments) {
    command.add_option("FILE", arguments.file, "the audio file, or - for standard input")
        ->required();
    addChannelOption(command, arguments);
    command
        .add_option("--normalise,--normalize", arguments.normalise, "none or peak, as for corpus")
        ->check(oneOf(normaliseNames()))
        ->capture_default_str();
}

void addFeaturesOptions(CLI::App& command, Arguments& arguments) {
    addFileOptions(command, arguments);
    command.add_option("-o,--output", arguments.output, "OUT.npy (T x 39 float32) or OUT.mat")
        ->type_name("OUT")
        ->check(oneFileOutputName());
}

void addSamplesOptions(CLI::App& command, Arguments& arguments) {
    addFileOptions(command, arguments);
    command.add_option("-o,--output", arguments.output, "OUT.npy or OUT.mat")
        ->type_name("OUT")
        ->check(oneFileOutputName())
        ->required();
}

int runCorpus(Arguments& arguments, JsonLines& stream) {
    arguments.options.formatGiven = !arguments.format.empty();
    formatNamed(arguments.format, arguments.options.format);  // checked by the parser
    normaliseNamed(arguments.normalise, arguments.options.normalise);
    channelNamed(arguments.channel, arguments.options.channel);
    return runCorpusCommand(arguments.input, arguments.outdir, arguments.options, arguments.quiet,
                            stream);
}

int runFeatures(Arguments& arguments, JsonLines& stream) {
    Normalise normalise = Normalise::kNone;
    normaliseNamed(arguments.normalise, normalise);
    channelNamed(arguments.channel, arguments.options.channel);
    ReportRow row;
    const bool done = featuresToFile(arguments.file, arguments.options.channel, normalise,
                                     arguments.output, &stopRequested, row);
    const int status = endFileCommand(done, row, stream);
    if (done && caughtSignal.load() == 0 && !stream.on()) {
        std::printf("%s\n", featuresLine(row).c_str());
    }
    return status;
}

int runSamples(Arguments& arguments, JsonLines& stream) {
    Normalise normalise = Normalise::kNone;
    normaliseNamed(arguments.normalise, normalise);
    channelNamed(arguments.channel, arguments.options.channel);
    ReportRow row;
    const bool done =
        samplesToFile(arguments.file, arguments.options.channel, normalise, arguments.output, row);
    return endFileCommand(done, row, stream);
}

void addCombineOptions(CLI::App& command, Arguments& arguments) {
    command.add_option("OUTDIR", arguments.outdir, "the output folder of the shards' runs")
        ->required();
}

int runCombine(Arguments& arguments, JsonLines& stream) {
    const CombineResult result = combineShards(arguments.outdir);
    if (!result.done) {
        stream.write(errorRecord(outcomeIdentifier(CorpusOutcome::kBadOutdir), result.error));
        say(result.error);
        return kExitUsage;
    }
    const std::string where = arguments.outdir + (result.archived ? "/feats.scp and cmvn.scp"
                                                                  : "/utt2num_frames and cmvn/");
    say(std::to_string(result.utterances) + " utterances of " + std::to_string(result.speakers) +
        " speakers in " + where +
        (result.failed > 0
             ? "; " + std::to_string(result.failed) + " failed in the shards (see their reports)"
             : ""));
    return result.failed > 0 ? kExitSomeFailed : kExitDone;
}

void addCmvnOptions(CLI::App& command, Arguments& arguments) {
    command
        .add_option("FEATS_SCP", arguments.file, "an index of FM or DM matrices, 'key path:offset'")
        ->required();
    command.add_option("--utt2spk", arguments.utt2spk,
                       "'UTT SPK' lines: the speakers (default: each utterance its own)");
    command.add_option("-o,--output", arguments.output, "OUT.ark; its index OUT.scp beside it")
        ->required();
}

int runCmvn(Arguments& arguments, JsonLines& stream) {
    int64_t speakers = 0;
    const std::string error =
        cmvnOfIndex(arguments.file, arguments.utt2spk, arguments.output, speakers);
    if (!error.empty()) {
        stream.write(errorRecord(outcomeIdentifier(CorpusOutcome::kBadInput), error));
        say(error);
        return kExitUsage;
    }
    say("the statistics of " + std::to_string(speakers) + " speakers in " + arguments.output);
    return kExitDone;
}

// A subcommand: its name, what it does, the operands and options it takes, and what runs it.
struct Subcommand {
    const char* name;
    const char* description;
    void (*addOptions)(CLI::App& command, Arguments& arguments);
    int (*run)(Arguments& arguments, JsonLines& stream);
};

const Subcommand kSubcommands[] = {
    {"corpus",
     "Every audio file of INPUT to a feature file under OUTDIR, on every core, with a report "
     "OUTDIR/mfcc39_corpus.tsv (for a shard mfcc39_corpus_shard_K_of_N.tsv).",
     addCorpusOptions, runCorpus},
    {"features",
     "The features of one audio file: a line with its frames, rate, duration, peak and digest on "
     "standard output, and with -o the feature file.",
     addFeaturesOptions, runFeatures},
    {"samples",
     "The 8-bit samples of one audio file's channel, as the features take them, into a NumPy "
     "array of int8 or a MAT-file (wave, N x 1 int8; fs; source).",
     addSamplesOptions, runSamples},
    {"combine",
     "After the shards of a data directory's run (corpus DATA OUTDIR --shard K/N for K = 1 ... "
     "N): their indexes into OUTDIR/feats.scp sorted by key, with utt2num_frames, utt2dur and "
     "the speakers' statistics cmvn.ark and cmvn.scp, as one unsharded run writes them.",
     addCombineOptions, runCombine},
    {"cmvn",
     "The speakers' CMVN statistics of features made anywhere: for each speaker a 2 x (C + 1) "
     "double matrix, the columns' sums and the frame count, then the sums of squares and 0.",
     addCmvnOptions, runCmvn},
};

// The subcommands' names.
std::vector<std::string> subcommandNameList() {
    std::vector<std::string> names;
    for (const Subcommand& subcommand : kSubcommands) {
        names.emplace_back(subcommand.name);
    }
    return names;
}

// The subcommand that `word` names; null for none.
const Subcommand* subcommandNamed(const char* word) {
    for (const Subcommand& subcommand : kSubcommands) {
        if (std::strcmp(word, subcommand.name) == 0) {
            return &subcommand;
        }
    }
    return nullptr;
}

// A call the parser refused: said on standard error with the help to read, the subcommand's when
// one is named; with --json, a value the command cannot take (an option's value, not an unknown
// option or a missing operand) is also an error record.
int refuse(const CLI::ParseError& error, const CLI::App& app, const CLI::App* command, int argc,
           char** argv) {
    const Subcommand* named = argc > 1 ? subcommandNamed(argv[1]) : nullptr;
    const bool unknownCommand = argc > 1 && argv[1][0] != '-' && named == nullptr;
    std::string text = error.what();
    if (unknownCommand) {
        // CLI11 reports a word that names no command as a missing command: the word is named.
        const std::vector<std::string> names = subcommandNameList();
        const std::string meant = closestName(argv[1], names);
        text = "no command '" + std::string(argv[1]) + "': the commands are " +
               namesText(names, "and") + (meant.empty() ? "" : " (did you mean " + meant + "?)");
    } else if (command != nullptr && (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
                                      dynamic_cast<const CLI::RequiredError*>(&error) != nullptr)) {
        // A path that begins with '-' is taken for an option, and an operand then goes missing:
        // the word is the problem.
        const std::string unknown = unknownOptionText(app, *command, 2, argc, argv);
        text = unknown.empty() ? text : unknown;
    }
    const std::string help = named != nullptr ? "mfcc39 " + std::string(named->name) + " --help"
                                              : std::string("mfcc39 --help");
    say(text);
    std::fprintf(stderr, "Run '%s' for the usage.\n", help.c_str());
    const bool badValue = dynamic_cast<const CLI::ValidationError*>(&error) != nullptr ||
                          dynamic_cast<const CLI::ConversionError*>(&error) != nullptr;
    const bool json = std::any_of(
        argv + 1, argv + argc, [](const char* word) { return std::strcmp(word, "--json") == 0; });
    if (named != nullptr && badValue && json) {
        JsonLines stream(STDOUT_FILENO);
        stream.write(startRecord(named->name));
        stream.write(errorRecord(outcomeIdentifier(CorpusOutcome::kBadOptions), text));
    }
    return kExitUsage;
}

int runCommandLine(int argc, char** argv) {
    CLI::App app{
        "mfcc39: 39 speech features per 10 ms frame (12 liftered mel cepstra, a normalised "
        "log energy, their deltas and accelerations), defined bit for bit.",
        "mfcc39"};
    app.formatter(std::make_shared<HelpFormatter>());  // before the subcommands, which inherit it
    app.set_version_flag("--version", versionText());
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 no file failed, 1 some file failed, 2 a usage error or an unusable "
        "INPUT or OUTDIR, 130, 143 or 129 stopped by SIGINT, SIGTERM or SIGHUP.");
    Arguments arguments;
    std::vector<std::pair<const Subcommand*, CLI::App*>> parsers;
    for (const Subcommand& subcommand : kSubcommands) {
        CLI::App* command = app.add_subcommand(subcommand.name, subcommand.description);
        subcommand.addOptions(*command, arguments);
        command->add_flag("--json", arguments.json,
                          "JSON lines on standard output: the run's plan, progress, one record "
                          "per file with the report's fields, and its summary (docs/stream.md)");
        parsers.emplace_back(&subcommand, command);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        const Subcommand* named = argc > 1 ? subcommandNamed(argv[1]) : nullptr;
        const CLI::App* command = nullptr;
        for (const auto& [subcommand, parser] : parsers) {
            command = subcommand == named ? parser : command;
        }
        return refuse(error, app, command, argc, argv);
    }
    catchSignals();
    for (const auto& [subcommand, command] : parsers) {
        if (*command) {
            JsonLines stream(arguments.json ? STDOUT_FILENO : -1);
            stream.write(startRecord(subcommand->name));
            return subcommand->run(arguments, stream);
        }
    }
    return kExitUsage;  // a subcommand is required: the parser has refused the call without one
}
}  // namespace

int main(int argc, char** argv) {
    return withStandardOutput(runCommandLine(argc, argv));
}
