// What becomes of an earlier run's output when its entry now ends without one: removed, with a
// note in the row, unless the failure says the output is another file's, an input or not the
// engine's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "entry_work.h"
#include "identifiers.h"
#include "scratch_folder.h"

namespace {
// Plays two runs over one output folder for each kind of failure: the first leaves a.npy and a
// record of it, the second ends the same entry without output through EntryWork. It then checks
// whether the file is still on disk and what message the ledger's row carries. The check uses
// lstat, so a symbolic link would count as there even if its target were gone.
bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

TEST(EntryWork, AnEntryEndingWithoutOutputTakesOnlyItsOwnEarlierOutput) {
    const struct {
        const char* identifier;
        bool removed;
    } rows[] = {
        {kReadFailedId, true},       {kCorruptAudioId, true},   {"", true},  // short
        {kDuplicateOutputId, false}, {kOutputIsInputId, false}, {kUnsafeOutputId, false},
    };
    for (const auto& row : rows) {
        const ScratchFolder scratch;
        const std::string outdir = scratch / "out";
        writeFile(outdir + "/a.npy", "features of an earlier run");
        std::string error;
        {
            // The block ends the earlier run: its OutputFolder is destroyed before the second one
            // takes the same folder.
            OutputFolder earlier;
            ASSERT_TRUE(earlier.take(outdir, "mfcc39_corpus", {}, error)) << error;
            Record record;
            record.output = "a.npy";
            struct stat status {};
            ASSERT_EQ(lstat((outdir + "/a.npy").c_str(), &status), 0);
            // The identity is taken from the file as it lies on disk, so it has to be read after
            // the file is written and before the record is appended.
            record.file = identityOf(status);
            record.summary.sha256 = std::string(64, '0');
            ASSERT_TRUE(earlier.records().append(record, error)) << error;
        }
        std::vector<PlanEntry> plan(1);
        plan[0].name = "a.wav";
        // The same relative path as in the record, which ties this entry to the earlier output.
        plan[0].outputRelative = "a.npy";
        OutputFolder folder;
        ASSERT_TRUE(folder.take(outdir, "mfcc39_corpus", plan, error)) << error;
        const CorpusOptions options;
        const std::vector<Freshness> freshness(1);
        const DataDirectory data;
        Ledger ledger(1);
        DecodingWatch watch(1, 1);
        std::vector<FeatureContext> contexts(1);
        std::vector<DecoderState> decoders(1);
        const std::atomic<bool> stopped{false};
        const InputSet inputs;
        OutputFiles outputs(folder.folder(), OutputFormat::kNpy, folder.names(), folder.records(),
                            inputs);
        EntryWork work(WorkPlace{options, plan, freshness, data, folder, ledger, watch, contexts,
                                 decoders, stopped, -1, outdir, "", "", &outputs});
        work.finishWithout(0, failedRow(plan[0], row.identifier, "why"));
        EXPECT_EQ(exists(outdir + "/a.npy"), !row.removed) << row.identifier;
        std::vector<ReportRow> report;
        ledger.rows(plan, report);
        ASSERT_EQ(report.size(), 1u);
        // The note is added behind the failure's own message, so a reader of the row still learns
        // why the entry failed. Where the output is kept, the message stays as it was given.
        const std::string note = "why; its output 'a.npy' of an earlier run was removed";
        EXPECT_EQ(report[0].message, row.removed ? note : "why") << row.identifier;
    }
}
}  // namespace
