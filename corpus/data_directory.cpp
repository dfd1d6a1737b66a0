/*
 * Reads a data directory's text files into recordings and utterances, checking them line by line,
 * and turns a segment's times into sample positions. The reading order matters: segments look up
 * recordings by ID, and speakers look up utterances by ID, so each stage needs the one before it.
 * The stages share one Faults collector and go on after a bad line, so a single call can report
 * faults from several files, and any fault makes the read fail. A refused line is left out of the
 * data, so one mistake can bring further faults about its ID.
 */
#include "data_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "files.h"
#include "paths.h"

namespace {
constexpr std::size_t kFaultsShown = 5;  // faults named, at most; the rest counted

std::string shownSamples(double count) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", count);
    return text;
}

bool isFieldSpace(char c) {
    return c == ' ' || c == '\t';
}

// The fields of a line, split at runs of spaces and tabs; a carriage return at its end dropped.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t end = line.size();
    if (end > 0 && line[end - 1] == '\r') {
        --end;
    }
    std::size_t at = 0;
    while (at < end) {
        while (at < end && isFieldSpace(line[at])) {
            ++at;
        }
        std::size_t stop = at;
        while (stop < end && !isFieldSpace(line[stop])) {
            ++stop;
        }
        // Blanks at the end of the line bring `at` to `end` with nothing after them, so no empty
        // field is added: ` a  b ` gives `a` and `b`.
        if (stop > at) {
            fields.push_back(line.substr(at, stop - at));
        }
        at = stop;
    }
    return fields;
}

// A line and where it is.
struct Line {
    std::size_t number = 0;  // from 1
    std::string text;
};

// What a check found: the first few faults, each "FILE:LINE: what".
class Faults {
  public:
    explicit Faults(std::string folder) : folder_(std::move(folder)) {}
    // Every fault is counted but only the first five are worded: seven faults give five lines and
    // "... and 2 more". A line of 0 stands for the whole file and leaves the number out of the
    // message.
    void add(const char* file, std::size_t line, const std::string& what) {
        if (count_++ < kFaultsShown) {
            text_ += (text_.empty() ? "" : "\n") + joinPath(folder_, file) +
                     (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what;
        }
    }
    bool any() const { return count_ > 0; }
    std::string text() const {
        return count_ <= kFaultsShown
                   ? text_
                   : text_ + "\n... and " + std::to_string(count_ - kFaultsShown) + " more";
    }

  private:
    std::string folder_;
    std::string text_;
    std::size_t count_ = 0;
};

// The lines of `name` in `folder`; false when it is not there (`missing`) or cannot be read.
bool readLines(const std::string& folder, const char* name, std::vector<Line>& lines, bool& missing,
               Faults& faults) {
    missing = false;
    const std::string path = joinPath(folder, name);
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; with it the open returns
    // and the fstat below refuses the pipe.
    Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file) {
        // A file that is not there is no fault here, since segments and the speaker files are
        // optional; the caller decides by `missing`.
        missing = errno == ENOENT;
        if (!missing) {
            faults.add(name, 0, std::string("cannot read it: ") + std::strerror(errno));
        }
        return false;
    }
    std::string text;
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        faults.add(name, 0, "not a regular file");
        return false;
    }
    if (!readWhole(file.get(), text)) {
        faults.add(name, 0, std::string("cannot read it: ") + std::strerror(errno));
        return false;
    }
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            lines.push_back({number, std::move(line)});  // a blank line says nothing
        }
        start = end + 1;
    }
    return true;
}

// Whether an ID is one a recipe takes; otherwise the fault is noted.
bool goodId(const std::string& id, const char* what, const char* file, std::size_t line,
            Faults& faults) {
    const std::string fault = keyFault(id);
    if (!fault.empty()) {
        faults.add(file, line, std::string("the ") + what + " ID '" + id + "' " + fault);
        return false;
    }
    return true;
}

// A decimal number of seconds, the whole text; false for anything else.
bool secondsOf(const std::string& text, double& seconds) {
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and skips no leading blanks. `1.5s` fails because reading
    // stops before the end, and `inf` and `nan`, which it accepts, fail at isfinite; `1e3` passes.
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    return error == std::errc() && stop == end && std::isfinite(seconds);
}

