// The run of a corpus: the plan, the decisions of what is up to date, the threads, the archive's
// order, the records and the report.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include "archive.h"
#include "files.h"
#include "identifiers.h"
#include "mfcc39_corpus.h"
#include "paths.h"
#include "plan.h"
#include "records.h"
#include "report.h"
#include "writers.h"

namespace {
using Clock = std::chrono::steady_clock;

// How often the calling thread reports progress and looks for a request to stop.
constexpr auto kTick = std::chrono::milliseconds(100);
// Features that may wait in memory for their turn in the archive before the threads that made
// them wait too.
constexpr std::size_t kArchiveQueueBytes = std::size_t{256} << 20;
constexpr double kDecibelsPerDecade = 20.0;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int32_t processorsAvailable() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

double peakDecibels(double peak) {
    return kDecibelsPerDecade * std::log10(peak);  // -inf for silence
}

// Threads that take the items of a list in order, while the calling thread ticks.
class Workers {
  public:
    // Runs work(i) for every i < count on up to `threads` threads, no i begun once mayBegin()
    // is false; meanwhile the calling thread calls tick() every kTick, and at once when a thread
    // asks for it with wake().
    void run(std::size_t count, int32_t threads, const std::function<void(std::size_t)>& work,
             const std::function<bool()>& mayBegin, const std::function<void()>& tick) {
        std::atomic<std::size_t> next{0};
        const auto loop = [&]() {
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count || !mayBegin()) {
                    break;
                }
                work(i);
            }
            const std::lock_guard<std::mutex> guard(mutex_);
            --running_;
            ended_.notify_all();
        };
        std::vector<std::thread> pool;
        const auto wanted = static_cast<std::size_t>(threads > 0 ? threads : 1);
        for (std::size_t t = 0; t < wanted && t < count; ++t) {
            try {
                {
                    const std::lock_guard<std::mutex> guard(mutex_);
                    ++running_;
                }
                pool.emplace_back(loop);
            } catch (const std::system_error&) {
                const std::lock_guard<std::mutex> guard(mutex_);
                --running_;  // fewer threads than asked for: the others share the work
                break;
            }
        }
        if (pool.empty()) {
            {
                const std::lock_guard<std::mutex> guard(mutex_);
                ++running_;
            }
            loop();
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (running_ > 0) {
                ended_.wait_for(lock, kTick, [&]() { return running_ == 0 || woken_; });
                woken_ = false;
                lock.unlock();
                tick();
                lock.lock();
            }
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
    }

    // From a worker: the calling thread ticks now.
    void wake() {
        const std::lock_guard<std::mutex> guard(mutex_);
        woken_ = true;
        ended_.notify_all();
    }

  private:
    std::mutex mutex_;  // guards what follows
    std::condition_variable ended_;
    int32_t running_ = 0;
    bool woken_ = false;
};

// What the files of a run are, and where the run stands.
class Run {
  public:
    Run(const CorpusOptions& options, const CorpusHooks& hooks)
        : options_(options), hooks_(hooks) {}

    CorpusResult run(const CorpusInput& input, const std::string& outdir);

  private:
    // What the pass before the work found for one file.
    struct Decision {
        bool known = false;  // the input could be looked at
        FileIdentity input;
        bool skip = false;     // its output is up to date
        Record record;         // the record that says so
        ArchiveEntry indexed;  // for 'ark': the entry the archive holds
    };
    // A matrix waiting for its turn in the archive.
    struct Waiting {
        bool ready = false;
        bool copy = false;
        FeatureMatrix block;
        int32_t frames = 0;
        ReportRow row;
        Record record;
        ArchiveEntry old;
    };

