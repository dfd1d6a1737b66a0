// OUTDIR as a run holds it: made and locked once per plan, a top-level name that is an input
// refused, and the outputs of inputs that are gone removed only when nothing else vouches for them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output_folder.h"
#include "scratch_folder.h"

namespace {
// lstat gives a symlink's own identity, not that of the file it leads to. A failed call is
// reported but does not stop the test, and the identity then comes from a zeroed status.
FileIdentity identityAt(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return identityOf(status);
}

// Because of lstat a symlink counts as there even when it leads nowhere.
bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

TEST(OutputFolder, IsMadeAndHeldByOneRunOfAPlan) {
    const ScratchFolder scratch;
    const std::string outdir = scratch / "deep/out";
    // This one stays in scope to the end, so its hold on the plan is still in force when the
    // second asks for the same plan and is refused. A shard has another plan name and gets in: the
    // hold is per plan, not per folder.
    OutputFolder first;
    std::string error;
    ASSERT_TRUE(first.take(outdir, "mfcc39_corpus", {}, error)) << error;
    EXPECT_TRUE(exists(outdir + "/.mfcc39"));
    EXPECT_FALSE(first.names().token().empty());
    OutputFolder second;
    EXPECT_FALSE(second.take(outdir, "mfcc39_corpus", {}, error));
    // rfind from position 0 equal to 0 is a test of the prefix; the reason that follows it is left
    // open.
    EXPECT_EQ(error.rfind("cannot use the output folder '" + outdir + "': ", 0), 0u) << error;
    OutputFolder shard;
    EXPECT_TRUE(shard.take(outdir, "mfcc39_corpus_shard_1_of_2", {}, error)) << error;

    // A plain file stands where a parent folder is needed, so "file/out" can never be made.
    writeFile(scratch / "file", "x");
    const struct {
        std::string outdir;
        std::string error;
    } refused[] = {
        {"", "the output folder must be named"},
        {scratch / "file/out", "cannot use the output folder: "},
    };
    for (const auto& row : refused) {
        OutputFolder folder;
        EXPECT_FALSE(folder.take(row.outdir, "mfcc39_corpus", {}, error)) << row.outdir;
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
    }
}

TEST(OutputFolder, RefusesToWriteOntoAnInputAtItsTop) {
    const ScratchFolder scratch;
    const std::string outdir = scratch / "out";
    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(folder.take(outdir, "mfcc39_corpus", {}, error)) << error;
    writeFile(outdir + "/mfcc39_corpus.tsv", "the list");
    writeFile(outdir + "/mfcc39_corpus.scp", "an input");
    writeFile(outdir + "/other.txt", "not an input");
    // The link leads to other.txt, which is put among the inputs below. A check that followed
    // links would refuse link.ark, while one that looks at the link itself lets it pass.
    ASSERT_EQ(symlink((outdir + "/other.txt").c_str(), (outdir + "/link.ark").c_str()), 0);
    const FileIdentity list = identityAt(outdir + "/mfcc39_corpus.tsv");
    const FileIdentity input = identityAt(outdir + "/mfcc39_corpus.scp");
    const FileIdentity other = identityAt(outdir + "/other.txt");
    // Inputs are known by device and inode, whatever their names. The list is among them as well,
    // and its identity is also passed on its own below, which is what picks the wording for a list
    // over that for an input.
    const InputSet inputs = {
        {list.device, list.inode}, {input.device, input.inode}, {other.device, other.inode}};
    const struct {
        std::string name;
        std::string refusal;
    } rows[] = {
        {"mfcc39_corpus.tsv", "'" + outdir +
                                  "/mfcc39_corpus.tsv' is the list of this run, and where it "
                                  "would write its report: refused, so that it stays; give the "
                                  "list another name or place, or the run another output folder"},
        {"mfcc39_corpus.scp", "'" + outdir +
                                  "/mfcc39_corpus.scp' is an input of this run, and where it "
                                  "would write its report: refused, so that it stays; give it "
                                  "another name or place, or the run another output folder"},
        {"link.ark", ""},  // a symlink is replaced, never written through
        {"missing.scp", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            folder.writtenOntoInput({{row.name, "its report"}}, inputs, {list.device, list.inode}),
            row.refusal)
            << row.name;
    }
}

TEST(OutputFolder, RemovesAnOrphanOnlyWhenNothingVouchesForIt) {
    // Only kInputGone loses its output. Each of the other cases changes one thing that has to keep
    // it.
    enum class Case { kInputGone, kInputThere, kOutputChanged, kOtherPlanVouches, kPlanned };
    for (const Case c : {Case::kInputGone, Case::kInputThere, Case::kOutputChanged,
                         Case::kOtherPlanVouches, Case::kPlanned}) {
        const ScratchFolder scratch;
        const std::string root = scratch / "in";
        const std::string outdir = scratch / "out";
        writeFile(root + "/a.wav", "audio");
        writeFile(outdir + "/a.npy", "features");
        std::string error;
        Record record;
        record.output = "a.npy";
        record.input = root + "/a.wav";
        // The identity is read after the file is written and before the record is appended, so the
        // record describes the file exactly as it stands.
        record.file = identityAt(outdir + "/a.npy");
        record.summary.sha256 = std::string(64, '0');  // a record is whole with its digest
        {
            // The inner scope ends this run's hold on the plan. Without it the later take of the
            // same plan would be refused, as a second run is in the first test.
            OutputFolder earlier;
            ASSERT_TRUE(earlier.take(outdir, "mfcc39_corpus", {}, error)) << error;
            ASSERT_TRUE(earlier.records().append(record, error)) << error;
        }
        // The same record under another plan's name: that plan still describes the file as it is,
        // so this run may not remove it.
        if (c == Case::kOtherPlanVouches) {
            OutputFolder shard;
            ASSERT_TRUE(shard.take(outdir, "mfcc39_corpus_shard_1_of_2", {}, error)) << error;
            ASSERT_TRUE(shard.records().append(record, error)) << error;
        }
        // The input goes in the other cases too, so that what keeps their output is their own
        // condition and not an input still in place.
        if (c != Case::kInputThere) {
            ASSERT_EQ(unlink((root + "/a.wav").c_str()), 0);
        }
        // The content grows from 8 bytes to 14, so the file no longer has the size its record
        // gives, even if it keeps its inode.
        if (c == Case::kOutputChanged) {
            writeFile(outdir + "/a.npy", "other features");
        }
        std::vector<PlanEntry> plan;
        if (c == Case::kPlanned) {
            // The path below OUTDIR is all this entry sets, and it is enough to mark the output as
            // still wanted.
            plan.emplace_back();
            plan.back().outputRelative = "a.npy";
        }
        OutputFolder now;
        ASSERT_TRUE(now.take(outdir, "mfcc39_corpus", plan, error)) << error;
        const bool removed = c == Case::kInputGone;
        EXPECT_EQ(now.removeOrphans(plan, root), removed ? 1 : 0) << static_cast<int>(c);
        EXPECT_EQ(exists(outdir + "/a.npy"), !removed) << static_cast<int>(c);
    }
}
}  // namespace
