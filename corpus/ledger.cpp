/*
 * Gathers what each entry of a run came to, in slots indexed by its place in the plan, so threads
 * may finish entries in any order while rows still come out in plan order. Running sums kept under
 * one mutex let progress be read without a walk over the rows.
 */
#include "ledger.h"

#include <cmath>
#include <string>
#include <utility>

#include "identifiers.h"

Ledger::Ledger(std::size_t count, std::vector<double> declared)
    : kept_(count),
      hasKept_(count, 0),
      rows_(count),
      finished_(count, 0),
      declared_(std::move(declared)) {
    // An entry of unknown length adds nothing yet; finish() adds its row's seconds.
    for (const double seconds : declared_) {
        plannedSeconds_ += std::isnan(seconds) ? 0.0 : seconds;
    }
}

void Ledger::finish(std::size_t i, ReportRow row, const Record* kept) {
    // Needs no lock: each entry is finished once, so threads write different elements, and the
    // vectors never change size.
    if (kept != nullptr) {
        kept_[i] = *kept;
        hasKept_[i] = 1;
    }
    const std::lock_guard<std::mutex> guard(mutex_);
    const double seconds = std::isnan(row.summary.seconds) ? 0.0 : row.summary.seconds;
    if (row.status == FileStatus::kOk || row.status == FileStatus::kShort) {
        audioSeconds_ += seconds;
    }
    // With declared {10, NaN} the plan starts at 10 s; entry 1 ending with 4 s makes it 14
    // planned, 4 done. A failed file still counts its declared seconds as done.
    if (i < declared_.size()) {
        const bool told = !std::isnan(declared_[i]);
        plannedSeconds_ += told ? 0.0 : seconds;
        doneSeconds_ += told ? declared_[i] : seconds;
    }
    ++done_;
    rows_[i] = std::move(row);
    finished_[i] = 1;
}

void Ledger::tally(CorpusProgress& progress) {
    const std::lock_guard<std::mutex> guard(mutex_);
    progress.done = done_;
    progress.audioSeconds = audioSeconds_;
    progress.plannedSeconds = plannedSeconds_;
    progress.doneSeconds = doneSeconds_;
}

// Takes no lock itself: takeReady() and rows() call it holding the mutex, which is not recursive.
bool Ledger::appendRows(const std::vector<PlanEntry>& plan, std::size_t i,
                        std::vector<ReportRow>& rows) const {
    rows.push_back(rows_[i]);
    if (plan[i].listed > 1) {
        ReportRow again;
        again.file = plan[i].name;
        again.key = plan[i].key;
        again.identifier = kDuplicateInputId;
        again.message = "listed " + std::to_string(plan[i].listed) + " times: done once";
        // The row keeps its default status, kFailed, hence the true returned.
        rows.push_back(std::move(again));
        return true;
    }
    return rows_[i].status == FileStatus::kFailed;
}

bool Ledger::finished(std::size_t i) const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return finished_[i] != 0;
}

std::vector<ReportRow> Ledger::takeReady(const std::vector<PlanEntry>& plan) {
    std::vector<ReportRow> ready;
    const std::lock_guard<std::mutex> guard(mutex_);
    // With entries 0 and 2 finished this gives 0 only; once 1 is finished, the next call gives 1
    // and 2.
    for (; taken_ < plan.size() && finished_[taken_] != 0; ++taken_) {
        appendRows(plan, taken_, ready);
    }
    rowsTaken_ += ready.size();
    return ready;
}

bool Ledger::rows(const std::vector<PlanEntry>& plan, std::vector<ReportRow>& rows) const {
    bool failed = false;
    const std::lock_guard<std::mutex> guard(mutex_);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (finished_[i] != 0) {  // else not done before the stop
            // The call stands first so that an earlier failure does not short-circuit it and drop
            // rows.
            failed = appendRows(plan, i, rows) || failed;
        }
    }
    return failed;
}

std::vector<Record> Ledger::kept() const {
    std::vector<Record> kept;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (hasKept_[i] != 0) {
            kept.push_back(kept_[i]);
        }
    }
    return kept;
}
