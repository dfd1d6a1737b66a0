// What became of each file of a run: its row and the record that holds for its output, set by the
// one thread that finishes it; the tally that progress reads meanwhile; the rows ready in plan
// order as soon as every row before them is; and, once the threads are done, the report's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "mfcc39_corpus.h"
#include "plan.h"
#include "records.h"

class Ledger {
  public:
    // For a plan of `count` entries, none finished. `declared`, when not empty, holds the seconds
    // of audio each entry's header declares, the run's work that progress counts (0 for an entry
    // with nothing to decode; NaN where the header does not tell, which then counts the seconds of
    // its row once it is finished).
    explicit Ledger(std::size_t count, std::vector<double> declared = {});

    // Entry i is done, with its row and the record that holds for its output afterwards (null for
    // none); once per entry, from any thread.
    void finish(std::size_t i, ReportRow row, const Record* kept);

    // The files finished so far (done), the seconds of audio of those ok or short (audioSeconds),
    // the seconds the work declares (plannedSeconds) and of them those of the files finished
    // (doneSeconds): the fields of `progress` that the threads' work moves.
    void tally(CorpusProgress& progress);

    // The rows not taken before of the entries finished from the plan's start on, up to the
    // first one that is not: in plan order, as rows() gives them.
    std::vector<ReportRow> takeReady(const std::vector<PlanEntry>& plan);

    // Once the threads are done: whether entry i was finished (not left by a stop).
    bool finished(std::size_t i) const;

    // How many rows takeReady() gave in all.
    std::size_t rowsTaken() const { return rowsTaken_; }

    // Once the threads are done: the rows of the finished entries in plan order, each entry that
    // a list named more than once followed by a duplicateInput row; true when some row failed.
    bool rows(const std::vector<PlanEntry>& plan, std::vector<ReportRow>& rows) const;

    // Once the threads are done: the records that hold, in plan order.
    std::vector<Record> kept() const;

  private:
    // Entry i's rows, appended to `rows`; true when one failed.
    bool appendRows(const std::vector<PlanEntry>& plan, std::size_t i,
                    std::vector<ReportRow>& rows) const;

    std::vector<Record> kept_;  // set by the thread that finishes the entry, read once all are
    std::vector<char> hasKept_;
    std::size_t taken_ = 0;  // the entries whose rows takeReady() gave
    std::size_t rowsTaken_ = 0;
    mutable std::mutex mutex_;  // guards what follows
    std::vector<ReportRow> rows_;
    std::vector<char> finished_;
    int64_t done_ = 0;
    double audioSeconds_ = 0.0;
    std::vector<double> declared_;
    double plannedSeconds_ = 0.0;  // the known declared seconds, and the rows' of the others
    double doneSeconds_ = 0.0;
};