void readRecordings(const std::vector<Line>& lines, DataDirectory& data, Faults& faults) {
    std::unordered_map<std::string, std::size_t> seen;  // ID: its line
    for (const Line& line : lines) {
        const std::vector<std::string> fields = fieldsOf(line.text);
        if (fields.size() < 2) {
            faults.add(kWavScp, line.number,
                       "a line needs a recording ID and its path or command, 'REC PATH' or 'REC "
                       "COMMAND |'");
            continue;
        }
        if (!goodId(fields[0], "recording", kWavScp, line.number, faults)) {
            continue;
        }
        // The ID is recorded before the value is checked, and the first line keeps it, so later
        // duplicates all point to that first line.
        const auto [first, added] = seen.emplace(fields[0], line.number);
        if (!added) {
            faults.add(kWavScp, line.number,
                       "the recording ID '" + fields[0] + "' is on line " +
                           std::to_string(first->second) + " already");
            continue;
        }
        // The value is the rest of the line after the ID, spaces inside it kept.
        const std::size_t id = line.text.find_first_not_of(" \t");
        // At least two fields were found, so there is a character that is not blank after the ID
        // and the search cannot fail. For `r1  sox a.wav - |` the value is `sox a.wav - |`.
        std::string value =
            line.text.substr(line.text.find_first_not_of(" \t", id + fields[0].size()));
        while (!value.empty() && (isFieldSpace(value.back()) || value.back() == '\r')) {
            value.pop_back();
        }
        Recording recording;
        recording.id = fields[0];
        recording.command = value.back() == '|';
        if (recording.command) {
            // The mark is no part of the command, and the blanks before it go too: `sox a.wav - |`
            // becomes `sox a.wav -`, and a line `r1 |` ends up empty and is refused.
            value.pop_back();
            while (!value.empty() && isFieldSpace(value.back())) {
                value.pop_back();
            }
            if (value.empty()) {
                faults.add(kWavScp, line.number, "the command before '|' is empty");
                continue;
            }
        }
        recording.source = value;
        data.recordings.push_back(std::move(recording));
    }
}

void readSegments(const std::vector<Line>& lines, DataDirectory& data, Faults& faults) {
    std::unordered_map<std::string, std::size_t> recordings;
    // Utterances refer to their recording by position, so `data.recordings` must not be reordered
    // or shortened after this.
    for (std::size_t i = 0; i < data.recordings.size(); ++i) {
        recordings.emplace(data.recordings[i].id, i);
    }
    std::unordered_map<std::string, std::size_t> seen;
    for (const Line& line : lines) {
        const std::vector<std::string> fields = fieldsOf(line.text);
        if (fields.size() != 4) {
            faults.add(
                kSegments, line.number,
                "a line needs 4 fields, 'UTT REC START END', not " + std::to_string(fields.size()));
            continue;
        }
        if (!goodId(fields[0], "utterance", kSegments, line.number, faults)) {
            continue;
        }
        const auto [first, added] = seen.emplace(fields[0], line.number);
        if (!added) {
            faults.add(kSegments, line.number,
                       "the utterance ID '" + fields[0] + "' is on line " +
                           std::to_string(first->second) + " already");
            continue;
        }
        const auto recording = recordings.find(fields[1]);
        if (recording == recordings.end()) {
            faults.add(kSegments, line.number,
                       "the recording '" + fields[1] + "' is not in " + kWavScp);
            continue;
        }
        Utterance utterance;
        // A negative END is accepted and means the recording's end. An END before START passes
        // here as well: segmentSamples finds it, because the comparison is made in samples and
        // needs the rate.
        if (!secondsOf(fields[2], utterance.start) || utterance.start < 0 ||
            !secondsOf(fields[3], utterance.end)) {
            faults.add(kSegments, line.number,
                       "START and END must be seconds as decimal numbers, START >= 0 and END -1 "
                       "for the recording's end, not '" +
                           fields[2] + "' and '" + fields[3] + "'");
            continue;
        }
        utterance.id = fields[0];
        utterance.recording = recording->second;
        utterance.segment = true;
        utterance.startText = fields[2];
        utterance.endText = fields[3];
        data.utterances.push_back(std::move(utterance));
    }
}

// The speakers of the utterances, from utt2spk, spk2utt or both (which must agree).
void readSpeakers(const std::string& folder, DataDirectory& data, Faults& faults) {
    std::unordered_map<std::string, std::size_t> utterances;
    for (std::size_t i = 0; i < data.utterances.size(); ++i) {
        utterances.emplace(data.utterances[i].id, i);
    }
    std::vector<Line> lines;
    bool missing = false;
    std::map<std::string, std::string> fromUtt2Spk;
    // A missing file leaves `lines` empty, so the loop below does nothing and the flag alone tells
    // that case from an empty file.
    const bool haveUtt2Spk = readLines(folder, kUtt2Spk, lines, missing, faults);
    for (const Line& line : lines) {
        const std::vector<std::string> fields = fieldsOf(line.text);
        if (fields.size() != 2) {
            faults.add(kUtt2Spk, line.number, "a line needs 2 fields, 'UTT SPK'");
            continue;
        }
        if (!goodId(fields[1], "speaker", kUtt2Spk, line.number, faults)) {
            continue;
        }
        if (utterances.count(fields[0]) == 0) {
            faults.add(kUtt2Spk, line.number, "'" + fields[0] + "' is no utterance of the data");
            continue;
        }
        if (!fromUtt2Spk.emplace(fields[0], fields[1]).second) {
            faults.add(kUtt2Spk, line.number, "the utterance '" + fields[0] + "' is listed twice");
        }
    }
    lines.clear();
    std::map<std::string, std::string> fromSpk2Utt;
    const bool haveSpk2Utt = readLines(folder, kSpk2Utt, lines, missing, faults);
    for (const Line& line : lines) {
        const std::vector<std::string> fields = fieldsOf(line.text);
        if (fields.size() < 2) {
            faults.add(kSpk2Utt, line.number, "a line needs a speaker and its utterances");
            continue;
        }
        if (!goodId(fields[0], "speaker", kSpk2Utt, line.number, faults)) {
            continue;
        }
        for (std::size_t k = 1; k < fields.size(); ++k) {
            // An utterance can have one speaker: a second mention is a fault even when it names
            // the same speaker, and the first stays.
            if (utterances.count(fields[k]) == 0) {
                faults.add(kSpk2Utt, line.number,
                           "'" + fields[k] + "' is no utterance of the data");
            } else if (!fromSpk2Utt.emplace(fields[k], fields[0]).second) {
                faults.add(kSpk2Utt, line.number,
                           "the utterance '" + fields[k] + "' has a speaker already");
            }
        }
    }
    if (haveUtt2Spk && haveSpk2Utt && fromUtt2Spk != fromSpk2Utt) {
        faults.add(kSpk2Utt, 0, std::string("does not agree with ") + kUtt2Spk);
    }
    const std::map<std::string, std::string>& speakers = haveUtt2Spk ? fromUtt2Spk : fromSpk2Utt;
    for (Utterance& utterance : data.utterances) {
        if (!haveUtt2Spk && !haveSpk2Utt) {
            utterance.speaker = utterance.id;  // each utterance its own speaker
            continue;
        }
        const auto speaker = speakers.find(utterance.id);
        if (speaker == speakers.end()) {
            faults.add(haveUtt2Spk ? kUtt2Spk : kSpk2Utt, 0,
                       "the utterance '" + utterance.id + "' has no speaker");
        } else {
            utterance.speaker = speaker->second;
        }
    }
}
}  // namespace

