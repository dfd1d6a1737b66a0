// What became of each file: rows in plan order whatever order the threads finish them in, the
// unfinished left out, a file listed twice followed by its duplicate row, and the tally.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ledger.h"

namespace {
ReportRow rowOf(const std::string& file, FileStatus status, double seconds) {
    ReportRow row;
    row.file = file;
    row.status = status;
    row.summary.seconds = seconds;
    return row;
}

// The work progress follows: the seconds each entry declares, counted as each is finished whatever
// its status; an entry whose header did not tell counts its row's seconds, planned and done alike.
TEST(Ledger, TalliesTheDeclaredWorkAsEachEntryIsFinished) {
    const double unknown = std::nan("");
    Ledger ledger(4, {10.0, 0.0, unknown, 30.0});
    CorpusProgress progress;
    ledger.tally(progress);
    EXPECT_EQ(progress.plannedSeconds, 40.0);
    EXPECT_EQ(progress.doneSeconds, 0.0);
    ledger.finish(3, rowOf("f3", FileStatus::kFailed, std::nan("")), nullptr);
    ledger.finish(2, rowOf("f2", FileStatus::kOk, 5.0), nullptr);
    ledger.tally(progress);
    EXPECT_EQ(progress.plannedSeconds, 45.0);
    EXPECT_EQ(progress.doneSeconds, 35.0);
    ledger.finish(0, rowOf("f0", FileStatus::kOk, 9.5), nullptr);  // shorter than it declared
    ledger.finish(1, rowOf("f1", FileStatus::kSkipped, 7.0), nullptr);
    ledger.tally(progress);
    EXPECT_EQ(progress.doneSeconds, progress.plannedSeconds) << "all done is all planned";
}

TEST(Ledger, GivesTheRowsInPlanOrderAndTalliesTheAudioDone) {
    std::vector<PlanEntry> plan(5);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        plan[i].file = "/in/f" + std::to_string(i);
        plan[i].name = "f" + std::to_string(i);
    }
    plan[1].listed = 3;
    Ledger ledger(plan.size());
    Record kept;
    kept.output = "f4.npy";
    // From several threads, out of order; entry 2 is never finished (the run stopped).
    std::thread a([&]() { ledger.finish(4, rowOf("f4", FileStatus::kOk, 2.0), &kept); });
    std::thread b([&]() { ledger.finish(0, rowOf("f0", FileStatus::kShort, 0.5), nullptr); });
    ledger.finish(3, rowOf("f3", FileStatus::kSkipped, 9.0), nullptr);
    ledger.finish(1, rowOf("f1", FileStatus::kOk, std::nan("")), nullptr);
    a.join();
    b.join();
    CorpusProgress progress;
    ledger.tally(progress);
    EXPECT_EQ(progress.done, 4);
    EXPECT_EQ(progress.audioSeconds, 2.5) << "ok and short files only, an unknown duration as none";
    EXPECT_EQ(progress.plannedSeconds, 0.0) << "no work declared";
    std::vector<ReportRow> rows;
    EXPECT_TRUE(ledger.rows(plan, rows)) << "a file listed again fails as a duplicate";
    std::vector<std::string> files;
    std::vector<std::string> identifiers;
    for (const ReportRow& row : rows) {
        files.push_back(row.file);
        identifiers.push_back(row.identifier);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"f0", "f1", "f1", "f3", "f4"}));
    EXPECT_EQ(identifiers, (std::vector<std::string>{"", "", "mfcc39:duplicateInput", "", ""}));
    EXPECT_EQ(rows[2].message, "listed 3 times: done once");
    ASSERT_EQ(ledger.kept().size(), 1u);
    EXPECT_EQ(ledger.kept()[0].output, "f4.npy");
}

TEST(Ledger, OnlyAFailedRowFailsTheRun) {
    const std::vector<PlanEntry> plan(1);
    for (const FileStatus status :
         {FileStatus::kOk, FileStatus::kSkipped, FileStatus::kShort, FileStatus::kFailed}) {
        Ledger ledger(1);
        ledger.finish(0, rowOf("f", status, 1.0), nullptr);
        std::vector<ReportRow> rows;
        EXPECT_EQ(ledger.rows(plan, rows), status == FileStatus::kFailed) << statusName(status);
    }
}
}  // namespace