    bool openCopies(CorpusResult& result);
    bool planFiles(const CorpusInput& input, CorpusResult& result);
    bool prepareOutdir(CorpusResult& result);
    void removeAllLeftovers();
    void decide(std::size_t i);
    bool startArchive(CorpusResult& result);
    void process(std::size_t item);
    void extract(std::size_t i);
    void complete(std::size_t i, FeatureMatrix& block, int32_t frames, const AudioFacts& facts);
    void writeFile(std::size_t i, FeatureMatrix& block, int32_t frames, ReportRow& row,
                   Record& record);
    void deliver(std::size_t i, Waiting waiting);
    void drainArchive();
    void finish(std::size_t i, ReportRow row, const Record* kept);
    bool mayBegin();
    void tick();
    void appendRows(std::size_t i, std::vector<ReportRow>& rows) const;
    void deliverFinished();
    void report(CorpusResult& result);

    std::string outputKey(std::size_t i) const;
    ReportRow skippedRow(std::size_t i, const Record& record, const std::string& output) const;

    CorpusOptions options_;
    const CorpusHooks& hooks_;
    Clock::time_point started_ = Clock::now();
    std::string outdir_;
    std::string outdirAbsolute_;
    std::string name_;
    std::string optionsText_;
    std::vector<PlanEntry> plan_;
    Descriptor outFolder_;
    Descriptor stateFolder_;
    Descriptor copies_;  // options_.decoded, open
    RunLock lock_;
    RecordStore records_;
    Archive archive_;
    bool keepArchive_ = true;
    int32_t threads_ = 1;
    std::atomic<bool> stop_{false};
    Workers workers_;

    std::vector<Decision> decisions_;
    std::set<std::pair<dev_t, ino_t>> inputs_;  // every input, which no output may replace
    std::vector<std::size_t> work_;             // the plan's entries that the threads take
    std::size_t delivered_ = 0;                 // the entries whose rows went to hooks_.finished
    std::size_t rowsDelivered_ = 0;             // and those rows

    std::mutex mutex_;  // guards what follows
    std::condition_variable written_;
    std::vector<ReportRow> rows_;
    std::vector<char> finished_;
    std::vector<Record> kept_;  // per entry, the record that holds for its output afterwards
    std::vector<char> hasKept_;
    int64_t done_ = 0;
    double audioSeconds_ = 0.0;
    std::vector<Waiting> waiting_;
    std::size_t nextInArchive_ = 0;
    std::size_t waitingBytes_ = 0;
};

std::string Run::outputKey(std::size_t i) const {
    if (options_.format == OutputFormat::kArk) {
        return name_ + ".ark:" + plan_[i].output;
    }
    return plan_[i].outputRelative;
}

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
    // "out/" is "out"; "/" stays itself.
    const std::size_t last = outdir_.find_last_not_of('/');
    if (!outdir_.empty()) {
        outdir_ = last == std::string::npos ? "/" : outdir_.substr(0, last + 1);
    }
    outdirAbsolute_ = absolutePath(outdir_, cwd);
    PlanInput source;
    if (!input.paths.empty()) {
        source.kind = PlanInput::Kind::kPaths;
        for (const std::string& path : input.paths) {
            source.paths.push_back(absolutePath(path, cwd));
        }
    } else {
        struct stat status {};
        if (input.path.empty() || stat(input.path.c_str(), &status) != 0) {
            result.outcome = CorpusOutcome::kBadInput;
            result.error = "the input must be a folder, a list file or an audio file: '" +
                           input.path +
                           "': " + (input.path.empty() ? "no path given" : std::strerror(errno));
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            source.kind = PlanInput::Kind::kFolder;
            source.root = input.path;
            source.rootAbsolute = absolutePath(input.path, cwd);
            source.found = walkFolder(input.path, copies_ ? copies_.get() : -1);
        } else if (!S_ISREG(status.st_mode)) {
            result.outcome = CorpusOutcome::kBadInput;
            result.error = "the input must be a folder, a list file or an audio file: '" +
                           input.path + "' is none of them";
            return false;
        } else {
            std::string text;
            const bool audio = hasAudioExtension(input.path) ||
                               hasCopy(copies_ ? copies_.get() : -1, lastPart(input.path));
            if (!audio) {
                Descriptor list(open(input.path.c_str(), O_RDONLY | O_CLOEXEC));
                if (!list || !readWhole(list.get(), text)) {
                    result.outcome = CorpusOutcome::kBadInput;
                    result.error =
                        "cannot read the list '" + input.path + "': " + std::strerror(errno);
                    return false;
                }
            }
            if (audio || !looksLikeList(text)) {
                source.kind = PlanInput::Kind::kPaths;  // a corpus of one
                source.paths.push_back(absolutePath(input.path, cwd));
            } else {
                source.kind = PlanInput::Kind::kList;
                const std::string base = parentFolder(absolutePath(input.path, cwd));
                for (const std::string& path : listedPaths(text)) {
                    source.paths.push_back(absolutePath(path, base));
                }
                if (source.paths.empty()) {
                    result.outcome = CorpusOutcome::kBadInput;
                    result.error = "the list '" + input.path + "' names no file";
                    return false;
                }
            }
        }
    }
    plan_ = makePlan(source, outdir_, outdirAbsolute_, options_);
    return true;
}

