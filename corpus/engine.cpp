// The run of a corpus: the engine's rooms put in order. INPUT becomes a plan; the output folder is
// taken (its lock, its records, a killed run's leftovers removed); a look at every file settles
// what is up to date; the threads decode, extract and write the rest, an archive's entries in plan
// order; the report, the records and the index close the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "archive.h"
#include "archive_queue.h"
#include "data_outputs.h"
#include "decoding.h"
#include "files.h"
#include "freshness.h"
#include "identifiers.h"
#include "inputs.h"
#include "ledger.h"
#include "mfcc39_corpus.h"
#include "outputs.h"
#include "paths.h"
#include "plan.h"
#include "progress.h"
#include "recordings.h"
#include "records.h"
#include "report.h"
#include "run_lock.h"
#include "unit_samples.h"
#include "workers.h"

namespace {
using Clock = std::chrono::steady_clock;

// Features that may wait in memory for their turn in the archive before the threads that made
// them wait too.
constexpr std::size_t kArchiveQueueBytes = std::size_t{256} << 20;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A row of the plan's entry, its status and outputs yet to be told.
ReportRow rowOf(const PlanEntry& entry) {
    ReportRow row;
    row.file = entry.name;
    row.key = entry.key;
    return row;
}

ReportRow failedRow(const PlanEntry& entry, const std::string& identifier,
                    const std::string& message) {
    ReportRow row = rowOf(entry);
    row.identifier = identifier;
    row.message = message;
    return row;
}

class Run {
  public:
    Run(const CorpusOptions& options, const CorpusHooks& hooks)
        : options_(options),
          hooks_(hooks),
          archived_(options.format == OutputFormat::kArk),
          workers_(hooks.signalled) {}

    CorpusResult run(const CorpusInput& input, const std::string& outdir);

  private:
    bool openCopies(CorpusResult& result);
    bool planFiles(const CorpusInput& input, CorpusResult& result);
    bool takeOutdir(CorpusResult& result);
    bool spareInputs(CorpusResult& result);
    void removeAllLeftovers();
    void judgeFreshness();
    bool startArchive(CorpusResult& result);
    void settle();
    void processGroup(const std::vector<std::size_t>& group, std::size_t thread);
    void process(std::size_t i, std::size_t thread);
    void extract(std::size_t i, std::size_t thread);
    void extractRecording(const std::vector<std::size_t>& todo, std::size_t thread);
    void finishData(CorpusResult& result, bool& failed);
    void complete(std::size_t i, AudioFeatures& decoded);
    void writeTurn(std::size_t i, ArchiveTurn& turn);
    void passTurn(std::size_t i);
    void finishWithout(std::size_t i, ReportRow row);
    void removeOrphans(CorpusResult& result);
    ReportRow skippedRow(std::size_t i, const Record& record, const std::string& output) const;
    std::string pathRead(const PlanEntry& entry) const;
    std::vector<double> declaredSeconds() const;
    double underWay() const;
    void tick();
    void deliverReady();
    void report(CorpusResult& result);

