// A small pool of threads for a run: they take the items of a list in order, while the calling
// thread ticks (progress, and the decision whether to stop). No item is begun once the run is
// stopped, nor while a signal handler's flag is set and the calling thread has not yet decided
// what it means: a signal is seen before every file, not at the next tick.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// How often the calling thread ticks while the threads work.
constexpr auto kTick = std::chrono::milliseconds(100);

// The processors this process may run on (its CPU affinity, which Slurm and taskset set).
int32_t processorsAvailable();

class Workers {
  public:
    // Item `item` of a list, on the pool's thread number `thread`.
    using Work = std::function<void(std::size_t item, std::size_t thread)>;

    // `signalled`, when given, is the flag that a signal handler sets.
    explicit Workers(const std::atomic<bool>* signalled = nullptr) : signalled_(signalled) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs work(item, thread) for every item < count on up to `threads` threads (thread <
    // threads; fewer when the system gives fewer), each item begun by the rule above; meanwhile
    // the calling thread calls tick() every kTick, and at once when a thread sees the signal's
    // flag.
    void run(std::size_t count, int32_t threads, const Work& work,
             const std::function<void()>& tick);

    // From tick(): no further item is begun.
    void stop() { stopped_.store(true); }

    // Set once stopped: a long item polls it to give up early.
    const std::atomic<bool>& stopped() const { return stopped_; }

  private:
    // Whether the next item may begin; `tickHere` ticks when the calling thread itself works.
    bool mayBegin(const std::function<void()>* tickHere);

    const std::atomic<bool>* signalled_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    int32_t running_ = 0;
    bool woken_ = false;
};