bool Run::prepareOutdir(CorpusResult& result) {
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
    if (!outFolder_ || (mkdirat(outFolder_.get(), kStateFolder, 0755) != 0 && errno != EEXIST)) {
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
    if (!lock_.acquire(stateFolder_.get(), name_, error) ||
        !records_.open(stateFolder_.get(), name_, error)) {
        result.error = "cannot use the output folder '" + outdir_ + "': " + error;
        return false;
    }
    return true;
}

void Run::removeAllLeftovers() {
    if (!lock_.locksWork()) {
        return;  // no telling a killed run's files from a live one's
    }
    std::set<std::string> folders{""};
    for (const PlanEntry& entry : plan_) {
        if (!entry.outputRelative.empty()) {
            const std::size_t slash = entry.outputRelative.rfind('/');
            folders.insert(slash == std::string::npos ? "" : entry.outputRelative.substr(0, slash));
        }
    }
    for (const std::string& folder : folders) {
        std::string error;
        const Descriptor open = openFolderBelow(outFolder_.get(), folder, false, error);
        if (open) {
            removeLeftovers(open.get(), stateFolder_.get());
        }
    }
    removeLeftovers(stateFolder_.get(), stateFolder_.get());
}

void Run::decide(std::size_t i) {
    const PlanEntry& entry = plan_[i];
    Decision& decision = decisions_[i];
    struct stat status {};
    if (entry.identifier == "mfcc39:badFolder" || stat(entry.file.c_str(), &status) != 0) {
        return;
    }
    decision.known = true;
    decision.input = identityOf(status);
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        inputs_.insert({status.st_dev, status.st_ino});
    }
    if (options_.overwrite || !entry.identifier.empty()) {
        return;
    }
    const std::vector<Record>& candidates = records_.recordsOf(outputKey(i));
    for (auto record = candidates.rbegin(); record != candidates.rend(); ++record) {
        if (record->options != optionsText_ || record->inputSize != decision.input.size ||
            record->inputModifiedNs != decision.input.modifiedNs) {
            continue;
        }
        if (options_.format == OutputFormat::kArk) {
            const auto indexed = archive_.indexed().find(entry.output);
            if (indexed != archive_.indexed().end() && indexed->second.offset == record->offset &&
                indexed->second.frames == record->frames) {
                decision.skip = true;
                decision.record = *record;
                decision.indexed = indexed->second;
                return;
            }
        } else {
            struct stat output {};
            if (fstatat(outFolder_.get(), entry.outputRelative.c_str(), &output,
                        AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(output.st_mode)) {
                const FileIdentity found = identityOf(output);
                if (found.device == record->file.device && found.inode == record->file.inode &&
                    found.size == record->file.size &&
                    found.modifiedNs == record->file.modifiedNs) {
                    decision.skip = true;
                    decision.record = *record;
                    return;
                }
            }
        }
    }
}

bool Run::startArchive(CorpusResult& result) {
    // The archive is kept, and added to, when every entry it holds is the up-to-date one of a
    // file of this plan; otherwise it is written anew, the up-to-date entries copied over, so
    // that it holds each file once.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        kept += decisions_[i].skip ? 1 : 0;
    }
    keepArchive_ = kept == archive_.indexed().size();
    std::string error;
    if (!archive_.start(keepArchive_, lock_.token(), error)) {
        result.outcome = CorpusOutcome::kBadOutdir;
        result.error = error;
        return false;
    }
    return true;
}

