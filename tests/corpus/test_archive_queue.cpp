// The archive's order: turns written in plan order whatever order the threads offer them in, a
// passed entry's turn skipped, a thread over the budget held until its turn, and a stop that
// lets every held thread go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "archive_queue.h"
#include "writers.h"

namespace {
ArchiveTurn turnOf(int32_t frames) {
    ArchiveTurn turn;
    turn.frames = frames;
    turn.block.reset(new float[static_cast<std::size_t>(frames) * kFeaturesPerFrame]());
    return turn;
}

TEST(ArchiveQueue, WritesTheTurnsInPlanOrderWhateverOrderTheyCome) {
    std::atomic<bool> stopped{false};
    std::vector<std::size_t> written;
    ArchiveQueue queue(6, std::size_t{1} << 20, stopped, [&](std::size_t i, ArchiveTurn& turn) {
        written.push_back(i);
        EXPECT_EQ(turn.frames, static_cast<int32_t>(i + 1));
    });
    queue.offer(3, turnOf(4));
    queue.pass(1);
    queue.offer(2, turnOf(3));
    EXPECT_TRUE(written.empty()) << "entry 0's turn first";
    queue.offer(0, turnOf(1));
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 2, 3}));
    queue.pass(4);
    queue.offer(5, turnOf(6));
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 2, 3, 5}));
}

TEST(ArchiveQueue, AThreadOverTheBudgetWaitsForItsTurn) {
    std::atomic<bool> stopped{false};
    std::vector<std::size_t> written;
    // A budget smaller than one turn: every thread that offers out of turn waits.
    ArchiveQueue queue(2, archiveDataBytes(1), stopped,
                       [&](std::size_t i, ArchiveTurn&) { written.push_back(i); });
    std::vector<std::size_t> seenOnReturn;
    std::thread late([&]() {
        queue.offer(1, turnOf(2));
        seenOnReturn = written;  // its turn has come: written under the queue's lock before
    });
    queue.offer(0, turnOf(2));
    late.join();
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(seenOnReturn, (std::vector<std::size_t>{0, 1}));
}

TEST(ArchiveQueue, AStopLetsTheHeldThreadsGo) {
    std::atomic<bool> stopped{false};
    std::vector<std::size_t> written;
    ArchiveQueue queue(2, 0, stopped, [&](std::size_t i, ArchiveTurn&) { written.push_back(i); });
    std::thread held([&]() { queue.offer(1, turnOf(1)); });  // entry 0 never comes
    stopped.store(true);
    queue.wake();
    held.join();
    EXPECT_TRUE(written.empty());
}

TEST(ArchiveQueue, TheLastThreadNeverWaitsSoThatTheNextTurnCanBeBegun) {
    // Two threads over a budget of nothing: one holds a recording of entries 1 and 3, the other
    // one of entry 2; entry 0 is a recording that the first of them to be free begins. Whichever
    // thread comes to wait second goes on, so that one is free: without that, both would wait
    // for entry 0 for ever.
    std::atomic<bool> stopped{false};
    std::vector<std::size_t> written;
    ArchiveQueue queue(
        4, 0, stopped, [&](std::size_t i, ArchiveTurn&) { written.push_back(i); }, 2);
    std::atomic<bool> begun{false};
    const auto beginTheNext = [&]() {
        if (!begun.exchange(true)) {
            queue.offer(0, turnOf(1));
        }
    };
    std::thread first([&]() {
        queue.offer(1, turnOf(1));
        queue.offer(3, turnOf(1));
        beginTheNext();
    });
    queue.offer(2, turnOf(1));
    beginTheNext();
    first.join();
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 2, 3}));
}
}  // namespace
