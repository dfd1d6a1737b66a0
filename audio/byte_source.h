// The bytes of one audio file, opened once without blocking and read through a window of its own,
// or bytes in memory, for libsndfile's virtual I/O: every pass of a call over the file reads these
// bytes, not the file again. A read that fails is kept, with the system's error and where it
// happened, so that it is never taken for the end of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mfcc39_audio.h"

class ByteSource;

// A source open for one call: closed when the call ends, though a DecoderState keeps it (and its
// window) for the next. Declared before the sound file over it, so that it outlives that.
struct OpenBytes {
    explicit OpenBytes(ByteSource& bytes) : source(bytes) {}
    OpenBytes(const OpenBytes&) = delete;
    OpenBytes& operator=(const OpenBytes&) = delete;
    ~OpenBytes();
    ByteSource& source;
};

class ByteSource {
  public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource();

    // Opens the regular file at `path` without blocking on it (a FIFO or a device fails at once);
    // false with `failure` set. A source opened before is closed first; its window is kept, so
    // that a source opened for file after file allocates it once.
    bool open(const std::string& path, AudioFailure& failure);

    // Takes bytes in memory as the file, which the caller keeps while they are read. A source
    // opened before is closed first.
    void useMemory(const AudioBytes& bytes);

    // The request's bytes in memory, or else its file.
    bool open(const AudioRequest& request, AudioFailure& failure);

    // Closes the file and forgets what was read of it; the window is kept.
    void reset();

    // The file's size when it was opened, in bytes.
    int64_t size() const { return size_; }

    // Copies up to `count` bytes from the position on into `into` and moves the position past
    // them; fewer only at the end of the file or where a read failed.
    int64_t read(void* into, int64_t count);

    // Moves the position as lseek does (SEEK_SET, SEEK_CUR, SEEK_END); -1 for a position before
    // the first byte, which leaves it where it was.
    int64_t seek(int64_t offset, int whence);

    // The position, from the first byte.
    int64_t tell() const { return position_; }

    // The system's error number of a read that failed, 0 when none did.
    int readError() const { return readError_; }
    // Where that read began, in bytes from the first.
    int64_t readErrorOffset() const { return readErrorOffset_; }
    // Whether a read asked for bytes past the end of the file.
    bool reachedEnd() const { return reachedEnd_; }

  private:
    // Reads into `into` from `offset` as many of `count` bytes as the file gives; `error` is the
    // system's error that stopped it short, 0 for the end of the file.
    int64_t readAt(unsigned char* into, int64_t count, int64_t offset, int& error) const;
    // Gives the window room for `bytes` bytes, unless it has it; false when it cannot.
    bool holdWindow(int64_t bytes);
    // Records why a read gave fewer bytes than were asked for at the position.
    void fellShort(int error);

    int descriptor_ = -1;
    int64_t size_ = 0;
    int64_t position_ = 0;
    std::unique_ptr<unsigned char[]> window_;     // the file's bytes, read a window at a time
    int64_t windowCapacity_ = 0;                  // bytes window_ holds room for
    const unsigned char* windowBytes_ = nullptr;  // bytes windowStart_ ... + windowLength_ - 1
    int64_t windowStart_ = 0;
    int64_t windowLength_ = 0;
    int64_t knownEnd_ = -1;  // where a read met the end of the file, -1 before one did
    int readError_ = 0;
    int64_t readErrorOffset_ = -1;
    bool reachedEnd_ = false;
};
