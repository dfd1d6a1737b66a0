// A data directory's files as a recipe's validator reads them: good ones become recordings,
// utterances and speakers; each bad line is named by file and line. And the rule of segments at
// its boundaries: whole samples, halves to even, the end, and segments that have no samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_directory.h"
#include "scratch_folder.h"

namespace {
// Writes small data directories into scratch folders, reads them back with readDataDirectory, and
// compares the recordings, utterances and speakers, or the error. Files holds the text of one such
// directory, and readFiles turns it into files before the reading; an optional file whose text is
// empty is not written at all, which is how a test leaves it out. The tests of segments need no
// files: they call segmentSamples directly with seconds and compare the sample range and the
// problem it reports.
struct Files {
    std::string wavScp;
    std::string segments;  // empty: none
    std::string utt2spk;
    std::string spk2utt;
};

bool readFiles(const ScratchFolder& scratch, const Files& files, DataDirectory& data,
               std::string& error) {
    // Written even when its text is empty, because the case of a wav.scp that names no utterance
    // needs the file to be there.
    writeFile(scratch / "d/wav.scp", files.wavScp);
    const std::pair<const char*, const std::string*> optional[] = {
        {"segments", &files.segments}, {"utt2spk", &files.utt2spk}, {"spk2utt", &files.spk2utt}};
    for (const auto& [name, text] : optional) {
        if (!text->empty()) {
            writeFile(scratch / (std::string("d/") + name), *text);
        }
    }
    return readDataDirectory(scratch / "d", data, error);
}

TEST(DataDirectory, RecordingsUtterancesAndSpeakers) {
    const ScratchFolder scratch;
    DataDirectory data;
    std::string error;
    // The text is untidy on purpose: a line ending in CRLF, spaces around the closing pipe, and a
    // blank last line. None of it may reach the sources. The speakers come from spk2utt alone, as
    // utt2spk is left out.
    ASSERT_TRUE(readFiles(scratch,
                          {"r1 a b.wav\r\nr2   sox x.wav -t wav - remix 1  |  \n\n",
                           "u1 r2 0.5 -1\nu2 r1 0 1.25\n", "", "s1 u1 u2\n"},
                          data, error))
        << error;
    ASSERT_EQ(data.recordings.size(), 2u);
    EXPECT_EQ(data.recordings[0].source, "a b.wav");  // spaces inside a path kept
    EXPECT_FALSE(data.recordings[0].command);
    EXPECT_EQ(data.recordings[1].source, "sox x.wav -t wav - remix 1");
    EXPECT_TRUE(data.recordings[1].command);
    ASSERT_EQ(data.utterances.size(), 2u);
    // An index into recordings, not an ID: u1 names r2, which is the second line of wav.scp and so
    // number 1.
    EXPECT_EQ(data.utterances[0].recording, 1u);
    EXPECT_EQ(data.utterances[0].end, -1.0);
    EXPECT_EQ(data.utterances[1].end, 1.25);
    EXPECT_EQ(data.utterances[1].speaker, "s1");
    std::string folder;
    EXPECT_TRUE(isDataDirectory(scratch / "d", folder));
    EXPECT_EQ(folder, scratch / "d");
    // Nothing was ever written under elsewhere, so a path ending in wav.scp is taken by its name
    // alone, while a folder, as the last check shows, has to hold the file.
    EXPECT_TRUE(isDataDirectory(scratch / "elsewhere/wav.scp", folder));
    EXPECT_EQ(folder, scratch / "elsewhere");
    EXPECT_FALSE(isDataDirectory(scratch.path(), folder));
}

TEST(DataDirectory, WithoutSegmentsOrSpeakersEachRecordingIsAnUtteranceOfItsOwn) {
    const ScratchFolder scratch;
    DataDirectory data;
    std::string error;
    ASSERT_TRUE(readFiles(scratch, {"r1 a.wav\nr2 b.wav\n", "", "", ""}, data, error)) << error;
    ASSERT_EQ(data.utterances.size(), 2u);
    EXPECT_EQ(data.utterances[1].id, "r2");
    EXPECT_EQ(data.utterances[1].speaker, "r2");
    EXPECT_FALSE(data.utterances[1].segment);
}

TEST(DataDirectory, EachBadLineIsNamedByFileAndLine) {
    const struct {
        Files files;
        // The start of the message after the directory's path. Faults of a single line carry its
        // number; those of a whole file, such as an utterance without a speaker, have none.
        const char* said;
    } cases[] = {
        {{"r1 a.wav\nr1 b.wav\n", "", "", ""}, "wav.scp:2: the recording ID 'r1' is on line 1"},
        {{"r1\n", "", "", ""}, "wav.scp:1: a line needs"},
        {{"r\xff a.wav\n", "", "", ""}, "wav.scp:1: the recording ID 'r\xff' is not valid UTF-8"},
        {{"r1 a.wav\n", "u1 r2 0 1\n", "", ""}, "segments:1: the recording 'r2' is not in wav.scp"},
        {{"r1 a.wav\n", "u1 r1 0 1 2\n", "", ""}, "segments:1: a line needs 4 fields"},
        {{"r1 a.wav\n", "u1 r1 1,5 2\n", "", ""}, "segments:1: START and END must be seconds"},
        {{"r1 a.wav\n", "u1 r1 nan 2\n", "", ""}, "segments:1: START and END must be seconds"},
        {{"r1 a.wav\n", "", "r1 s1\nr1 s2\n", ""}, "utt2spk:2: the utterance 'r1' is listed twice"},
        {{"r1 a.wav\nr2 b.wav\n", "", "r1 s1\n", ""}, "utt2spk: the utterance 'r2' has no speaker"},
        {{"r1 a.wav\n", "", "r1 s1\n", "s2 r1\n"}, "spk2utt: does not agree with utt2spk"},
        {{"", "", "", ""}, "wav.scp: names no utterance"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, since readFiles leaves out empty files but doesn't delete
        // old ones: a utt2spk from the case before would otherwise be read again.
        const ScratchFolder scratch;
        DataDirectory data;
        std::string error;
        EXPECT_FALSE(readFiles(scratch, c.files, data, error)) << c.said;
        EXPECT_NE(error.find(scratch / ("d/" + std::string(c.said))), std::string::npos)
            << c.said << " in " << error;
    }
}

TEST(DataDirectory, AMissingWavScpIsSaid) {
    const ScratchFolder scratch;
    DataDirectory data;
    std::string error;
    EXPECT_FALSE(readDataDirectory(scratch.path(), data, error));
    EXPECT_NE(error.find("wav.scp: there is no such file"), std::string::npos) << error;
}

TEST(Segments, SecondsBecomeSamplesRoundedHalfToEven) {
    // The recording is one second of 16000 samples at 16000 Hz, so 0.25 s is sample 4000. An end
    // of -1 means the recording's end. The pair 0.5 and 2.5 tells half to even from half up, which
    // would give 1 and 3; the pair 1.5 and 3.5 rules out rounding halves down. A start of 1e300 s
    // is far more samples than int64_t can hold, so it has to be limited to 16000 before it
    // becomes an integer.
    const struct {
        double start;
        double end;
        int64_t first;
        int64_t last;  // one past
        const char* problem;
    } cases[] = {
        {0.0, -1.0, 0, 16000, ""},
        {0.5, 0.75, 8000, 12000, ""},
        {0.5 / 16000, 2.5 / 16000, 0, 2, ""},  // halves to even: 0.5 -> 0, 2.5 -> 2
        {1.5 / 16000, 3.5 / 16000, 2, 4, ""},  // 1.5 -> 2, 3.5 -> 4
        {0.25, 9.0, 4000, 16000, ""},          // past the end: read to it
        {0.5, 0.5, 8000, 8000, "is empty"},
        {0.6, 0.5, 9600, 8000, "ends before it starts"},
        {1.0, 2.0, 16000, 16000, "past the recording's end"},
        {1e300, -1.0, 16000, 16000, "past the recording's end"},
    };
    for (const auto& c : cases) {
        const SegmentSamples samples = segmentSamples(c.start, c.end, 16000, 16000);
        EXPECT_EQ(samples.first, c.first) << c.start;
        EXPECT_EQ(samples.end, c.last) << c.start;
        // An empty problem must match exactly, because searching for an empty string succeeds in
        // any message.
        if (*c.problem == '\0') {
            EXPECT_EQ(samples.problem, "") << c.start;
        } else {
            EXPECT_NE(samples.problem.find(c.problem), std::string::npos) << samples.problem;
        }
    }
}
}  // namespace
