#include "channel_reader.h"

#include <cmath>
#include <new>

#include "audio_failures.h"
#include "unit_samples.h"

namespace {
// Frames decoded per call of libsndfile: large enough that a call costs little per sample, small
// enough to stay in cache.
constexpr int64_t kChunkFrames = 4096;

// How the encodings are decoded: those that libsndfile reads as whole numbers, which it
// left-justifies when asked for integers (b-bit PCM v as v * 2^(16 - b) or v * 2^(32 - b), 8-bit
// unsigned offset first, A-law and mu-law as their 16-bit values), as 16-bit integers when they
// have at most 16 bits and else as 32-bit ones: the top byte of either is floor(v / 2^(b - 8))
// exactly, the value the rule gives v / 2^(b - 1) read as floating point. Every other encoding as
// floating point.
ChannelReader::Decoding decodingOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return ChannelReader::Decoding::kShorts;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return ChannelReader::Decoding::kInts;
        default:
            return ChannelReader::Decoding::kDoubles;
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

// Left-justified integers per unit of full scale, and the shift that leaves their top byte.
constexpr double kShortFullScale = 0x1p15;
constexpr int kShortTopByteShift = 8;
constexpr double kIntFullScale = 0x1p31;
constexpr int kIntTopByteShift = 24;
static_assert((-1 >> 1) == -1, "the top byte of a negative value is taken by arithmetic shift");

// The largest magnitude of values whose largest is `highest` and smallest `lowest`, taken over
// unsigned magnitudes, so that the most negative value has one.
template <typename Value>
uint32_t largestMagnitude(Value highest, Value lowest) {
    const auto above = static_cast<uint32_t>(highest > 0 ? highest : 0);
    const uint32_t below = 0u - static_cast<uint32_t>(lowest < 0 ? lowest : 0);
    return above > below ? above : below;
}

// The top bytes of `count` left-justified integers `stride` apart, into out[0 ... count - 1]; the
// largest magnitude among them. With kStride 1 the samples lie side by side, which the compiler
// takes several at a time; kStride 0 takes `stride`. The loop keeps the largest and smallest
// value, which take one signed instruction each where an unsigned magnitude takes several.
template <int64_t kStride, typename Value>
uint32_t topBytes(const Value* from, int64_t count, int64_t stride, int shift, int32_t* out) {
    Value highest = 0;
    Value lowest = 0;
    for (int64_t i = 0; i < count; ++i) {
        const Value v = from[i * (kStride > 0 ? kStride : stride)];
        highest = v > highest ? v : highest;
        lowest = v < lowest ? v : lowest;
        out[i] = static_cast<int32_t>(v) >> shift;
    }
    return largestMagnitude(highest, lowest);
}

// The top bytes of channel `channel` of `frames` frames of `channels` left-justified integers.
template <typename Value>
uint32_t channelTopBytes(const Value* values, int64_t frames, int32_t channels, int32_t channel,
                         int shift, int32_t* out) {
    return channels == 1 ? topBytes<1>(values, frames, 1, shift, out)
                         : topBytes<0>(values + channel, frames, channels, shift, out);
}

// The same for one channel of 32-bit integers, in place.
uint32_t topBytesInPlace(int32_t* values, int64_t count, int shift) {
    int32_t highest = 0;
    int32_t lowest = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t v = values[i];
        highest = v > highest ? v : highest;
        lowest = v < lowest ? v : lowest;
        values[i] = v >> shift;
    }
    return largestMagnitude(highest, lowest);
}
}  // namespace

ChannelReader::ChannelReader(SoundFile& file, int32_t channel, double divisor,
                             ReaderBuffers& buffers, std::atomic<int64_t>* decoded)
    : file_(file),
      channel_(channel - 1),
      channels_(file.info().channels),
      mean_(channel == kMeanOfChannels),
      divisor_(divisor),
      decoding_(divisor == 1.0 && !mean_ ? decodingOf(file.info().format) : Decoding::kDoubles),
      buffers_(buffers),
      decoded_(decoded) {}

void ChannelReader::convertDoubles(int32_t* out, int64_t frames) {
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

int64_t ChannelReader::decode(int32_t* out, int64_t count) {
    SNDFILE* handle = file_.handle();
    double peak = 0.0;
    sf_count_t frames = 0;
    switch (decoding_) {
        case Decoding::kShorts:
            frames = sf_readf_short(handle, buffers_.shorts.data(), count);
            if (frames > 0) {
                peak = channelTopBytes(buffers_.shorts.data(), frames, channels_, channel_,
                                       kShortTopByteShift, out) /
                       kShortFullScale;
            }
            break;
        case Decoding::kInts:
            if (channels_ == 1) {
                // One channel is decoded where it goes, and its top bytes taken there.
                frames = sf_readf_int(handle, out, count);
                if (frames > 0) {
                    peak = topBytesInPlace(out, frames, kIntTopByteShift) / kIntFullScale;
                }
                break;
            }
            frames = sf_readf_int(handle, buffers_.ints.data(), count);
            if (frames > 0) {
                peak = channelTopBytes(buffers_.ints.data(), frames, channels_, channel_,
                                       kIntTopByteShift, out) /
                       kIntFullScale;
            }
            break;
        case Decoding::kDoubles:
            frames = sf_readf_double(handle, buffers_.doubles.data(), count);
            if (frames > 0) {
                convertDoubles(out, frames);
            }
            break;
    }
    totals_.peak = peak > totals_.peak ? peak : totals_.peak;
    return frames > 0 ? frames : 0;
}

int64_t ChannelReader::read(int32_t* out, int64_t count) {
    const auto values = static_cast<std::size_t>(kChunkFrames * channels_);
    try {
        switch (decoding_) {
            case Decoding::kShorts:
                buffers_.shorts.resize(values);
                break;
            case Decoding::kInts:
                buffers_.ints.resize(values);
                break;
            case Decoding::kDoubles:
                buffers_.doubles.resize(values);
                break;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int64_t done = 0;
    while (done < count && !ended_) {
        const int64_t frames =
            decode(out + done, count - done < kChunkFrames ? count - done : kChunkFrames);
        if (frames == 0) {
            ended_ = true;
            break;
        }
        totals_.samples += frames;
        done += frames;
        if (decoded_ != nullptr) {
            decoded_->fetch_add(frames, std::memory_order_relaxed);
        }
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
    ChannelReader reader(file, request.channel, 1.0, buffers, request.decoded);
    if (!reader.skipRest()) {
        return failMemory(request.path, "decode", failure);
    }
    totals = reader.totals();
    if (totals.firstNan >= 0) {
        return failNan(request.path, totals.firstNan, failure);
    }
    return file.checkPass(request.path, totals.samples, failure);
}
