// libsndfile's handle on the bytes of one file: opened over a ByteSource, and opened again from
// the first byte for each further pass, without opening the file again.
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
    // `failure` set when libsndfile does not take them or they declare no channel or rate.
    // `path` names the file in messages.
    bool open(const std::string& path, AudioFailure& failure);

    SNDFILE* handle() const { return handle_; }
    const SF_INFO& info() const { return info_; }

    // The samples of a channel that the header declares, when that is plausible (fewer than
    // the kMostSamples one extraction takes); else -1.
    int64_t declaredSamples() const {
        return info_.frames >= 0 && info_.frames < kMostSamples ? info_.frames : -1;
    }

    // Whether libsndfile found the header's lengths at odds with the file's: it then reads what
    // the file holds.
    bool headerDisagrees() const;

  private:
    void close();

    ByteSource& bytes_;
    SNDFILE* handle_ = nullptr;
    SF_INFO info_{};
};
