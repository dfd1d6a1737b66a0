// One channel of an open sound file, or the mean of its channels, decoded as it is asked for and
// converted by the rule of samples/unit_samples.h into the extraction's samples: integer encodings
// as left-justified integers (16 bits for those of up to 16, else 32), whose top byte is their
// value; every other one, any sample divided by a peak, and the mean, as floating point.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mfcc39_audio.h"
#include "sound_file.h"

// What a pass over a channel found.
struct PassTotals {
    int64_t samples = 0;    // decoded so far
    double peak = 0.0;      // the largest magnitude so far, full scale 1, before any division
    int64_t firstNan = -1;  // the first NaN sample, or -1
};

// The memory a reader decodes through, which a caller may keep from one reader to the next.
struct ReaderBuffers {
    std::vector<int16_t> shorts;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<int32_t> converted;  // what a reader skips through
};

class ChannelReader {
  public:
    // Reads channel `channel` of `file` (1 for the first, or kMeanOfChannels), dividing each
    // sample by `divisor`; adds the samples it decodes to `decoded` when that is not null.
    ChannelReader(SoundFile& file, int32_t channel, double divisor, ReaderBuffers& buffers,
                  std::atomic<int64_t>* decoded);

    // Converts the next samples, at most `count`, into out[0 ...]; returns how many, fewer only at
    // the end of the channel, or -1 when the memory could not be had. A NaN is converted as 0 and
    // noted in the totals.
    int64_t read(int32_t* out, int64_t count);

    // Decodes the rest of the channel for its totals alone; false when the memory could not be
    // had.
    bool skipRest();

    const PassTotals& totals() const { return totals_; }

    // How the samples are decoded: as left-justified 16-bit or 32-bit integers, or as floating
    // point.
    enum class Decoding { kShorts, kInts, kDoubles };

  private:
    // Decodes at most `count` frames into out[0 ...], through the buffers unless one channel of
    // 32-bit integers goes straight there; how many, 0 at the end.
    int64_t decode(int32_t* out, int64_t count);
    // Converts `frames` frames decoded as floating point into out.
    void convertDoubles(int32_t* out, int64_t frames);

    SoundFile& file_;
    int32_t channel_;  // from 0
    int32_t channels_;
    bool mean_;
    double divisor_;
    Decoding decoding_;
    bool ended_ = false;
    ReaderBuffers& buffers_;
    std::atomic<int64_t>* decoded_;
    PassTotals totals_;
};

// Opens `file` (again, from its first byte) for the channel of `request`, and fills the rate and
// the channels of `facts`; false with `failure` set.
bool openChannel(SoundFile& file, const AudioRequest& request, AudioFacts& facts,
                 AudioFailure& failure);

// A pass over the whole channel of `request`, from an opening of its own: its length, its peak
// and any NaN (a failure), and the pass's verdict (SoundFile::checkPass).
bool measureChannel(SoundFile& file, const AudioRequest& request, ReaderBuffers& buffers,
                    PassTotals& totals, AudioFacts& facts, AudioFailure& failure);
