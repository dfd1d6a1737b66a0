// The archive's order. The threads finish files in any order; the archive takes their entries in
// plan order, one at a time, so that an archive and its index are the same whatever the number of
// threads. A file's features wait in memory for their turn; a thread whose features bring what
// waits past the budget waits too, until its turn or until the run stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "archive.h"
#include "mfcc39.h"
#include "mfcc39_corpus.h"
#include "records.h"

// What waits for its turn in the archive: a file's features to append, or an up-to-date entry of
// the archive set aside to copy.
struct ArchiveTurn {
    bool copy = false;
    FeatureMatrix block;  // to append: the features
    int32_t frames = 0;
    ReportRow row;     // its row, which the turn completes
    Record record;     // its record, which the turn places
    ArchiveEntry old;  // to copy: the entry
};

class ArchiveQueue {
  public:
    // Writes entry `i`'s turn; called with the queue's lock held, one turn at a time, in order.
    using Write = std::function<void(std::size_t i, ArchiveTurn& turn)>;

    // For a plan of `count` entries; `stopped` is the run's stop, `budget` the bytes of features
    // that may wait, `threads` the threads that offer. The last of them never waits: a thread
    // that holds a recording's utterances may offer an entry long after the next one's turn,
    // whose recording only a thread that goes on can begin.
    ArchiveQueue(std::size_t count, std::size_t budget, const std::atomic<bool>& stopped,
                 Write write, std::size_t threads = SIZE_MAX);

    // Entry i has nothing for the archive (it failed, was short or was settled): its turn passes.
    void pass(std::size_t i);

    // Entry i is ready: writes every turn that is due, then waits while the features that wait
    // are over the budget, until i's turn has come or the run stops.
    void offer(std::size_t i, ArchiveTurn turn);

    // The run stopped: threads that wait go on.
    void wake();

  private:
    enum class State : char { kPending, kPassed, kReady };

    // Writes the turns that are due, in order.
    void drain();

    const std::atomic<bool>& stopped_;
    const std::size_t budget_;
    const Write write_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable written_;
    std::vector<State> states_;
    std::vector<ArchiveTurn> turns_;
    std::size_t next_ = 0;     // the entry whose turn it is
    std::size_t waiting_ = 0;  // bytes of features that wait
    const std::size_t threads_;
    std::size_t held_ = 0;  // threads that wait
};
