// The features of a file's channel: the extraction asks for the samples a stretch at a time, and
// a reader decodes each stretch into the extraction's own buffer.
#include <cstring>
#include <new>
#include <vector>

#include "audio_failures.h"
#include "byte_source.h"
#include "channel_reader.h"
#include "decoder_state.h"
#include "mfcc39_audio.h"
#include "sound_file.h"

namespace {
// The extraction's sample source over a channel reader. Consecutive stretches overlap by less
// than one window, so the last window of each is kept for the next; the rest of a stretch is
// decoded straight into the extraction's buffer.
class StretchSource {
  public:
    // Keeps its samples in `tail`.
    StretchSource(ChannelReader& reader, const std::atomic<bool>* stop, int32_t window,
                  std::vector<int32_t>& tail)
        : reader_(reader), stop_(stop), window_(window), tail_(tail) {}

    // Reserves the kept samples; false when the memory could not be had.
    bool prepare() {
        try {
            tail_.resize(static_cast<std::size_t>(window_));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    static bool supply(void* context, int32_t first, int32_t length, int32_t* samples) {
        return static_cast<StretchSource*>(context)->fill(first, length, samples);
    }

    bool stopped() const { return stopped_; }
    bool outOfMemory() const { return outOfMemory_; }

  private:
    bool fill(int32_t first, int32_t length, int32_t* samples) {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            stopped_ = true;
            return false;
        }
        // Samples first ... decoded_ - 1 were decoded for the stretch before, and kept.
        const int64_t held = decoded_ - first;
        std::memcpy(samples, tail_.data() + (first - tailStart_),
                    static_cast<std::size_t>(held) * sizeof(int32_t));
        const int64_t got = reader_.read(samples + held, length - held);
        if (got < 0) {
            outOfMemory_ = true;
            return false;
        }
        decoded_ += got;
        if (held + got < length || reader_.totals().firstNan >= 0) {
            return false;
        }
        const int32_t kept = length < window_ ? length : window_;
        std::memcpy(tail_.data(), samples + (length - kept),
                    static_cast<std::size_t>(kept) * sizeof(int32_t));
        tailStart_ = first + length - kept;
        return true;
    }

    ChannelReader& reader_;
    const std::atomic<bool>* stop_;
    int32_t window_;
    std::vector<int32_t>& tail_;  // samples tailStart_ ... decoded_ - 1
    int64_t tailStart_ = 0;
    int64_t decoded_ = 0;
    bool stopped_ = false;
    bool outOfMemory_ = false;
};

// The extraction over one opening of the file, for a channel of `count` samples (as declared or
// as measured). Returns T, or -1: with `failure` set, or with `actual` set to the file's real
// length when it ended before the samples of the last frame (else -1). `totals` holds what the
// pass read, to the file's end.
int32_t extractOnce(SoundFile& file, const AudioRequest& request, double divisor, int32_t count,
                    AudioFeatures& result, DecoderBuffers& buffers, PassTotals& totals,
                    int64_t& actual) {
    actual = -1;
    AudioFacts& facts = result.facts;
    AudioFailure& failure = result.failure;
    if (!openChannel(file, request, facts, failure)) {
        return -1;
    }
    int32_t window = 0;
    int32_t shift = 0;
    if (!featureFrameGeometry(facts.rate, window, shift)) {
        failRate(request.path, facts.rate, failure);
        return -1;
    }
    const int32_t frames = featureFrameCount(count, facts.rate);
    if (frames > 0) {
        result.block.reset(
            new (std::nothrow) float[static_cast<std::size_t>(frames) * kFeaturesPerFrame]);
        if (!result.block) {
            failBlockMemory(request.path, frames, failure);
            return -1;
        }
    }
    ChannelReader reader(file, request.channel, divisor, buffers.reader, request.decoded);
    StretchSource source(reader, request.stop, window, buffers.tail);
    if (!source.prepare()) {
        failMemory(request.path, "decode", failure);
        return -1;
    }
    int32_t status = 0;
    if (frames > 0) {
        status = request.context != nullptr
                     ? computeFeaturesFromSource(*request.context, StretchSource::supply, &source,
                                                 count, facts.rate, result.block.get())
                     : computeFeaturesFromSource(StretchSource::supply, &source, count, facts.rate,
                                                 result.block.get());
    }
    // The samples past the last frame still count: the length, the peak, a NaN.
    const bool skipped = status < 0 || reader.skipRest();
    totals = reader.totals();
    if (source.stopped()) {
        failStopped(request.path, failure);
        return -1;
    }
    if (status == kFeaturesPathUnavailable) {
        failPath(request.path, failure);
        return -1;
    }
    if (source.outOfMemory() || !skipped || status == kFeaturesOutOfMemory) {
        failMemory(request.path, "decode", failure);
        return -1;
    }
    if (totals.firstNan >= 0) {
        failNan(request.path, totals.firstNan, failure);
        return -1;
    }
    if (!file.checkPass(request.path, totals.samples, failure)) {
        return -1;
    }
    if (status == kFeaturesSourceFailed) {
        actual = totals.samples;  // the source failed for no other reason: the file ended
        return -1;
    }
    // Ending past the last frame but before `count` leaves every frame as it is.
    return status;
}
}  // namespace

int32_t decodingPasses(int64_t declared, Normalise normalise) noexcept {
    return declared < 0 || normalise == Normalise::kPeak ? 2 : 1;
}

DeclaredLength declaredLength(const AudioRequest& request) {
    DecoderBuffers own;
    const OpenBytes bytes(buffersFor(request, own).bytes);
    AudioFailure failure;
    if (!bytes.source.open(request, failure)) {
        return {};
    }
    SoundFile file(bytes.source);
    if (!file.open(request.path, failure)) {
        return {};
    }
    return {file.info().samplerate, file.declaredSamples()};
}

AudioFeatures fileFeatures(const AudioRequest& request) {
    AudioFeatures result;
    DecoderBuffers own;
    DecoderBuffers& buffers = buffersFor(request, own);
    const OpenBytes bytes(buffers.bytes);
    if (!bytes.source.open(request, result.failure)) {
        return result;
    }
    SoundFile file(bytes.source);
    if (!openChannel(file, request, result.facts, result.failure)) {
        return result;
    }
    const int64_t declared = file.declaredSamples();
    // Without a plausible length, and to find the peak to divide by, a first pass measures the
    // channel; the extraction then knows the length it will meet.
    int64_t count = declared;
    double divisor = 1.0;
    if (decodingPasses(declared, request.normalise) > 1) {
        PassTotals measured;
        if (!measureChannel(file, request, buffers.reader, measured, result.facts,
                            result.failure)) {
            return result;
        }
        count = measured.samples;
        if (request.normalise == Normalise::kPeak && measured.peak > 0.0) {
            divisor = measured.peak;
        }
    }
    if (count > kMostSamples) {
        failTooLong(request.path, count, result.failure);
        return result;
    }
    for (;;) {
        PassTotals totals;
        int64_t actual = -1;
        result.frames = extractOnce(file, request, divisor, static_cast<int32_t>(count), result,
                                    buffers, totals, actual);
        if (result.frames >= 0) {
            AudioFacts& facts = result.facts;
            facts.samples = totals.samples;
            facts.peak = totals.peak;
            facts.note = lengthNote(totals.samples, declared, file.endsEarly());
            return result;
        }
        result.block.reset();
        if (actual < 0) {
            return result;
        }
        // The file ended before its header said: again, to its real end.
        count = actual;
    }
}