ReportRow Run::skippedRow(std::size_t i, const Record& record, const std::string& output) const {
    ReportRow row;
    row.file = plan_[i].file;
    row.output = output;
    row.status = FileStatus::kSkipped;
    row.message = record.note;
    row.frames = record.frames;
    row.seconds = record.seconds;
    row.rate = record.rate;
    row.peakDb = record.peakDb;
    row.sha256 = record.sha256;
    return row;
}

void Run::finish(std::size_t i, ReportRow row, const Record* kept) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (row.status == FileStatus::kOk || row.status == FileStatus::kShort) {
            audioSeconds_ += std::isnan(row.seconds) ? 0.0 : row.seconds;
        }
        rows_[i] = std::move(row);
        finished_[i] = 1;
        if (kept != nullptr) {
            kept_[i] = *kept;
            hasKept_[i] = 1;
        }
        ++done_;
    }
    written_.notify_all();
}

void Run::process(std::size_t item) {
    const std::size_t i = work_[item];
    try {
        if (decisions_[i].skip) {  // an up-to-date entry of an archive written anew
            Waiting waiting;
            waiting.copy = true;
            waiting.record = decisions_[i].record;
            waiting.old = decisions_[i].indexed;
            deliver(i, std::move(waiting));
        } else {
            extract(i);
        }
    } catch (const std::bad_alloc&) {
        ReportRow row;
        row.file = plan_[i].file;
        row.identifier = kOutOfMemoryId;
        row.message = "not enough memory for '" + plan_[i].file + "'";
        finish(i, std::move(row), nullptr);
        if (options_.format == OutputFormat::kArk) {
            drainArchive();  // its turn passes
        }
    }
}

void Run::extract(std::size_t i) {
    const PlanEntry& entry = plan_[i];
    FeatureMatrix block;
    AudioFacts facts;
    AudioFailure failure;
    const bool copied = hasCopy(copies_ ? copies_.get() : -1, entry.relative);
    const int32_t frames =
        fileFeatures(copied ? joinPath(options_.decoded, entry.relative) : entry.file,
                     options_.channel, options_.normalise, &stop_, block, facts, failure);
    if (frames < 0) {
        if (std::strcmp(failure.identifier, kStoppedId) == 0) {
            return;  // not done: left out of the report
        }
        ReportRow row;
        row.file = entry.file;
        row.identifier = failure.identifier;
        row.message = failure.message;
        finish(i, std::move(row), nullptr);
        if (options_.format == OutputFormat::kArk) {
            drainArchive();  // its turn passes
        }
        return;
    }
    complete(i, block, frames, facts);
}

void Run::complete(std::size_t i, FeatureMatrix& block, int32_t frames, const AudioFacts& facts) {
    const PlanEntry& entry = plan_[i];
    const bool archive = options_.format == OutputFormat::kArk;
    ReportRow row;
    row.file = entry.file;
    row.rate = facts.rate;
    row.seconds = static_cast<double>(facts.samples) / static_cast<double>(facts.rate);
    row.peakDb = peakDecibels(facts.peak);
    row.message = facts.note;
    row.frames = frames;
    if (frames == 0) {
        row.status = FileStatus::kShort;
        finish(i, std::move(row), nullptr);
        if (archive) {
            drainArchive();  // its turn passes
        }
        return;
    }
    row.sha256 = featuresDigest(block.get(), frames);
    Record record;
    record.output = outputKey(i);
    record.input = entry.file;
    record.inputSize = decisions_[i].input.size;
    record.inputModifiedNs = decisions_[i].input.modifiedNs;
    record.options = optionsText_;
    record.frames = frames;
    record.seconds = row.seconds;
    record.rate = row.rate;
    record.peakDb = row.peakDb;
    record.sha256 = row.sha256;
    record.note = row.message;
    if (archive) {
        Waiting waiting;
        waiting.block = std::move(block);
        waiting.frames = frames;
        waiting.row = std::move(row);
        waiting.record = std::move(record);
        deliver(i, std::move(waiting));
        return;
    }
    writeFile(i, block, frames, row, record);
}

