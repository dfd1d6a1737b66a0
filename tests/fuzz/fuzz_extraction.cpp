// Fuzzes the extraction with any rate and any samples. For a valid rate it checks what must hold
// whatever the samples: the frame count of the framing rule, finite values, a normalised energy
// between the silence floor and 1, and the same bits on every run, whether the samples are in one
// array or come from a source a stretch at a time; a bad rate must be refused without a block and
// without a sample being read.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mfcc39.h"

namespace {

// Rates on and around the boundaries of the valid range, and the ones users pass.
constexpr int32_t kNotableRates[] = {
    INT32_MIN, -10'000'000, -16'000, -1,     0,      1,      2,       50,         99,
    100,       101,         149,     150,    999,    1'000,  8'000,   11'025,     12'800,
    16'000,    22'050,      32'000,  44'100, 48'000, 96'000, 192'000, 10'000'001, INT32_MAX};
// The top rates, whose 200 000-sample frames cost a thousand times a speech frame: drawn rarely.
constexpr int32_t kTopRates[] = {5'000'000, 9'999'999, 10'000'000};

// Samples in one run at most, apart from the few frames a high rate needs: keeps runs fast.
constexpr int32_t kSampleBudget = 4'096;
// Frames beyond the first that an input may reach at the budget's edge.
constexpr int32_t kExtraShifts = 4;
// Most samples of a long input, which the extraction takes from a source in up to three stretches
// of about 64 K samples; and most frames of one, which keep the lowest rates fast.
constexpr int32_t kLongCount = 140'000;
constexpr int32_t kLongFrames = 2'048;
// Lowest normalised energy allowed: 1 - 0.1 x (50 dB in natural-log units) is about -0.1513.
constexpr float kEnergyLow = -0.152f;
constexpr float kEnergyHigh = 1.0f;

void require(bool condition, const char* what, int32_t rate, int32_t count) {
    if (!condition) {
        std::fprintf(stderr, "violated: %s (rate %d, count %d)\n", what, rate, count);
        std::abort();
    }
}

// The framing rule, worked out here apart from the library's own geometry.
struct Framing {
    int32_t window;
    int32_t shift;
};

bool validRate(int32_t rate) {
    return rate >= 100 && rate <= 10'000'000;
}

Framing framingOf(int32_t rate) {
    const int32_t period = 10'000'000 / rate;
    return Framing{200'000 / period, 100'000 / period};
}

int32_t expectedFrames(const Framing& f, int32_t count) {
    return count < f.window ? 0 : (count - f.window) / f.shift + 1;
}

// Rate draws out of 256: most are cheap, the costly top of the range is kept to about 1 in 100.
int32_t pickRate(FuzzedDataProvider& data) {
    const int draw = data.ConsumeIntegral<uint8_t>();
    if (draw < 32) {
        return data.PickValueInArray(kNotableRates);
    }
    if (draw < 64) {
        return data.ConsumeIntegral<int32_t>();
    }
    if (draw < 96) {
        return data.ConsumeIntegralInRange<int32_t>(-200, 200);
    }
    if (draw < 224) {
        return data.ConsumeIntegralInRange<int32_t>(kMinRate, 50'000);
    }
    if (draw < 250) {
        // Spread evenly over the decades from 100 Hz to 1 MHz.
        const double exponent = 2.0 + 4.0 * data.ConsumeProbability<double>();
        return static_cast<int32_t>(std::pow(10.0, exponent));
    }
    if (draw < 254) {
        return data.ConsumeIntegralInRange<int32_t>(kMaxRate - 1'000, kMaxRate + 1'000);
    }
    return data.ConsumeBool() ? data.PickValueInArray(kTopRates)
                              : data.ConsumeIntegralInRange<int32_t>(1'000'000, kMaxRate);
}

// A count on one of the framing's edges, anywhere up to the budget, or a long one.
int32_t pickCount(FuzzedDataProvider& data, const Framing& f) {
    const int32_t limit = std::max(kSampleBudget, f.window + kExtraShifts * f.shift);
    // Draws 0 ... 6 pick an edge or the budget; a long input costs more and is 1 draw in 32.
    const int draw = data.ConsumeIntegralInRange(0, 31);
    switch (draw <= 7 ? draw : draw % 7) {
        case 0:
            return 0;
        case 1:
            return data.ConsumeIntegralInRange<int32_t>(INT32_MIN, -1);
        case 2:
            return f.window - 1;
        case 3:
            return f.window;
        case 4:
            return f.window + data.ConsumeIntegralInRange(1, 3) * f.shift;
        case 5:
            return f.window + data.ConsumeIntegralInRange(0, 3) * f.shift +
                   data.ConsumeIntegralInRange(0, f.shift - 1);
        case 6:
            return data.ConsumeIntegralInRange<int32_t>(0, limit);
        default:
            return data.ConsumeIntegralInRange<int32_t>(
                f.window,
                std::max(f.window, std::min(kLongCount, f.window + kLongFrames * f.shift)));
    }
}

// Fills `count` samples from the rest of the input, repeated as often as needed.
std::vector<int32_t> pickSamples(FuzzedDataProvider& data, int32_t count) {
    const int width = data.ConsumeIntegralInRange(0, 3);
    const std::vector<uint8_t> bytes = data.ConsumeRemainingBytes<uint8_t>();
    std::vector<int32_t> samples(static_cast<std::size_t>(count));
    if (bytes.empty()) {
        return samples;
    }
    // Widths: whole 32-bit words, 16-bit words, single signed bytes, and bytes times 256 (which
    // all convert to silence).
    const std::size_t step = width == 0 ? 4 : width == 1 ? 2 : 1;
    const std::size_t pattern = std::max<std::size_t>(1, bytes.size() / step);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t at = (i % pattern) * step;
        uint32_t word = 0;
        for (std::size_t b = 0; b < step && at + b < bytes.size(); ++b) {
            word |= static_cast<uint32_t>(bytes[at + b]) << (8 * b);
        }
        int32_t value = 0;
        if (width == 0) {
            std::memcpy(&value, &word, sizeof value);
        } else if (width == 1) {
            value = static_cast<int16_t>(word);
        } else if (width == 2) {
            value = static_cast<int8_t>(word);
        } else {
            value = static_cast<int32_t>(word) * 256;
        }
        samples[i] = value;
    }
    return samples;
}

void checkBadRate(int32_t rate, int32_t count) {
    // A null array with any count: a read would fault.
    FeatureMatrix block(new float[1]);
    require(computeFeatures(nullptr, count, rate, block) == kFeaturesBadRate, "bad rate refused",
            rate, count);
    require(block == nullptr, "no block for a bad rate", rate, count);
    require(featureFrameCount(count, rate) == kFeaturesBadRate, "bad rate counted", rate, count);
    require(computeFeaturesInto(nullptr, count, rate, nullptr) == kFeaturesBadRate,
            "bad rate refused into a block", rate, count);
}

// A source over the samples that checks how the extraction asks for them, and gives up on the
// stretch the input chose.
struct Source {
    const std::vector<int32_t>* samples;
    int32_t rate;
    int32_t count;
    int32_t window;
    int32_t needed;    // samples up to the end of the last frame
    int32_t giveUpAt;  // index of the stretch to refuse; -1: none
    int32_t stretches = 0;
    int32_t lastFirst = -1;
    int32_t lastEnd = 0;
};

bool supply(void* context, int32_t first, int32_t length, int32_t* out) {
    Source& s = *static_cast<Source*>(context);
    require(length >= 1 && first >= 0 && first <= s.needed - length,
            "stretches lie within the frames", s.rate, s.count);
    require(first > s.lastFirst, "stretches in increasing order", s.rate, s.count);
    require(s.lastFirst < 0 || (first <= s.lastEnd && s.lastEnd - first < s.window),
            "consecutive stretches overlap by less than a window", s.rate, s.count);
    s.lastFirst = first;
    s.lastEnd = first + length;
    if (s.stretches++ == s.giveUpAt) {
        return false;
    }
    std::memcpy(out, s.samples->data() + first, static_cast<std::size_t>(length) * sizeof(int32_t));
    return true;
}

void checkValidRate(int32_t rate, int32_t count, int32_t giveUpAt,
                    const std::vector<int32_t>& samples) {
    const Framing framing = framingOf(rate);
    const int32_t frames = expectedFrames(framing, count);
    // Nothing is read when there is no frame, so a non-positive count goes with a null array.
    const int32_t* data = count > 0 ? samples.data() : nullptr;
    require(featureFrameCount(count, rate) == frames, "frame count", rate, count);

    FeatureMatrix first;
    require(computeFeatures(data, count, rate, first) == frames, "frames returned", rate, count);
    require((first == nullptr) == (frames == 0), "block exactly when frames exist", rate, count);
    Source source{&samples,
                  rate,
                  count,
                  framing.window,
                  frames == 0 ? 0 : (frames - 1) * framing.shift + framing.window,
                  giveUpAt};
    if (frames == 0) {
        require(computeFeaturesFromSource(supply, &source, count, rate, nullptr) == 0,
                "no frame from a source", rate, count);
        require(source.stretches == 0, "no stretch asked for without a frame", rate, count);
        return;
    }
    const std::size_t values = static_cast<std::size_t>(frames) * kFeaturesPerFrame;
    for (std::size_t i = 0; i < values; ++i) {
        require(std::isfinite(first[i]), "finite value", rate, count);
    }
    for (int32_t t = 0; t < frames; ++t) {
        const float energy = first[static_cast<std::size_t>(t) * kFeaturesPerFrame + kEnergyOffset];
        require(energy >= kEnergyLow && energy <= kEnergyHigh, "energy range", rate, count);
    }

    // The same input again, from a source a stretch at a time: the same bits, unless the source
    // gave up. (computeFeatures fills its block through computeFeaturesInto.)
    std::vector<float> streamed(values);
    const int32_t status = computeFeaturesFromSource(supply, &source, count, rate, streamed.data());
    if (giveUpAt >= 0 && source.stretches > giveUpAt) {
        require(status == kFeaturesSourceFailed, "a source that gives up fails the call", rate,
                count);
        return;
    }
    require(status == frames, "frames from a source", rate, count);
    require(std::memcmp(first.get(), streamed.data(), values * sizeof(float)) == 0,
            "same bits from a source", rate, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    FuzzedDataProvider data(input, size);
    const int32_t rate = pickRate(data);
    if (!validRate(rate)) {
        checkBadRate(rate, data.ConsumeIntegral<int32_t>());
        return 0;
    }
    const int32_t count = pickCount(data, framingOf(rate));
    // Mostly a source that never gives up; else one that refuses one of the first stretches.
    const int32_t giveUp = data.ConsumeIntegralInRange(0, 15);
    const int32_t giveUpAt = giveUp < 12 ? -1 : giveUp - 12;
    checkValidRate(rate, count, giveUpAt, pickSamples(data, std::max(count, 0)));
    return 0;
}