    CorpusOptions options_;
    const CorpusHooks& hooks_;
    Clock::time_point started_ = Clock::now();
    bool archived_;
    Descriptor copies_;  // the folder of decoded copies, when there is one
    std::string outdir_;
    std::string outdirAbsolute_;
    std::string name_;
    std::string optionsText_;
    int32_t threads_ = 1;
    std::vector<PlanEntry> plan_;
    Descriptor outFolder_;
    Descriptor stateFolder_;
    RunLock lock_;
    std::optional<TemporaryNames> names_;  // the run's temporary names, once it holds its lock
    RecordStore records_;
    Archive archive_;
    bool keepArchive_ = true;
    std::vector<Freshness> freshness_;
    InputSet inputs_;                     // every input, which no output may replace
    std::pair<dev_t, ino_t> list_{0, 0};  // the list file, when INPUT is one
    std::string rootResolved_;            // the walked folder as the kernel resolves it
    std::optional<OutputFiles> outputs_;
    std::optional<ArchiveQueue> queue_;
    Workers workers_;
    // The plan's entries that the threads take, a recording's utterances together.
    std::vector<std::vector<std::size_t>> work_;
    bool dataDirectory_ = false;  // INPUT is a data directory, whose utterances the plan holds
    DataDirectory data_;
    std::string archiveName_;  // the archive's and its index's name, without .ark
    std::optional<Ledger> ledger_;
    std::vector<FeatureContext> contexts_;  // each thread's, kept from one file to the next
    std::vector<DecoderState> decoders_;    // likewise
    // What progress follows, when it is shown: what each entry to decode declares and the passes
    // its decoding makes, read when the plan is made; and each thread's entry under way (-1 for
    // none) with the samples of it decoded so far.
    std::vector<DeclaredLength> declared_;
    std::vector<int32_t> passes_;
    std::vector<std::atomic<int64_t>> decoding_;
    std::vector<std::atomic<int64_t>> decodedSamples_;
};

bool Run::openCopies(CorpusResult& result) {
    if (options_.decoded.empty()) {
        return true;
    }
    copies_ = Descriptor(open(options_.decoded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copies_) {
        result.outcome = CorpusOutcome::kBadInput;
        result.error = "cannot use the folder of decoded copies '" + options_.decoded +
                       "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Run::planFiles(const CorpusInput& input, CorpusResult& result) {
    const std::string cwd = currentFolder();
    if (cwd.empty()) {
        result.outcome = CorpusOutcome::kBadInput;
        result.error = std::string("cannot tell the current folder: ") + std::strerror(errno);
        return false;
    }
    outdirAbsolute_ = absolutePath(outdir_, cwd);
    PlanInput source;
    if (!readInput(input, cwd, copies_ ? copies_.get() : -1, source, result.error)) {
        result.outcome = CorpusOutcome::kBadInput;
        return false;
    }
    result.leftOut.assign(source.leftOut.begin(), source.leftOut.end());
    std::stable_sort(result.leftOut.begin(), result.leftOut.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (source.kind == PlanInput::Kind::kFolder && source.found.empty()) {
        result.outcome = CorpusOutcome::kNoFiles;
        result.error = noFilesMessage(input.path, result.leftOut);
        return false;
    }
    dataDirectory_ = source.kind == PlanInput::Kind::kDataDirectory;
    if (dataDirectory_) {
        if (copies_) {
            result.outcome = CorpusOutcome::kBadOptions;
            result.error =
                "decoded copies are for folders and lists: a data directory's "
                "wav.scp decodes with a command instead";
            return false;
        }
        if (!options_.formatGiven) {
            options_.format = OutputFormat::kArk;  // what a recipe reads
        }
        archived_ = options_.format == OutputFormat::kArk;
    }
    plan_ = makePlan(source, outdir_, outdirAbsolute_, options_);
    data_ = std::move(source.data);
    optionsText_ = recordOptions(options_);
    archiveName_ = dataDirectory_ ? featsName(options_.shard, options_.shards) : name_;
    resolveInputs(plan_);
    if (source.kind == PlanInput::Kind::kFolder) {
        rootResolved_ = resolvedPath(source.root);
    }
    if (source.kind == PlanInput::Kind::kList) {
        list_ = {source.list.device, source.list.inode};
        inputs_.insert(list_);
    }
    return true;
}

bool Run::takeOutdir(CorpusResult& result) {
    std::string error;
    result.outcome = CorpusOutcome::kBadOutdir;
    if (outdir_.empty()) {
        result.error = "the output folder must be named";
        return false;
    }
    if (!makeFolders(outdir_, error)) {
        result.error = "cannot use the output folder: " + error;
        return false;
    }
    outFolder_ = Descriptor(open(outdir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!outFolder_ ||
        (mkdirat(outFolder_.get(), kStateFolder, kFolderMode) != 0 && errno != EEXIST)) {
        result.error =
            "cannot write in the output folder '" + outdir_ + "': " + std::strerror(errno);
        return false;
    }
    stateFolder_ = Descriptor(
        openat(outFolder_.get(), kStateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!stateFolder_) {
        result.error =
            "cannot write in the output folder '" + outdir_ + "': " + std::strerror(errno);
        return false;
    }
    // The output files it may write or remove, which no other live run may write meanwhile (an
    // archive, its index and the report are the plan's name's, which its lock keeps).
    std::vector<std::string> claims;
    for (const PlanEntry& entry : plan_) {
        if (!entry.outputRelative.empty()) {
            claims.push_back(foldedName(entry.outputRelative));
        }
    }
    if (!lock_.acquire(stateFolder_.get(), name_, error, claims) ||
        !records_.open(stateFolder_.get(), name_, error)) {
        result.error = "cannot use the output folder '" + outdir_ + "': " + error;
        return false;
    }
    names_.emplace(lock_.token());
    return true;
}

bool Run::spareInputs(CorpusResult& result) {
    // What the run writes whole at OUTDIR's top, by rename: never onto an input, the list above
    // all, which a run asked to read it and to write its report under one name would lose.
    std::vector<std::pair<std::string, const char*>> written = {{name_ + ".tsv", "its report"}};
    if (archived_) {
        written.emplace_back(archive_.name(), "its archive");
        written.emplace_back(archiveName_ + ".scp", "its index");
    }
    if (dataDirectory_) {
        for (const std::string& name :
             {std::string(kFeatsName) + ".scp", std::string(kUtt2NumFrames), std::string(kUtt2Dur),
              std::string(kCmvnName) + ".ark", std::string(kCmvnName) + ".scp"}) {
            written.emplace_back(name, "a file of its data directory");
        }
    }
    for (const auto& [name, what] : written) {
        struct stat status {};
        if (fstatat(outFolder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && inputs_.count({status.st_dev, status.st_ino}) != 0) {
            const std::string path = joinPath(outdir_, name);
            const bool list = std::make_pair(status.st_dev, status.st_ino) == list_;
            result.outcome = CorpusOutcome::kBadInput;
            result.error = "'" + path + "' is " + (list ? "the list" : "an input") +
                           " of this run, and where it would write " + what +
                           ": refused, so that it stays; give " + (list ? "the list" : "it") +
                           " another name or place, or the run another output folder";
            return false;
        }
    }
    return true;
}

void Run::removeAllLeftovers() {
    if (!lock_.locksWork()) {
        return;  // no telling a killed run's files from a live one's
    }
    for (const std::string& folder : outputFolders(plan_)) {
        std::string error;
        const Descriptor open = openFolderBelow(outFolder_.get(), folder, false, error);
        if (open) {
            removeLeftovers(open.get(), stateFolder_.get());
        }
    }
    removeLeftovers(stateFolder_.get(), stateFolder_.get());
}

void Run::judgeFreshness() {
    const FreshnessRule rule(records_, options_, outFolder_.get(), archive_.indexed(),
                             archiveName_);
    freshness_.resize(plan_.size());
    declared_.resize(plan_.size());
    passes_.assign(plan_.size(), 1);
    // Only progress shown needs the headers: a look at each file that is to be decoded.
    const bool counted = static_cast<bool>(hooks_.progress);
    Workers judges;
    judges.run(
        plan_.size(), threads_,
        [&](std::size_t i, std::size_t thread) {
            const PlanEntry& entry = plan_[i];
            freshness_[i] = rule.judge(entry);
            if (counted && !freshness_[i].upToDate && entry.identifier.empty() &&
                entry.utterance < 0 && !entry.command) {
                AudioRequest request;
                request.path = pathRead(entry);
                request.channel = options_.channel;
                request.decoder = &decoders_[thread];
                declared_[i] = declaredLength(request);
                passes_[i] = decodingPasses(declared_[i].samples, options_.normalise);
            }
        },
        []() {});
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (freshness_[i].known && !plan_[i].command) {
            inputs_.insert({freshness_[i].input.device, freshness_[i].input.inode});
        }
    }
}

bool Run::startArchive(CorpusResult& result) {
    // The archive is kept, and added to, when every entry it holds is the up-to-date one of a
    // file of this plan; otherwise it is written anew, the up-to-date entries copied over, so
    // that it holds each file once.
    std::size_t kept = 0;
    for (const Freshness& found : freshness_) {
        kept += found.upToDate ? 1 : 0;
    }
    keepArchive_ = archive_.keepable() && kept == archive_.indexed().size();
    std::string error;
    if (!archive_.start(keepArchive_, *names_, error)) {
        result.outcome = CorpusOutcome::kBadOutdir;
        result.error = error;
        return false;
    }
    return true;
}

void Run::settle() {
    // What the plan or the records settle at once; the rest is the threads' work, in plan order,
    // each recording's utterances in one piece of work.
    std::unordered_map<std::size_t, std::size_t> recordings;  // recording: its piece
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        const PlanEntry& entry = plan_[i];
        const Freshness& found = freshness_[i];
        if (!entry.identifier.empty()) {
            finishWithout(i, failedRow(entry, entry.identifier, entry.message));
            passTurn(i);
        } else if (found.upToDate && (!archived_ || keepArchive_)) {
            const std::string output = archived_ ? archive_.name() : entry.outputRelative;
            ledger_->finish(i, skippedRow(i, found.record, output), &found.record);
            passTurn(i);
        } else if (entry.utterance < 0) {
            work_.push_back({i});
        } else {
            const std::size_t recording =
                data_.utterances[static_cast<std::size_t>(entry.utterance)].recording;
            const auto [piece, added] = recordings.emplace(recording, work_.size());
            if (added) {
                work_.emplace_back();
            }
            work_[piece->second].push_back(i);
        }
    }
}

ReportRow Run::skippedRow(std::size_t i, const Record& record, const std::string& output) const {
    ReportRow row = rowOf(plan_[i]);
    row.output = output;
    row.status = FileStatus::kSkipped;
    row.message = record.note;
    row.summary = record.summary;
    return row;
}

void Run::finishWithout(std::size_t i, ReportRow row) {
    // Entry i ends with no output that its row vouches for: an output an earlier run made for it
    // goes, unless it is another file's (a duplicate), an input, or not a file the engine makes.
    const std::string& identifier = row.identifier;
    const bool theirs = identifier == kDuplicateOutputId || identifier == kOutputIsInputId ||
                        identifier == kUnsafeOutputId;
    if (!archived_ && !theirs && outputs_->removeStale(plan_[i])) {
        row.message += std::string(row.message.empty() ? "" : "; ") + "its output '" +
                       plan_[i].outputRelative + "' of an earlier run was removed";
    }
    ledger_->finish(i, std::move(row), nullptr);
}

void Run::removeOrphans(CorpusResult& result) {
    // The outputs that this plan's earlier runs made from files of the walked folder that are gone
    // now: no report vouches for them any more. Each goes while it is the file its record
    // describes, no other plan's record vouches for it, and no live run claims it.
    if (archived_ || rootResolved_.empty() || workers_.stopped().load()) {
        return;
    }
    std::unordered_set<std::string> planned;
    for (const PlanEntry& entry : plan_) {
        planned.insert(entry.outputRelative);
    }
    std::vector<std::string> orphans;
    std::vector<FileIdentity> identities;
    for (const auto& [output, records] : records_.all()) {
        FileIdentity now;
        if (planned.count(output) != 0 || !outputIdentity(outFolder_.get(), output, now)) {
            continue;
        }
        bool own = false;
        bool vouched = false;
        for (const Record& record : records) {
            if (sameFile(record.file, now)) {
                struct stat input {};
                const bool gone = isBelow(rootResolved_, record.input) &&
                                  lstat(record.input.c_str(), &input) != 0 && errno == ENOENT;
                own = own || (record.own && gone);
                vouched = vouched || !record.own;
            }
        }
        if (own && !vouched) {
            orphans.push_back(output);
            identities.push_back(now);
        }
    }
    std::vector<std::string> claims;
    for (const std::string& orphan : orphans) {
        claims.push_back(foldedName(orphan));
    }
    lock_.forUnclaimed(claims, [&](std::size_t k) {
        result.removedOutputs += removeOutput(outFolder_.get(), orphans[k], identities[k]) ? 1 : 0;
    });
}

void Run::passTurn(std::size_t i) {
    if (queue_) {
        queue_->pass(i);
    }
}

void Run::processGroup(const std::vector<std::size_t>& group, std::size_t thread) {
    if (plan_[group.front()].utterance < 0) {
        process(group.front(), thread);
        return;
    }
    std::vector<std::size_t> todo;
    for (const std::size_t i : group) {
        if (freshness_[i].upToDate) {
            process(i, thread);  // copied from the archive set aside
        } else {
            todo.push_back(i);
        }
    }
    if (!todo.empty()) {
        extractRecording(todo, thread);
    }
}

void Run::extractRecording(const std::vector<std::size_t>& todo, std::size_t thread) {
    RecordingRequest request;
    for (const std::size_t i : todo) {
        request.utterances.push_back(
            &data_.utterances[static_cast<std::size_t>(plan_[i].utterance)]);
    }
    request.recording = &data_.recordings[request.utterances.front()->recording];
    request.channel = options_.channel;
    request.normalise = options_.normalise;
    request.stop = &workers_.stopped();
    request.context = &contexts_[thread];
    request.decoder = &decoders_[thread];
    request.scratchFolder = stateFolder_.get();
    request.scratchPath = joinPath(outdir_, kStateFolder);
    request.names = &*names_;
    std::size_t told = 0;
    try {
        recordingFeatures(request, [&](std::size_t k, AudioFeatures& features) {
            const std::size_t i = todo[k];
            told = k + 1;
            if (features.frames < 0) {
                finishWithout(
                    i, failedRow(plan_[i], features.failure.identifier, features.failure.message));
                passTurn(i);
            } else {
                complete(i, features);
            }
        });
    } catch (const std::bad_alloc&) {
        for (std::size_t k = told; k < todo.size(); ++k) {
            const PlanEntry& entry = plan_[todo[k]];
            finishWithout(todo[k], failedRow(entry, kOutOfMemoryId,
                                             "not enough memory for " + entry.key + " of '" +
                                                 entry.name + "'"));
            passTurn(todo[k]);
        }
    }
}

void Run::process(std::size_t i, std::size_t thread) {
    try {
        if (freshness_[i].upToDate) {  // an up-to-date entry of an archive written anew
            ArchiveTurn turn;
            turn.copy = true;
            turn.record = freshness_[i].record;
            turn.old = freshness_[i].indexed;
            queue_->offer(i, std::move(turn));
        } else {
            extract(i, thread);
        }
    } catch (const std::bad_alloc&) {
        const PlanEntry& entry = plan_[i];
        finishWithout(
            i, failedRow(entry, kOutOfMemoryId, "not enough memory for '" + entry.file + "'"));
        passTurn(i);
    }
}

std::string Run::pathRead(const PlanEntry& entry) const {
    // A file with a decoded copy is read from the copy; it stays the file of its row and output.
    const bool copied = hasCopy(copies_ ? copies_.get() : -1, entry.relative);
    return copied ? joinPath(options_.decoded, entry.relative) : entry.file;
}

void Run::extract(std::size_t i, std::size_t thread) {
    const PlanEntry& entry = plan_[i];
    AudioRequest request;
    request.path = pathRead(entry);
    request.channel = options_.channel;
    request.normalise = options_.normalise;
    request.stop = &workers_.stopped();
    request.context = &contexts_[thread];
    request.decoder = &decoders_[thread];
    request.decoded = &decodedSamples_[thread];
    decodedSamples_[thread].store(0, std::memory_order_relaxed);
    decoding_[thread].store(static_cast<int64_t>(i));
    AudioFeatures decoded = fileFeatures(request);
    decoding_[thread].store(-1);
    if (decoded.frames < 0) {
        if (stoppedBy(decoded.failure)) {
            return;  // not done: left out of the report
        }
        finishWithout(i, failedRow(entry, decoded.failure.identifier, decoded.failure.message));
        passTurn(i);
        return;
    }
    complete(i, decoded);
}

void Run::complete(std::size_t i, AudioFeatures& decoded) {
    const PlanEntry& entry = plan_[i];
    ReportRow row = rowOf(entry);
    row.summary = summaryOf(decoded.facts, decoded.frames, decoded.block.get());
    row.message = fileNote(decoded.facts, options_.normalise);
    if (decoded.frames == 0) {
        row.status = FileStatus::kShort;
        finishWithout(i, std::move(row));
        passTurn(i);
        return;
    }
    Record record;
    record.output = recordKey(entry, options_.format, archiveName_);
    record.input = entry.madeFrom;
    record.inputFile = freshness_[i].input;
    record.options = optionsText_;
    record.summary = row.summary;
    record.note = row.message;
    if (archived_) {
        ArchiveTurn turn;
        turn.block = std::move(decoded.block);
        turn.frames = decoded.frames;
        turn.row = std::move(row);
        turn.record = std::move(record);
        queue_->offer(i, std::move(turn));
        return;
    }
    const char* identifier = "";
    std::string message;
    if (!outputs_->write(entry, decoded.block, decoded.frames, row.summary.rate, record, identifier,
                         message)) {
        finishWithout(i, failedRow(entry, identifier, message));
        return;
    }
    row.status = FileStatus::kOk;
    row.output = entry.outputRelative;
    ledger_->finish(i, std::move(row), &record);
}

void Run::writeTurn(std::size_t i, ArchiveTurn& turn) {
    Record record = turn.record;
    const auto keepRecord = [&](const ArchiveEntry& at, std::string& error) {
        record.offset = at.offset;
        record.length = at.length;
        return records_.append(record, error);
    };
    ArchiveEntry placed;
    std::string error;
    const bool written = turn.copy ? archive_.copy(turn.old, keepRecord, placed, error)
                                   : archive_.append(plan_[i].output, turn.block.get(), turn.frames,
                                                     keepRecord, placed, error);
    if (!written) {
        ledger_->finish(i, failedRow(plan_[i], kWriteFailedId, error), nullptr);
        return;
    }
    ReportRow row = turn.copy ? skippedRow(i, turn.record, "") : std::move(turn.row);
    row.output = archive_.name();
    if (!turn.copy) {
        row.status = FileStatus::kOk;
    }
    ledger_->finish(i, std::move(row), &record);
}

std::vector<double> Run::declaredSeconds() const {
    std::vector<double> seconds(plan_.size(), 0.0);  // nothing to decode
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (!freshness_[i].upToDate && plan_[i].identifier.empty()) {
            const DeclaredLength& length = declared_[i];
            seconds[i] = length.samples >= 0 && length.rate > 0
                             ? static_cast<double>(length.samples) / length.rate
                             : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return seconds;
}

double Run::underWay() const {
    double seconds = 0.0;
    for (std::size_t t = 0; t < decoding_.size(); ++t) {
        const int64_t i = decoding_[t].load();
        if (i < 0) {
            continue;
        }
        const DeclaredLength& length = declared_[static_cast<std::size_t>(i)];
        if (length.samples > 0 && length.rate > 0) {
            const int64_t decoded = decodedSamples_[t].load(std::memory_order_relaxed) /
                                    passes_[static_cast<std::size_t>(i)];
            seconds += static_cast<double>(std::min(decoded, length.samples)) / length.rate;
        }
    }
    return seconds;
}

void Run::tick() {
    const bool signalled = hooks_.signalled != nullptr && hooks_.signalled->load();
    if (hooks_.stopRequested ? hooks_.stopRequested() : signalled) {
        workers_.stop();
        if (queue_) {
            queue_->wake();  // threads that wait for the archive's turn
        }
    }
    if (hooks_.progress) {
        CorpusProgress progress;
        ledger_->tally(progress);
        progress.total = static_cast<int64_t>(plan_.size());
        progress.elapsedSeconds = secondsSince(started_);
        // A file told done and still counted under way, for a moment, counts once.
        progress.doneSeconds = std::min(progress.doneSeconds + underWay(), progress.plannedSeconds);
        hooks_.progress(progress);
    }
    deliverReady();
}

void Run::deliverReady() {
    if (hooks_.finished) {
        for (const ReportRow& row : ledger_->takeReady(plan_)) {
            hooks_.finished(row);
        }
    }
}

void Run::report(CorpusResult& result) {
    bool failed = ledger_->rows(plan_, result.rows);
    for (const ReportRow& row : result.rows) {
        result.quiet += row.status != FileStatus::kFailed &&
                        options_.normalise == Normalise::kNone && isQuietPeakDb(row.summary.peakDb);
    }
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (!ledger_->finished(i)) {
            ++result.notDone;
        } else if (freshness_[i].redo == Redo::kOptionsChanged) {
            ++result.redoneForOptions;
        } else if (freshness_[i].redo == Redo::kInputChanged) {
            ++result.redoneForInputs;
        }
    }
    std::string error;
    if (archived_ && !archive_.finish(error)) {
        result.error = error;
        failed = true;
    }
    removeOrphans(result);
    if (!records_.rewrite(ledger_->kept(), *names_, error)) {
        result.error = error;  // the outputs stand; a rerun redoes those it cannot vouch for
        failed = true;
    }
    // What the report vouches for reaches stable storage before it does: one sync of OUTDIR's
    // file system rather than one of each file, which would cost a disk's latency each. Where it
    // cannot, no report vouches for it.
    const bool kept = syncFileSystem(outFolder_.get(), error);
    result.elapsedSeconds = secondsSince(started_);
    const std::string reportName = name_ + ".tsv";
    if (kept && writeReport(outFolder_.get(), reportName, result.rows, *names_, error)) {
        result.reportPath = joinPath(outdir_, reportName);
    } else {
        result.error = error;
        failed = true;
        if (unlinkat(outFolder_.get(), reportName.c_str(), 0) == 0) {
            result.error +=
                "; the report of an earlier run is removed: its rows may no longer hold";
        }
    }
    if (kept && dataDirectory_) {
        finishData(result, failed);
        if (!syncFileSystem(outFolder_.get(), error)) {  // the statistics follow the report
            result.error = error;
            failed = true;
        }
    }
    if (workers_.stopped().load()) {
        result.outcome = CorpusOutcome::kStopped;
    } else {
        result.outcome = failed ? CorpusOutcome::kSomeFailed : CorpusOutcome::kDone;
    }
}

void Run::finishData(CorpusResult& result, bool& failed) {
    std::string error;
    if (!copyDataFiles(data_.folder, outFolder_.get(), *names_, error) ||
        !completeSpeakers(outFolder_.get(), *names_, error)) {
        result.error = error;
        failed = true;
    }
    if (options_.shards > 1) {
        return;  // a shard's outputs wait for combine
    }
    if (workers_.stopped().load()) {
        // Statistics of an archive in the making would not be those of the data: none stand
        // until a run ends.
        for (const std::string& name :
             {std::string(kUtt2NumFrames), std::string(kUtt2Dur), std::string(kCmvnName) + ".ark",
              std::string(kCmvnName) + ".scp"}) {
            unlinkat(outFolder_.get(), name.c_str(), 0);
        }
        return;
    }
    DataOutputs written;
    if (!writeDataOutputs(outFolder_.get(), outdirAbsolute_, options_.format,
                          {archiveName_ + ".scp"}, {name_ + ".tsv"}, false, *names_, written,
                          error)) {
        result.error = error;
        failed = true;
    }
}

CorpusResult Run::run(const CorpusInput& input, const std::string& outdir) {
    CorpusResult result;
    result.error = checkCorpusOptions(options_);
    if (!result.error.empty()) {
        result.outcome = CorpusOutcome::kBadOptions;
        return result;
    }
    outdir_ = withoutTrailingSlashes(outdir);
    name_ = planName(options_);
    threads_ = options_.workers > 0 ? options_.workers : processorsAvailable();
    if (!openCopies(result) || !planFiles(input, result) || !takeOutdir(result)) {
        return result;
    }
    removeAllLeftovers();
    if (archived_ &&
        !archive_.open(outFolder_.get(), archiveName_, outdirAbsolute_, result.error)) {
        result.outcome = CorpusOutcome::kBadOutdir;
        return result;
    }
    decoders_.resize(static_cast<std::size_t>(threads_));  // the headers' look takes them too
    judgeFreshness();
    if (!spareInputs(result) || (archived_ && !startArchive(result))) {
        return result;
    }
    ledger_.emplace(plan_.size(), declaredSeconds());
    decoding_ = std::vector<std::atomic<int64_t>>(static_cast<std::size_t>(threads_));
    decodedSamples_ = std::vector<std::atomic<int64_t>>(static_cast<std::size_t>(threads_));
    for (std::atomic<int64_t>& entry : decoding_) {
        entry.store(-1);
    }
    if (archived_) {
        queue_.emplace(
            plan_.size(), kArchiveQueueBytes, workers_.stopped(),
            [this](std::size_t i, ArchiveTurn& turn) { writeTurn(i, turn); },
            static_cast<std::size_t>(threads_));
    } else {
        outputs_.emplace(outFolder_.get(), options_.format, *names_, records_, inputs_);
    }
    settle();
    contexts_.resize(static_cast<std::size_t>(threads_));
    tick();  // the plan is made
    workers_.run(
        work_.size(), threads_,
        [this](std::size_t item, std::size_t thread) { processGroup(work_[item], thread); },
        [this]() { tick(); });
    tick();
    report(result);
    if (hooks_.finished) {
        // The rows after a file not done before a stop.
        for (std::size_t k = ledger_->rowsTaken(); k < result.rows.size(); ++k) {
            hooks_.finished(result.rows[k]);
        }
    }
    return result;
}
}  // namespace

CorpusResult runCorpus(const CorpusInput& input, const std::string& outdir,
                       const CorpusOptions& options, const CorpusHooks& hooks) {
    Run run(options, hooks);
    try {
        return run.run(input, outdir);
    } catch (const std::bad_alloc&) {
        CorpusResult result;
        result.outcome = CorpusOutcome::kBadInput;
        result.error = "not enough memory for the plan of this corpus";
        return result;
    }
}

const char* outcomeIdentifier(CorpusOutcome outcome) noexcept {
    switch (outcome) {
        case CorpusOutcome::kBadOptions:
            return kBadOptionId;
        case CorpusOutcome::kBadInput:
            return kBadInputId;
        case CorpusOutcome::kBadOutdir:
            return kBadOutdirId;
        case CorpusOutcome::kStopped:
            return kStoppedId;
        case CorpusOutcome::kNoFiles:
            return kNoFilesId;
        case CorpusOutcome::kDone:
        case CorpusOutcome::kSomeFailed:
            break;
    }
    return "";
}

const char* outcomeName(CorpusOutcome outcome) noexcept {
    switch (outcome) {
        case CorpusOutcome::kDone:
            return "done";
        case CorpusOutcome::kSomeFailed:
            return "someFailed";
        case CorpusOutcome::kStopped:
            return "stopped";
        case CorpusOutcome::kBadOptions:
            return "badOptions";
        case CorpusOutcome::kBadInput:
            return "badInput";
        case CorpusOutcome::kNoFiles:
            return "noFiles";
        case CorpusOutcome::kBadOutdir:
            break;
    }
    return "badOutdir";
}