void Run::writeFile(std::size_t i, FeatureMatrix& block, int32_t frames, ReportRow& row,
                    Record& record) {
    const PlanEntry& entry = plan_[i];
    const std::size_t slash = entry.outputRelative.rfind('/');
    const std::string folderPath =
        slash == std::string::npos ? "" : entry.outputRelative.substr(0, slash);
    const std::string name = lastPart(entry.outputRelative);
    const auto failWith = [&](const char* identifier, const std::string& message) {
        row.status = FileStatus::kFailed;
        row.identifier = identifier;
        row.message = message;
        row.frames = -1;
        row.seconds = std::numeric_limits<double>::quiet_NaN();
        row.rate = 0;
        row.peakDb = std::numeric_limits<double>::quiet_NaN();
        row.sha256.clear();
        finish(i, std::move(row), nullptr);
    };
    std::string error;
    const Descriptor folder = openFolderBelow(outFolder_.get(), folderPath, true, error);
    if (!folder) {
        failWith(kWriteFailedId, error);
        return;
    }
    TemporaryFile file;
    if (!file.create(folder.get(), name, lock_.token(), error)) {
        failWith(kWriteFailedId, error);
        return;
    }
    bool written = false;
    if (options_.format == OutputFormat::kNpy) {
        written = writeNpy(file.fd(), block.get(), frames);
        if (!written) {
            error = std::strerror(errno);
        }
    } else {
        written = writeMat(file.fd(), block, frames, row.rate, entry.file, error);
    }
    block.reset();
    if (!written || !file.close(error) || !file.identity(record.file, error)) {
        failWith(kWriteFailedId, "cannot write '" + entry.output + "': " + error);
        return;
    }
    // Never through a symlink or onto a folder, never onto an input.
    struct stat existing {};
    if (fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode) || S_ISDIR(existing.st_mode)) {
            failWith(kUnsafeOutputId, "'" + entry.output + "' is " +
                                          (S_ISLNK(existing.st_mode) ? "a symlink" : "a folder") +
                                          ": an output never replaces one");
            return;
        }
        bool isInput = false;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            isInput = inputs_.count({existing.st_dev, existing.st_ino}) != 0;
        }
        if (isInput) {
            failWith(kOutputIsInputId,
                     "its output '" + entry.output + "' is an input: never replaced");
            return;
        }
    }
    // The record first: a kill between the two leaves a record that names no output.
    if (!records_.append(record, error) || !file.rename(error)) {
        failWith(kWriteFailedId, "cannot write '" + entry.output + "': " + error);
        return;
    }
    row.status = FileStatus::kOk;
    row.output = entry.output;
    finish(i, std::move(row), &record);
}

void Run::deliver(std::size_t i, Waiting waiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t bytes = waiting.copy ? 0 : archiveDataBytes(waiting.frames);
    waiting.ready = true;
    waiting_[i] = std::move(waiting);
    waitingBytes_ += bytes;
    lock.unlock();
    drainArchive();
    lock.lock();
    written_.wait(lock, [&]() {
        return nextInArchive_ > i || waitingBytes_ <= kArchiveQueueBytes || stop_.load();
    });
}

