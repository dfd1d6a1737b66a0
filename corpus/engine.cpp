// The run of a corpus: the engine's rooms put in order. INPUT becomes a plan; the output folder is
// taken (its lock, its records, a killed run's leftovers removed); a look at every file settles
// what is up to date; the threads decode, extract and write the rest, an archive's entries in plan
// order; the report, the records and the index close the run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "entry_work.h"
#include "files.h"
#include "freshness.h"
#include "inputs.h"
#include "ledger.h"
#include "mfcc39_corpus.h"
#include "output_folder.h"
#include "outputs.h"
#include "paths.h"
#include "plan.h"
#include "progress.h"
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
    void finishData(CorpusResult& result, bool& failed);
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
    std::vector<std::vector<std::size_t>> pieces_;
    bool dataDirectory_ = false;  // INPUT is a data directory, whose utterances the plan holds
    DataDirectory data_;
    std::string archiveName_;  // the archive's and its index's name, without .ark
    std::optional<Ledger> ledger_;
    std::vector<FeatureContext> contexts_;  // each thread's, kept from one file to the next
    std::vector<DecoderState> decoders_;    // likewise
    std::optional<DecodingWatch> watch_;    // what progress follows of the decoding
    std::optional<EntryWork> work_;         // what the threads do with the entries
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
    std::vector<std::pair<std::string, const char*>> written = {{reportName(name_), "its report"}};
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
                request.path = pathRead(entry, copies_ ? copies_.get() : -1, options_.decoded);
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
            work_->finishWithout(i, failedRow(entry, entry.identifier, entry.message));
            work_->passTurn(i);
        } else if (found.upToDate && (!archived_ || keepArchive_)) {
            const std::string output = archived_ ? archive_.name() : entry.outputRelative;
            ledger_->finish(i, work_->skippedRow(i, found.record, output), &found.record);
            work_->passTurn(i);
        } else if (entry.utterance < 0) {
            pieces_.push_back({i});
        } else {
            const std::size_t recording =
                data_.utterances[static_cast<std::size_t>(entry.utterance)].recording;
            const auto [piece, added] = recordings.emplace(recording, pieces_.size());
            if (added) {
                pieces_.emplace_back();
            }
            pieces_[piece->second].push_back(i);
        }
    }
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
    if (outputs_) {
        // Another plan's report that vouches for an output this run replaced or removed would
        // report as ok what is not on disk; its records no longer match, so its rerun redoes them.
        result.reportsRemoved = folder_.removeVoidedReports(outputs_->othersVoided(), inputs_);
    }
    // What the report vouches for reaches stable storage before it does: one sync of OUTDIR's
    // file system rather than one of each file, which would cost a disk's latency each. Where it
    // cannot, no report vouches for it.
    const bool kept = syncFileSystem(folder_.folder(), error);
    result.elapsedSeconds = secondsSince(started_);
    const std::string reportFile = reportName(name_);
    if (kept && writeReport(folder_.folder(), reportFile, result.rows, folder_.names(), error)) {
        result.reportPath = joinPath(outdir_, reportFile);
    } else {
        result.error = error;
        failed = true;
        if (unlinkat(folder_.folder(), reportFile.c_str(), 0) == 0) {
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
                          {archiveName_ + ".scp"}, {reportName(name_)}, false, folder_.names(),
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
            [this](std::size_t i, ArchiveTurn& turn) { work_->writeTurn(i, turn); },
            static_cast<std::size_t>(threads_));
    } else {
        outputs_.emplace(folder_.folder(), options_.format, folder_.names(), folder_.records(),
                         inputs_);
    }
    contexts_.resize(static_cast<std::size_t>(threads_));
    work_.emplace(WorkPlace{options_, plan_, freshness_, data_, folder_, *ledger_, *watch_,
                            contexts_, decoders_, workers_.stopped(), copies_ ? copies_.get() : -1,
                            outdir_, optionsText_, archiveName_, outputs_ ? &*outputs_ : nullptr,
                            archived_ ? &archive_ : nullptr, queue_ ? &*queue_ : nullptr});
    settle();
    tick();  // the plan is made
    workers_.run(
        pieces_.size(), threads_,
        [this](std::size_t item, std::size_t thread) {
            work_->processGroup(pieces_[item], thread);
        },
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
        // Memory running out for a single file is handled in process(); what arrives here comes
        // from the steps around the threads.
        return run.run(input, outdir);
    } catch (const std::bad_alloc&) {
        CorpusResult result;
        result.outcome = CorpusOutcome::kBadInput;
        result.error = "not enough memory for the plan of this corpus";
        return result;
    }
}
