// The pool: every item taken once on the threads asked for, and the stop rule: a signal's flag is
// seen before every item, the calling thread decides at once, and no item begins after a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "workers.h"

namespace {
TEST(Workers, TakeEveryItemOnceOnTheThreadsAskedFor) {
    for (const int32_t threads : {1, 2, 7}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
            Workers workers;
            std::mutex mutex;
            std::vector<int> taken(count, 0);
            std::set<std::size_t> used;
            workers.run(
                count, threads,
                [&](std::size_t item, std::size_t thread) {
                    const std::lock_guard<std::mutex> guard(mutex);
                    ++taken[item];
                    used.insert(thread);
                },
                []() {});
            EXPECT_EQ(taken, std::vector<int>(count, 1)) << threads << " threads";
            for (const std::size_t thread : used) {
                EXPECT_LT(thread, static_cast<std::size_t>(threads));
            }
        }
    }
    EXPECT_GE(processorsAvailable(), 1);
}

TEST(Workers, ASignalStopsTheRunBeforeTheNextItem) {
    // One thread: the item after the one during which the signal came is never begun.
    std::atomic<bool> signalled{false};
    Workers workers(&signalled);
    std::vector<std::size_t> begun;
    workers.run(
        10, 1,
        [&](std::size_t item, std::size_t) {
            begun.push_back(item);
            if (item == 3) {
                signalled.store(true);  // as the handler does
            }
        },
        [&]() {
            if (signalled.load()) {
                workers.stop();
            }
        });
    EXPECT_EQ(begun, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_TRUE(workers.stopped().load());
}

TEST(Workers, ASignalTheCallingThreadLetsPassHoldsEveryThreadUntilItDecides) {
    for (const int32_t threads : {1, 4}) {
        std::atomic<bool> signalled{false};
        std::atomic<int> begunWhileUndecided{0};
        std::atomic<int> done{0};
        std::atomic<bool> decided{false};
        Workers workers(&signalled);
        workers.run(
            50, threads,
            [&](std::size_t item, std::size_t) {
                if (signalled.load()) {
                    ++begunWhileUndecided;  // only a thread that had begun before the signal
                }
                if (item == 10 && !decided.load()) {
                    signalled.store(true);
                }
                ++done;
            },
            [&]() {
                if (signalled.load()) {
                    decided.store(true);
                    signalled.store(false);  // it goes on
                }
            });
        EXPECT_EQ(done.load(), 50);
        EXPECT_TRUE(decided.load());
        EXPECT_FALSE(workers.stopped().load());
        EXPECT_LT(begunWhileUndecided.load(), threads) << "each other thread at most its own item";
    }
}
}  // namespace
