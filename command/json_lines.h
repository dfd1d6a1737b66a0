// The command's machine-readable output, --json: JSON lines on standard output, one object each,
// as docs/stream.md describes them. Every text is given as utf8Text gives it; every number at full
// precision (the shortest text that reads back as it), a number not known as null.
#pragma once

#include <cstdint>
#include <string>

#include "mfcc39_corpus.h"

// The stream's version: a reader checks it in the first record. It changes only when a record
// changes in a way that a reader of the older one would misread; records and fields may be added.
constexpr int kStreamVersion = 1;

// {"type":"start","version":1,"release":"X.Y.Z","command":"corpus"}: always the first line.
std::string startRecord(const char* command);

// {"type":"plan","files":N}: the files of the plan (of the shard), once it is made.
std::string planRecord(int64_t files);

// {"type":"progress","done":D,"files":N,"seconds":S,"elapsed":E,"plannedSeconds":P,
// "doneSeconds":A}: files done, of the plan's, the seconds of audio read, the seconds since the run
// began, and the work in seconds of audio that the files to do declare, and how much of it is
// done (CorpusProgress).
std::string progressRecord(const CorpusProgress& progress);

// {"type":"file", and the report's columns}: file, output, status, identifier, message (texts,
// "" for none), frames, seconds, fs and peak (numbers, null when not known; peak -Infinity for
// silence) and sha256 ("" for none).
std::string fileRecord(const ReportRow& row);

// {"type":"summary","outcome":...,"ok":..,"skipped":..,"short":..,"failed":..,"seconds":..,
// "elapsed":..,"report":...,"error":...,"signal":..}: the last line of a run that made a plan.
std::string summaryRecord(const CorpusResult& result, int signal);

// {"type":"error","identifier":"mfcc39:...","message":...}: the last line of a command that did
// nothing.
std::string errorRecord(const std::string& identifier, const std::string& message);

// The lines to an open file, each written whole when it is made, so that a reader sees every
// record as it comes (a write that a signal interrupts goes on); progress records at most every
// kProgressSeconds. After a write fails (a reader that went away, a full disk) nothing more is
// written, and failed() says so.
class JsonLines {
  public:
    static constexpr double kProgressSeconds = 1.0;

    // `fd` -1 for a command without --json: every call then does nothing.
    explicit JsonLines(int fd) : fd_(fd) {}

    bool on() const { return fd_ >= 0; }
    void write(const std::string& record);
    // The plan's record before the first progress record, then those that are due.
    void progress(const CorpusProgress& progress);
    bool failed() const { return error_ != 0; }
    // Why the stream could not be written.
    std::string failure() const;

  private:
    int fd_;
    int error_ = 0;
    bool planned_ = false;
    double last_ = 0.0;
};
