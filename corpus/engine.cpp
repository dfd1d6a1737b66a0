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
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "archive.h"
#include "archive_queue.h"
#include "data_outputs.h"
#include "decoding.h"
#include "decoding_watch.h"
#include "files.h"
#include "freshness.h"
#include "identifiers.h"
#include "inputs.h"
#include "ledger.h"
#include "mfcc39_corpus.h"
#include "output_folder.h"
#include "outputs.h"
#include "paths.h"
#include "plan.h"
#include "progress.h"
#include "recordings.h"
#include "records.h"
#include "report.h"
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
    ReportRow skippedRow(std::size_t i, const Record& record, const std::string& output) const;
    std::string pathRead(const PlanEntry& entry) const;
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
    OutputFolder folder_;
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
    std::optional<DecodingWatch> watch_;    // what progress follows of the decoding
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
    if (!folder_.take(outdir_, name_, plan_, result.error)) {
        result.outcome = CorpusOutcome::kBadOutdir;
        return false;
    }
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
    result.error = folder_.writtenOntoInput(written, inputs_, list_);
    if (!result.error.empty()) {
        result.outcome = CorpusOutcome::kBadInput;
        return false;
    }
    return true;
}

void Run::judgeFreshness() {
    const FreshnessRule rule(folder_.records(), options_, folder_.folder(), archive_.indexed(),
                             archiveName_);
    freshness_.resize(plan_.size());
    watch_.emplace(plan_.size(), static_cast<std::size_t>(threads_));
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
                const DeclaredLength length = declaredLength(request);
                watch_->declare(i, length, decodingPasses(length.samples, options_.normalise));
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
    if (!archive_.start(keepArchive_, folder_.names(), error)) {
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
    request.scratchFolder = folder_.stateFolder();
    request.scratchPath = joinPath(outdir_, kStateFolder);
    request.names = &folder_.names();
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
    request.decoded = watch_->begin(thread, i);
    AudioFeatures decoded = fileFeatures(request);
    watch_->end(thread);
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
        return folder_.records().append(record, error);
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
        progress.doneSeconds =
            std::min(progress.doneSeconds + watch_->underWay(), progress.plannedSeconds);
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
    if (!archived_ && !rootResolved_.empty() && !workers_.stopped().load()) {
        // The outputs of files of the walked folder that are gone now: no report vouches for them.
        result.removedOutputs += folder_.removeOrphans(plan_, rootResolved_);
    }
    if (!folder_.records().rewrite(ledger_->kept(), folder_.names(), error)) {
        result.error = error;  // the outputs stand; a rerun redoes those it cannot vouch for
        failed = true;
    }
    // What the report vouches for reaches stable storage before it does: one sync of OUTDIR's
    // file system rather than one of each file, which would cost a disk's latency each. Where it
    // cannot, no report vouches for it.
    const bool kept = syncFileSystem(folder_.folder(), error);
    result.elapsedSeconds = secondsSince(started_);
    const std::string reportName = name_ + ".tsv";
    if (kept && writeReport(folder_.folder(), reportName, result.rows, folder_.names(), error)) {
        result.reportPath = joinPath(outdir_, reportName);
    } else {
        result.error = error;
        failed = true;
        if (unlinkat(folder_.folder(), reportName.c_str(), 0) == 0) {
            result.error +=
                "; the report of an earlier run is removed: its rows may no longer hold";
        }
    }
    if (kept && dataDirectory_) {
        finishData(result, failed);
        if (!syncFileSystem(folder_.folder(), error)) {  // the statistics follow the report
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
    if (!copyDataFiles(data_.folder, folder_.folder(), folder_.names(), error) ||
        !completeSpeakers(folder_.folder(), folder_.names(), error)) {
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
            unlinkat(folder_.folder(), name.c_str(), 0);
        }
        return;
    }
    DataOutputs written;
    if (!writeDataOutputs(folder_.folder(), outdirAbsolute_, options_.format,
                          {archiveName_ + ".scp"}, {name_ + ".tsv"}, false, folder_.names(),
                          written, error)) {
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
    folder_.removeLeftovers(plan_);
    if (archived_ &&
        !archive_.open(folder_.folder(), archiveName_, outdirAbsolute_, result.error)) {
        result.outcome = CorpusOutcome::kBadOutdir;
        return result;
    }
    decoders_.resize(static_cast<std::size_t>(threads_));  // the headers' look takes them too
    judgeFreshness();
    if (!spareInputs(result) || (archived_ && !startArchive(result))) {
        return result;
    }
    std::vector<bool> decoded(plan_.size());
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        decoded[i] = !freshness_[i].upToDate && plan_[i].identifier.empty();
    }
    ledger_.emplace(plan_.size(), watch_->declaredSeconds(decoded));
    if (archived_) {
        queue_.emplace(
            plan_.size(), kArchiveQueueBytes, workers_.stopped(),
            [this](std::size_t i, ArchiveTurn& turn) { writeTurn(i, turn); },
            static_cast<std::size_t>(threads_));
    } else {
        outputs_.emplace(folder_.folder(), options_.format, folder_.names(), folder_.records(),
                         inputs_);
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
