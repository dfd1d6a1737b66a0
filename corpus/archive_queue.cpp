/*
 * Turns entries offered in any order into writes in index order, under one mutex. pass() and
 * offer() mark an entry, then drain() writes from next_ up to the first pending one. If 1 and 2
 * are ready first, the thread that brings 0 writes all three.
 */
#include "archive_queue.h"

#include <utility>

#include "writers.h"

namespace {
std::size_t bytesOf(const ArchiveTurn& turn) {
    return turn.copy ? 0 : archiveDataBytes(turn.frames);
}
}  // namespace

ArchiveQueue::ArchiveQueue(std::size_t count, std::size_t budget, const std::atomic<bool>& stopped,
                           Write write, std::size_t threads)
    : stopped_(stopped),
      budget_(budget),
      write_(std::move(write)),
      states_(count, State::kPending),
      turns_(count),
      threads_(threads) {}

void ArchiveQueue::pass(std::size_t i) {
    const std::lock_guard<std::mutex> guard(mutex_);
    states_[i] = State::kPassed;
    drain();
}

void ArchiveQueue::offer(std::size_t i, ArchiveTurn turn) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ += bytesOf(turn);
    turns_[i] = std::move(turn);
    states_[i] = State::kReady;
    drain();
    // With 4 threads and 3 held, the fourth returns even over budget; otherwise nobody could bring
    // the entry the others wait for.
    if (held_ + 1 >= threads_) {
        return;  // every other thread waits: this one goes on
    }
    ++held_;
    written_.wait(lock, [&]() { return next_ > i || waiting_ <= budget_ || stopped_.load(); });
    --held_;
}

void ArchiveQueue::wake() {
    // Without the lock, a thread that had just tested stopped_ but not yet slept would miss the
    // notification.
    const std::lock_guard<std::mutex> guard(mutex_);
    written_.notify_all();
}

void ArchiveQueue::drain() {
    const std::size_t first = next_;
    while (next_ < states_.size() && states_[next_] != State::kPending) {
        const std::size_t i = next_;
        if (states_[i] == State::kReady) {
            ArchiveTurn turn = std::move(turns_[i]);
            // Frees the slot's features once written, not at the queue's end.
            turns_[i] = ArchiveTurn();
            waiting_ -= bytesOf(turn);
            write_(i, turn);
        }
        ++next_;
    }
    if (next_ != first) {
        written_.notify_all();  // threads whose turn came, or whose features no longer wait
    }
}