bool isDataDirectory(const std::string& path, std::string& folder) {
    struct stat status {};
    // A path that ends in wav.scp is taken by its name alone; if no such file exists,
    // readDataDirectory reports it.
    if (lastPart(path) == kWavScp) {
        folder = parentFolder(path);
        return true;
    }
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        stat(joinPath(path, kWavScp).c_str(), &status) == 0) {
        folder = path;
        return true;
    }
    return false;
}

bool readDataDirectory(const std::string& folder, DataDirectory& data, std::string& error) {
    // Clears what an earlier read left. After a failure `data` may hold the lines that passed, so
    // the return value has to be checked first.
    data = DataDirectory();
    data.folder = folder;
    Faults faults(folder);
    std::vector<Line> lines;
    bool missing = false;
    if (!readLines(folder, kWavScp, lines, missing, faults)) {
        if (missing) {
            faults.add(kWavScp, 0, "there is no such file");
        }
        error = faults.text();
        return false;
    }
    readRecordings(lines, data, faults);
    lines.clear();
    // When segments is there, it alone supplies the utterances, and a recording it does not name
    // gives none.
    if (readLines(folder, kSegments, lines, missing, faults)) {
        readSegments(lines, data, faults);
    } else if (missing) {
        // Each recording is one utterance with its own ID, from 0 to the end by the defaults of
        // Utterance. A segments file that exists but cannot be read does not come here, as its
        // fault is already noted.
        for (std::size_t i = 0; i < data.recordings.size(); ++i) {
            Utterance utterance;
            utterance.id = data.recordings[i].id;
            utterance.recording = i;
            data.utterances.push_back(std::move(utterance));
        }
    }
    readSpeakers(folder, data, faults);
    if (!faults.any() && data.utterances.empty()) {
        faults.add(data.recordings.empty() ? kWavScp : kSegments, 0, "names no utterance");
    }
    if (faults.any()) {
        error = faults.text();
        return false;
    }
    return true;
}

SegmentSamples segmentSamples(double start, double end, int32_t rate, int64_t total) {
    SegmentSamples samples;
    // Rounded to the nearest, halves to even: the default rounding mode of IEEE arithmetic. The
    // products are compared in double, so that no time is too large for a sample count.
    const double whole = static_cast<double>(total);
    // START 0.5 and END 1.25 at 16000 Hz with 18000 samples give first 8000 and wanted 20000; end
    // is cut to 18000, so 10000 samples remain. A product of 2.5 would round to 2 and one of 3.5
    // to 4.
    const double first = std::nearbyint(start * rate);
    samples.wanted = end < 0 ? whole : std::nearbyint(end * rate);
    // Compared before the cast, because converting a double outside the range of int64_t is
    // undefined.
    samples.first = first >= whole ? total : static_cast<int64_t>(first);
    samples.end = samples.wanted >= whole ? total : static_cast<int64_t>(samples.wanted);
    // The tests use `first` and `wanted` before they are cut, so an END past the recording is no
    // fault. Past this test `first` lies below the total, and a `wanted` above it then assures at
    // least one sample.
    if (samples.first >= total) {
        samples.problem = "starts at sample " + shownSamples(first) +
                          ", past the recording's end (" + std::to_string(total) + " samples)";
    } else if (samples.wanted < first) {
        samples.problem = "ends before it starts";
    } else if (samples.wanted == first) {
        // For example 0.00001 to 0.00002 seconds at 16000 Hz: 0.16 and 0.32 both round to 0.
        samples.problem = "is empty at this rate";
    }
    return samples;
}