void Run::drainArchive() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (nextInArchive_ < plan_.size()) {
        const std::size_t i = nextInArchive_;
        Waiting& waiting = waiting_[i];
        if (!waiting.ready) {
            if (finished_[i] == 0) {
                break;  // still being done
            }
            ++nextInArchive_;
            continue;
        }
        // Written in turn, under the lock: one writer at a time, in plan order.
        Waiting entry = std::move(waiting);
        waiting = Waiting();
        waitingBytes_ -= entry.copy ? 0 : archiveDataBytes(entry.frames);
        ArchiveEntry placed;
        std::string error;
        Record record = entry.record;
        const auto keepRecord = [&](const ArchiveEntry& at, std::string& why) {
            record.offset = at.offset;
            record.length = at.length;
            return records_.append(record, why);
        };
        const bool written = entry.copy ? archive_.copy(entry.old, keepRecord, placed, error)
                                        : archive_.append(plan_[i].output, entry.block.get(),
                                                          entry.frames, keepRecord, placed, error);
        ReportRow row = entry.copy ? skippedRow(i, entry.record, "") : std::move(entry.row);
        if (written) {
            row.output = archive_.specifier(placed);
            if (!entry.copy) {
                row.status = FileStatus::kOk;
            }
            if (row.status == FileStatus::kOk || row.status == FileStatus::kShort) {
                audioSeconds_ += row.seconds;
            }
            kept_[i] = record;
            hasKept_[i] = 1;
        } else {
            row = ReportRow();
            row.file = plan_[i].file;
            row.identifier = kWriteFailedId;
            row.message = error;
        }
        rows_[i] = std::move(row);
        finished_[i] = 1;
        ++done_;
        ++nextInArchive_;
        written_.notify_all();
    }
}

bool Run::mayBegin() {
    // A signal came: no file is begun until the calling thread has decided whether it stops
    // the run.
    while (!stop_.load() && hooks_.signalled != nullptr && hooks_.signalled->load()) {
        workers_.wake();
        std::unique_lock<std::mutex> lock(mutex_);
        written_.wait_for(lock, kTick, [&]() { return stop_.load() || !hooks_.signalled->load(); });
    }
    return !stop_.load();
}

void Run::tick() {
    const bool signalled = hooks_.signalled != nullptr && hooks_.signalled->load();
    if (hooks_.stopRequested ? hooks_.stopRequested() : signalled) {
        stop_.store(true);
    }
    written_.notify_all();  // threads that wait for the decision, or for the stop
    if (hooks_.progress) {
        CorpusProgress progress;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            progress.done = done_;
            progress.audioSeconds = audioSeconds_;
        }
        progress.total = static_cast<int64_t>(plan_.size());
        progress.elapsedSeconds = secondsSince(started_);
        hooks_.progress(progress);
    }
    deliverFinished();
}

// The rows of a finished entry: its own, and for a file listed more than once a failure.
void Run::appendRows(std::size_t i, std::vector<ReportRow>& rows) const {
    rows.push_back(rows_[i]);
    if (plan_[i].listed > 1) {
        ReportRow again;
        again.file = plan_[i].file;
        again.identifier = kDuplicateInputId;
        again.message = "listed " + std::to_string(plan_[i].listed) + " times: done once";
        rows.push_back(std::move(again));
    }
}

void Run::deliverFinished() {
    if (!hooks_.finished) {
        return;
    }
    std::vector<ReportRow> ready;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        for (; delivered_ < plan_.size() && finished_[delivered_] != 0; ++delivered_) {
            appendRows(delivered_, ready);
        }
    }
    for (const ReportRow& row : ready) {
        hooks_.finished(row);
    }
    rowsDelivered_ += ready.size();
}

void Run::report(CorpusResult& result) {
    bool failed = false;
    std::vector<Record> kept;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (hasKept_[i] != 0) {
            kept.push_back(kept_[i]);
        }
        if (finished_[i] == 0) {
            continue;  // not done before the stop
        }
        failed = failed || rows_[i].status == FileStatus::kFailed || plan_[i].listed > 1;
        appendRows(i, result.rows);
    }
    std::string error;
    if (options_.format == OutputFormat::kArk && !archive_.finish(error)) {
        result.error = error;
        failed = true;
    }
    if (!records_.rewrite(kept, lock_.token(), error)) {
        result.error = error;  // the outputs stand; a rerun redoes those it cannot vouch for
        failed = true;
    }
    result.elapsedSeconds = secondsSince(started_);
    const std::string reportName = name_ + ".tsv";
    if (writeReport(outFolder_.get(), reportName, result.rows, lock_.token(), error)) {
        result.reportPath = joinPath(outdir_, reportName);
    } else {
        result.error = error;
        failed = true;
    }
    if (stop_.load()) {
        result.outcome = CorpusOutcome::kStopped;
    } else {
        result.outcome = failed ? CorpusOutcome::kSomeFailed : CorpusOutcome::kDone;
    }
}

