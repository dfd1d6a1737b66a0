// What each output was made from: a record line's round trip, a line cut short or damaged, and
// the store that reads every plan's records and appends to its own.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "mfcc39_corpus.h"
#include "records.h"
#include "scratch_folder.h"

namespace {
// Values picked to break a careless line format: a tab, a newline, a backslash and a byte that is
// not UTF-8 in the paths, and numbers that need their full width. The nanosecond times are beyond
// 2^53, so a detour through a double would change them, and 1.0 / 3.0 comes back equal only if
// enough digits are written.
Record someRecord() {
    Record record;
    record.output = "dir with space/caf\xe9\t1.npy";
    record.input = "/in/line\nfeed\\back.wav";
    record.inputFile = FileIdentity{64770, 4242424242, 123456789012, 1700000000123456789};
    record.options = "format=npy channel=2 normalise=peak features=1";
    record.file.device = 2049;
    record.file.inode = 987654321;
    record.file.size = 15572;
    record.file.modifiedNs = 1700000001000000001;
    record.summary.frames = 99;
    record.summary.seconds = 1.0 / 3.0;
    record.summary.rate = 44100;
    record.summary.peakDb = -3.0360071088279028;
    record.summary.sha256 = std::string(64, 'a');
    record.note = "truncated: read to its end";
    return record;
}

// Runs once for an output that is a file of its own, with offset and length left at their
// defaults, and once for an entry in an archive, whose output is the archive's name, a colon and
// the key.
TEST(Records, ALineReadsBackAsItsRecord) {
    for (const bool archive : {false, true}) {
        Record record = someRecord();
        if (archive) {
            record.output = "mfcc39_corpus.ark:spk_1/utt";
            record.offset = 4096;
            record.length = 15460;
        }
        const std::string line = recordLine(record);
        // The store's files hold one record a line, so the newline in the input's path must be
        // escaped.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        Record back;
        // An assertion, not an expectation: the fields of a record that was not read would only
        // add noise.
        ASSERT_TRUE(parseRecordLine(line, back)) << line;
        EXPECT_EQ(back.output, record.output);
        EXPECT_EQ(back.input, record.input);
        EXPECT_EQ(back.inputFile.device, record.inputFile.device);
        EXPECT_EQ(back.inputFile.inode, record.inputFile.inode);
        EXPECT_EQ(back.inputFile.size, record.inputFile.size);
        EXPECT_EQ(back.inputFile.modifiedNs, record.inputFile.modifiedNs);
        EXPECT_EQ(back.options, record.options);
        EXPECT_EQ(back.file.device, record.file.device);
        EXPECT_EQ(back.file.inode, record.file.inode);
        EXPECT_EQ(back.file.size, record.file.size);
        EXPECT_EQ(back.file.modifiedNs, record.file.modifiedNs);
        EXPECT_EQ(back.offset, record.offset);
        EXPECT_EQ(back.length, record.length);
        EXPECT_EQ(back.summary.frames, record.summary.frames);
        EXPECT_EQ(back.summary.seconds, record.summary.seconds);  // exactly
        EXPECT_EQ(back.summary.rate, record.summary.rate);
        EXPECT_EQ(back.summary.peakDb, record.summary.peakDb);
        EXPECT_EQ(back.summary.sha256, record.summary.sha256);
        EXPECT_EQ(back.note, record.note);
    }
}

// The note comes last and is free text, so a cut within it cannot be told from a shorter note.
// Cuts before the last tab leave too few fields and must be refused.
TEST(Records, ALineCutShortOrDamagedIsNoRecord) {
    const std::string line = recordLine(someRecord());
    Record back;
    for (std::size_t cut = 0; cut < line.size(); ++cut) {
        // Cut anywhere but inside the last field (the note), a line is no record.
        if (cut < line.rfind('\t')) {
            EXPECT_FALSE(parseRecordLine(line.substr(0, cut), back)) << cut;
        }
    }
    // Replaces the first two characters and leaves all fields in place, so the line's start alone
    // must make it unreadable. The next line does the reverse: a good record with one field too
    // many.
    EXPECT_FALSE(parseRecordLine("r0" + line.substr(2), back));
    EXPECT_FALSE(parseRecordLine(line + "\textra", back));
}

// The store reads the records of other plans in the state folder too, but writes to the file named
// after its own plan.
TEST(RecordStore, ReadsEveryPlansRecordsAndAppendsToItsOwn) {
    const ScratchFolder scratch;
    // Writing a file below it brings the state folder into being, which the next line opens as a
    // directory.
    writeFile(scratch / "state/keep", "");
    const Descriptor state(open((scratch / "state").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Record mine = someRecord();
    Record other = someRecord();
    other.input = "/in/other.wav";
    // Another shard split's record of the same output, and a line cut short by a kill.
    writeFile(scratch / "state/mfcc39_corpus_shard_1_of_2.records",
              recordLine(other) + "\n" + recordLine(mine).substr(0, 40));
    {
        // This store lives only in the block, so what the second store finds has come from the
        // disk and not from memory.
        RecordStore store;
        std::string error;
        ASSERT_TRUE(store.open(state.get(), "mfcc39_corpus", error)) << error;
        ASSERT_TRUE(store.append(mine, error)) << error;
    }
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.open(state.get(), "mfcc39_corpus", error)) << error;
    // A reference into the store, so it is used up before rewrite and append change the store
    // below.
    const std::vector<Record>& found = store.recordsOf(mine.output);
    // One record from the other shard's file and one appended above; the 40 bytes of the cut line
    // add none and do not stop the store from opening.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].input, other.input);
    EXPECT_EQ(found[1].input, mine.input) << "the plan's own records last";
    EXPECT_TRUE(store.recordsOf("nothing.npy").empty());
    // Rewritten whole: the plan's records are those given, and appends go on after them.
    TemporaryNames names("0123456789abcdef");
    // The plan's own file held `mine` and now holds only `other`. The append must reach the new
    // file: the text below has `mine` once, after `other`, so the earlier line is gone.
    ASSERT_TRUE(store.rewrite({other}, names, error)) << error;
    ASSERT_TRUE(store.append(mine, error)) << error;
    EXPECT_EQ(readFile(scratch / "state/mfcc39_corpus.records"),
              recordLine(other) + "\n" + recordLine(mine) + "\n");
}
}  // namespace
