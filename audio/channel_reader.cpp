#include "channel_reader.h"

#include <cmath>
#include <new>

#include "audio_failures.h"
#include "unit_samples.h"

namespace {
// Frames decoded per call of libsndfile: large enough that a call costs little per sample, small
// enough to stay in cache.
constexpr int64_t kChunkFrames = 4096;

// The encodings that libsndfile reads as whole numbers of at most 32 bits, which it left-justifies
// when asked for ints (b-bit PCM v as v * 2^(32 - b), 8-bit unsigned offset first, A-law and
// mu-law as their 16-bit values): the top byte of such an int is floor(v / 2^(b - 8)) exactly, the
// value the rule gives v / 2^(b - 1) read as floating point.
bool readsAsIntegers(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

// The mean of a frame's channels: their sum in their order, in double, divided by their count.
double meanOf(const double* frame, int32_t channels) {
    double sum = frame[0];
    for (int32_t c = 1; c < channels; ++c) {
        sum += frame[c];
    }
    return sum / channels;
}

constexpr int kTopByteShift = 24;             // a left-justified int's top byte
constexpr double kIntegerFullScale = 0x1p31;  // a left-justified int per unit of full scale
static_assert((-1 >> 1) == -1, "the top byte of a negative int is taken by arithmetic shift");
}  // namespace

ChannelReader::ChannelReader(SoundFile& file, int32_t channel, double divisor,
                             ReaderBuffers& buffers)
    : file_(file),
      channel_(channel - 1),
      channels_(file.info().channels),
      mean_(channel == kMeanOfChannels),
      divisor_(divisor),
      integers_(divisor == 1.0 && !mean_ && readsAsIntegers(file.info().format)),
      buffers_(buffers) {}

void ChannelReader::convert(int32_t* out, int64_t frames) {
    if (integers_) {
        int64_t largest = 0;
        const int32_t* ints = buffers_.ints.data();
        for (int64_t f = 0; f < frames; ++f) {
            const int32_t v = ints[f * channels_ + channel_];
            const int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : v;
            largest = magnitude > largest ? magnitude : largest;
            out[f] = v >> kTopByteShift;
        }
        const double peak = static_cast<double>(largest) / kIntegerFullScale;
        totals_.peak = peak > totals_.peak ? peak : totals_.peak;
        return;
    }
    const double* doubles = buffers_.doubles.data();
    for (int64_t f = 0; f < frames; ++f) {
        const double* frame = doubles + f * channels_;
        const double x = mean_ ? meanOf(frame, channels_) : frame[channel_];
        const double magnitude = std::fabs(x);
        if (std::isnan(magnitude)) {
            if (totals_.firstNan < 0) {
                totals_.firstNan = totals_.samples + f;
            }
            out[f] = 0;
            continue;
        }
        totals_.peak = magnitude > totals_.peak ? magnitude : totals_.peak;
        out[f] = unitSample(divisor_ == 1.0 ? x : x / divisor_);
    }
}

int64_t ChannelReader::read(int32_t* out, int64_t count) {
    const auto values = static_cast<std::size_t>(kChunkFrames * channels_);
    try {
        if (integers_) {
            buffers_.ints.resize(values);
        } else {
            buffers_.doubles.resize(values);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int64_t done = 0;
    while (done < count && !ended_) {
        const sf_count_t asked = count - done < kChunkFrames ? count - done : kChunkFrames;
        const sf_count_t frames =
            integers_ ? sf_readf_int(file_.handle(), buffers_.ints.data(), asked)
                      : sf_readf_double(file_.handle(), buffers_.doubles.data(), asked);
        if (frames <= 0) {
            ended_ = true;
            break;
        }
        convert(out + done, frames);
        totals_.samples += frames;
        done += frames;
    }
    return done;
}

bool ChannelReader::skipRest() {
    try {
        buffers_.converted.resize(static_cast<std::size_t>(kChunkFrames));
    } catch (const std::bad_alloc&) {
        return false;
    }
    while (!ended_) {
        if (read(buffers_.converted.data(), kChunkFrames) < 0) {
            return false;
        }
    }
    return true;
}

bool openChannel(SoundFile& file, const AudioRequest& request, AudioFacts& facts,
                 AudioFailure& failure) {
    if (!file.open(request.path, failure)) {
        return false;
    }
    facts.rate = file.info().samplerate;
    facts.channels = file.info().channels;
    if (request.channel != kMeanOfChannels &&
        (request.channel < 1 || request.channel > facts.channels)) {
        return failNoChannel(request.path, facts.channels, request.channel, failure);
    }
    return true;
}

bool measureChannel(SoundFile& file, const AudioRequest& request, ReaderBuffers& buffers,
                    PassTotals& totals, AudioFacts& facts, AudioFailure& failure) {
    if (!openChannel(file, request, facts, failure)) {
        return false;
    }
    ChannelReader reader(file, request.channel, 1.0, buffers);
    if (!reader.skipRest()) {
        return failMemory(request.path, "decode", failure);
    }
    totals = reader.totals();
    if (totals.firstNan >= 0) {
        return failNan(request.path, totals.firstNan, failure);
    }
    return file.checkPass(request.path, totals.samples, failure);
}
