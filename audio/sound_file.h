// libsndfile's handle on the bytes of one file: opened over a ByteSource, and opened again from
// the first byte for each further pass, without opening the file again; and the verdict on how a
// pass over it ended: the file's end, a read that failed, or a stream that its decoder could not
// read.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "byte_source.h"
#include "mfcc39_audio.h"

class SoundFile {
  public:
    // The bytes stay the caller's, and must outlive this.
    explicit SoundFile(ByteSource& bytes) : bytes_(bytes) {}
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile() { close(); }

    // Opens the bytes as audio from the first byte, closing a handle opened before; false with
    // `failure` set when a read of the file failed (mfcc39:readFailed), libsndfile does not take
    // the bytes as audio or they declare no channel or rate (mfcc39:badFile). `path` names the
    // file in messages.
    bool open(const std::string& path, AudioFailure& failure);

    SNDFILE* handle() const { return handle_; }
    const SF_INFO& info() const { return info_; }

    // The samples of a channel that the header declares, when that is plausible (fewer than
    // the kMostSamples one extraction takes); else -1.
    int64_t declaredSamples() const {
        return info_.frames >= 0 && info_.frames < kMostSamples ? info_.frames : -1;
    }

    // Whether a pass that decoded `decoded` samples of a channel, to where the decoder stopped,
    // read the file as it is: false with `failure` set when a read of the file failed
    // (mfcc39:readFailed) or the stream is damaged (mfcc39:corruptAudio): the decoder reported
    // an error, skipped bytes it could not read, or stopped short of the samples the header
    // declares before the end of the file. Only the end of the file, which its size proves
    // shorter than its header declares, may end a pass short.
    bool checkPass(const std::string& path, int64_t decoded, AudioFailure& failure) const;

    // Whether the file was found shorter than its header declares, by its size (libsndfile then
    // reads what the file holds) or by a stream that ends before its last page.
    bool endsEarly() const;

  private:
    void close();
    // libsndfile's log of the file: what it found in the header and met while decoding.
    std::string log() const;

    ByteSource& bytes_;
    SNDFILE* handle_ = nullptr;
    SF_INFO info_{};
};