CorpusResult Run::run(const CorpusInput& input, const std::string& outdir) {
    CorpusResult result;
    result.error = checkCorpusOptions(options_);
    if (!result.error.empty()) {
        result.outcome = CorpusOutcome::kBadOptions;
        return result;
    }
    outdir_ = outdir;
    name_ = planName(options_);
    optionsText_ = recordOptions(options_);
    threads_ = options_.workers > 0 ? options_.workers : processorsAvailable();
    if (!openCopies(result) || !planFiles(input, result) || !prepareOutdir(result)) {
        return result;
    }
    removeAllLeftovers();
    const std::size_t count = plan_.size();
    std::string error;
    if (options_.format == OutputFormat::kArk &&
        !archive_.open(outFolder_.get(), name_, joinPath(outdirAbsolute_, name_ + ".ark"), error)) {
        result.outcome = CorpusOutcome::kBadOutdir;
        result.error = error;
        return result;
    }
    decisions_.resize(count);
    rows_.resize(count);
    finished_.assign(count, 0);
    kept_.resize(count);
    hasKept_.assign(count, 0);
    waiting_.resize(count);
    const auto noTick = []() {};
    workers_.run(
        count, threads_, [this](std::size_t i) { decide(i); }, [this]() { return !stop_.load(); },
        noTick);
    if (options_.format == OutputFormat::kArk && !startArchive(result)) {
        return result;
    }

    // What the plan or the records settle at once; the rest is the threads' work, in plan order.
    for (std::size_t i = 0; i < count; ++i) {
        const PlanEntry& entry = plan_[i];
        if (!entry.identifier.empty()) {
            ReportRow row;
            row.file = entry.file;
            row.identifier = entry.identifier;
            row.message = entry.message;
            finish(i, std::move(row), nullptr);
        } else if (decisions_[i].skip && (options_.format != OutputFormat::kArk || keepArchive_)) {
            const std::string output = options_.format == OutputFormat::kArk
                                           ? archive_.specifier(decisions_[i].indexed)
                                           : entry.output;
            finish(i, skippedRow(i, decisions_[i].record, output), &decisions_[i].record);
        } else {
            work_.push_back(i);
        }
    }
    if (options_.format == OutputFormat::kArk) {
        drainArchive();
    }
    tick();  // the plan is made
    workers_.run(
        work_.size(), threads_, [this](std::size_t item) { process(item); },
        [this]() { return mayBegin(); }, [this]() { tick(); });
    tick();
    report(result);
    if (hooks_.finished) {
        // The rows after a file not done before a stop.
        for (std::size_t k = rowsDelivered_; k < result.rows.size(); ++k) {
            hooks_.finished(result.rows[k]);
        }
    }
    return result;
}
}  // namespace

std::string checkCorpusOptions(const CorpusOptions& options) {
    if (options.channel < 1) {
        return "the channel must be 1 or more, not " + std::to_string(options.channel);
    }
    if (options.workers < 0) {
        return "the workers must be 1 or more, not " + std::to_string(options.workers);
    }
    if (options.shards < 1 || options.shard < 1 || options.shard > options.shards) {
        return "the shard must be k of K with 1 <= k <= K, not " + std::to_string(options.shard) +
               " of " + std::to_string(options.shards);
    }
    return "";
}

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

