// A data directory as recognisers' recipes write it: text files of "ID value" lines. wav.scp
// names each recording (REC PATH, or REC COMMAND | whose standard output is the audio); segments,
// when there, cuts utterances out of them (UTT REC START END, seconds, END -1 for the end); utt2spk
// (UTT SPK) or spk2utt (SPK UTT UTT ...) gives the utterances' speakers. The lines are checked as
// a recipe's validator checks them, before any work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names of a data directory's files, in it.
constexpr const char* kWavScp = "wav.scp";
constexpr const char* kSegments = "segments";
constexpr const char* kUtt2Spk = "utt2spk";
constexpr const char* kSpk2Utt = "spk2utt";

// One line of wav.scp.
struct Recording {
    std::string id;
    std::string source;    // the path (as written), or the command without its '|'
    bool command = false;  // a command whose standard output is the audio
};

// One utterance: a whole recording, or a stretch of one.
struct Utterance {
    std::string id;
    std::size_t recording = 0;  // its recording, in DataDirectory::recordings
    bool segment = false;       // a stretch, from segments
    double start = 0.0;         // seconds, as the decimal text reads in double
    double end = -1.0;          // seconds; negative for the end of the recording
    std::string startText;      // START and END as written
    std::string endText;
    std::string speaker;  // from utt2spk or spk2utt; the utterance itself without them
};

struct DataDirectory {
    std::string folder;  // as given
    std::vector<Recording> recordings;
    std::vector<Utterance> utterances;
};

// Whether `path` names a data directory: a folder that holds wav.scp, or a file named wav.scp;
// `folder` is the directory then.
bool isDataDirectory(const std::string& path, std::string& folder);

// Reads and checks the data directory in `folder`. False with `error` naming each fault's file
// and line (at most a few): a duplicate ID, an ID with whitespace or control bytes or that is not
// UTF-8, a line with too few or too many fields, a segment of a recording wav.scp lacks or whose
// times are no decimal numbers, an utterance without a speaker or a speaker's utterance that is
// none, utt2spk and spk2utt that disagree.
bool readDataDirectory(const std::string& folder, DataDirectory& data, std::string& error);

// The rule of segments: an utterance from START to END seconds of a recording at `rate` Hz with
// `total` samples is samples first ... end - 1, where first = START * rate and end = END * rate,
// each product formed in double from the decimal text and rounded to the nearest integer, halves
// to even; END -1 (any negative END) is the recording's end, and an END past it is read to it.
struct SegmentSamples {
    int64_t first = 0;
    int64_t end = 0;      // one past the last sample taken
    double wanted = 0.0;  // END * rate as the rule gives it, before it is cut to the recording
    std::string problem;  // empty, reversed or starting past the end: why it has no samples
};
SegmentSamples segmentSamples(double start, double end, int32_t rate, int64_t total);