bool featuresToFile(const std::string& path, int32_t channel, Normalise normalise,
                    const std::string& output, const std::atomic<bool>* stop, ReportRow& row) {
    row = ReportRow();
    row.file = path;
    FeatureMatrix block;
    AudioFacts facts;
    AudioFailure failure;
    const int32_t frames = fileFeatures(path, channel, normalise, stop, block, facts, failure);
    if (frames < 0) {
        row.identifier = failure.identifier;
        row.message = failure.message;
        return false;
    }
    row.frames = frames;
    row.rate = facts.rate;
    row.seconds = static_cast<double>(facts.samples) / static_cast<double>(facts.rate);
    row.peakDb = peakDecibels(facts.peak);
    row.message = facts.note;
    row.status = frames == 0 ? FileStatus::kShort : FileStatus::kOk;
    if (frames > 0) {
        row.sha256 = featuresDigest(block.get(), frames);
    }
    if (output.empty()) {
        return true;
    }
    const bool mat = output.size() > 4 && output.compare(output.size() - 4, 4, ".mat") == 0;
    const bool npy = output.size() > 4 && output.compare(output.size() - 4, 4, ".npy") == 0;
    const auto failWith = [&](const char* identifier, const std::string& message) {
        row.status = FileStatus::kFailed;
        row.identifier = identifier;
        row.message = message;
        return false;
    };
    if (!mat && !npy) {
        return failWith(kWriteFailedId, "the output '" + output + "' must end in .npy or .mat");
    }
    const std::string folderPath =
        output.find('/') == std::string::npos ? "." : parentFolder(output);
    const std::string name = lastPart(output);
    const Descriptor folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    TemporaryFile file;
    if (!folder || !file.create(folder.get(), name, randomToken(), error)) {
        return failWith(kWriteFailedId, "cannot write '" + output +
                                            "': " + (error.empty() ? std::strerror(errno) : error));
    }
    // A file shorter than one frame gives an array of no rows.
    bool written = false;
    if (npy) {
        written = writeNpy(file.fd(), block.get(), frames);
        if (!written) {
            error = std::strerror(errno);
        }
    } else {
        written = writeMat(file.fd(), block, frames, facts.rate, path, error);
    }
    struct stat existing {};
    if (written && fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISLNK(existing.st_mode) || S_ISDIR(existing.st_mode))) {
        return failWith(kUnsafeOutputId,
                        "'" + output + "' is a symlink or a folder: an output never replaces one");
    }
    if (!written || !file.commit(error)) {
        return failWith(kWriteFailedId, "cannot write '" + output + "': " + error);
    }
    row.output = output;
    return true;
}

bool samplesToFile(const std::string& path, int32_t channel, Normalise normalise,
                   const std::string& output, ReportRow& row) {
    row = ReportRow();
    row.file = path;
    const bool mat = output.size() > 4 && output.compare(output.size() - 4, 4, ".mat") == 0;
    const bool npy = output.size() > 4 && output.compare(output.size() - 4, 4, ".npy") == 0;
    if (!mat && !npy) {
        row.identifier = kWriteFailedId;
        row.message = "the output '" + output + "' must end in .npy or .mat";
        return false;
    }
    std::vector<int8_t> samples;
    AudioFacts facts;
    AudioFailure failure;
    if (!readChannel(path, channel, normalise, samples, facts, failure)) {
        row.identifier = failure.identifier;
        row.message = failure.message;
        return false;
    }
    row.rate = facts.rate;
    row.seconds = static_cast<double>(facts.samples) / static_cast<double>(facts.rate);
    row.peakDb = peakDecibels(facts.peak);
    row.message = facts.note;
    const std::string folderPath =
        output.find('/') == std::string::npos ? "." : parentFolder(output);
    const Descriptor folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    TemporaryFile file;
    if (!folder || !file.create(folder.get(), lastPart(output), randomToken(), error)) {
        row.identifier = kWriteFailedId;
        row.message =
            "cannot write '" + output + "': " + (error.empty() ? std::strerror(errno) : error);
        return false;
    }
    if (mat) {
        writeMatSamples(file.fd(), samples.data(), samples.size(), facts.rate, path, error);
    } else if (!writeNpySamples(file.fd(), samples.data(), samples.size())) {
        error = std::strerror(errno);
    }
    if (!error.empty() || !file.commit(error)) {
        row.identifier = kWriteFailedId;
        row.message = "cannot write '" + output + "': " + error;
        return false;
    }
    row.status = FileStatus::kOk;
    row.output = output;
    return true;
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
        case CorpusOutcome::kBadOutdir:
            break;
    }
    return "badOutdir";
}
