/*
 * Turns integer samples into 39 single-precision values a frame. makeFloatFloor works out the
 * framing for one rate and builds the FFTW plan and the window, mel and DCT tables;
 * floatFloorFeatures then takes each frame through the buffers held in the FloatFloor and into a
 * row of the block. Deltas come last, over the finished rows, because they look at later frames.
 * The buffers are shared scratch, so one FloatFloor serves one call at a time.
 */
#include "float_floor.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {
constexpr int32_t kChannels = 26;
constexpr int32_t kCepstra = 12;
constexpr int32_t kStatics = 13;  // the cepstra and the log energy
// Three runs of kStatics: 0 ... 12 the statics, 13 ... 25 their deltas, 26 ... 38 the
// accelerations. A change to kStatics has to be matched here.
constexpr int32_t kValues = 39;
constexpr float kPreEmphasis = 0.97f;
constexpr float kMelScale = 1127.0f;
constexpr float kMelBreak = 700.0f;
constexpr float kPi = 3.14159265f;
constexpr float kEnergyFloor = 1e-10f;  // keeps the logs of silent frames finite
constexpr int32_t kDeltaReach = 2;      // frames on each side of a regression
constexpr int32_t kPartialSums = 16;    // independent sums of the energy, for the vector lanes
constexpr float kDeltaNorm = 10.0f;     // 2 (1^2 + 2^2)

struct FftwFree {
    void operator()(float* p) const { fftwf_free(p); }
    void operator()(fftwf_complex* p) const { fftwf_free(p); }
};
}  // namespace

struct FloatFloor {
    int32_t window = 0, shift = 0, fftSize = 0;
    std::unique_ptr<float, FftwFree> frame;
    std::unique_ptr<fftwf_complex, FftwFree> spectrum;
    fftwf_plan plan = nullptr;
    std::vector<float> hamming;
    std::vector<float> power;          // per bin, of the frame at hand
    std::vector<int32_t> firstBin;     // [c]: the first bin of channel c, c = 0 ... 26
    std::vector<float> weights;        // channel c's weights from firstBin[c] to firstBin[c + 2]
    std::vector<int32_t> firstWeight;  // [c]: where channel c's weights start
    std::vector<float> dct;            // [c][j]

    // The body runs before the members are destroyed, so the plan goes while the buffers it points
    // at still exist. It is null when planning failed.
    ~FloatFloor() {
        if (plan != nullptr) {
            fftwf_destroy_plan(plan);
        }
    }
};

namespace {
float melOf(float hertz) {
    return kMelScale * std::log1p(hertz / kMelBreak);
}

// The header leaves FloatFloor incomplete, so callers cannot delete it themselves; the pointer
// carries this function instead.
void destroy(FloatFloor* floor) {
    delete floor;
}

// Regression over kDeltaReach frames on each side, clamped at the ends, of values from..from +
// 12 into to..to + 12.
void regress(std::vector<float>& block, int32_t frames, int32_t from, int32_t to) {
    for (int32_t t = 0; t < frames; ++t) {
        float* row = block.data() + static_cast<std::ptrdiff_t>(t) * kValues;
        for (int32_t v = 0; v < kStatics; ++v) {
            float sum = 0.0f;
            for (int32_t d = 1; d <= kDeltaReach; ++d) {
                // With values 0, 1, 2, 3, 4, frame 2 gets (1 (3 - 1) + 2 (4 - 0)) / 10 = 1, while
                // frame 0, clamped on its earlier side, gets (1 + 4) / 10 = 0.5. A lone frame gets
                // 0.
                const int32_t later = std::min(t + d, frames - 1);
                const int32_t earlier = std::max(t - d, 0);
                sum += static_cast<float>(d) *
                       (block[static_cast<std::size_t>(later * kValues + from + v)] -
                        block[static_cast<std::size_t>(earlier * kValues + from + v)]);
            }
            row[to + v] = sum / kDeltaNorm;
        }
    }
}
}  // namespace

std::unique_ptr<FloatFloor, void (*)(FloatFloor*)> makeFloatFloor(int32_t rate) {
    std::unique_ptr<FloatFloor, void (*)(FloatFloor*)> floor(new FloatFloor, destroy);
    FloatFloor& f = *floor;
    // The period is in units of 100 ns and each division truncates: 16000 Hz gives 625, a window
    // of 320 and a shift of 160; 44100 Hz gives 226, 884 and 442, not the 882 and 441 of exact
    // arithmetic.
    const int32_t period = 10'000'000 / rate;
    f.window = 200'000 / period;
    f.shift = 100'000 / period;
    f.fftSize = 2;
    while (f.fftSize < f.window) {
        f.fftSize *= 2;
    }
    const int32_t bins = f.fftSize / 2 + 1;
    f.frame.reset(fftwf_alloc_real(static_cast<std::size_t>(f.fftSize)));
    f.spectrum.reset(fftwf_alloc_complex(static_cast<std::size_t>(bins)));
    // FFTW_MEASURE overwrites both buffers while it times candidates, so plan before filling them.
    // The plan keeps their addresses: they must not be reallocated afterwards.
    f.plan = fftwf_plan_dft_r2c_1d(f.fftSize, f.frame.get(), f.spectrum.get(), FFTW_MEASURE);
    if (f.plan == nullptr) {
        return {nullptr, destroy};
    }
    f.hamming.resize(static_cast<std::size_t>(f.window));
    for (int32_t i = 0; i < f.window; ++i) {
        f.hamming[static_cast<std::size_t>(i)] =
            0.54f -
            0.46f * std::cos(2.0f * kPi * static_cast<float>(i) / static_cast<float>(f.window - 1));
    }
    // Channel peaks evenly spaced in mel from 0 to half the rate: channel c (0 ... 25) rises
    // from peak c to peak c + 1 and falls to peak c + 2 (peak 0 at 0 Hz, peak 27 at half the
    // rate); bin k lies between peaks floor(mel / step) and the next.
    const float top = melOf(static_cast<float>(rate) / 2.0f);
    const float step = top / static_cast<float>(kChannels + 1);
    std::vector<float> position(static_cast<std::size_t>(bins));  // in peak units
    for (int32_t k = 0; k < bins; ++k) {
        position[static_cast<std::size_t>(k)] =
            melOf(static_cast<float>(k) * static_cast<float>(rate) /
                  static_cast<float>(f.fftSize)) /
            step;
    }
    // firstBin[c] becomes the lowest bin at or above peak c. Entries that no bin reaches stay at
    // `bins`, so a range never runs past the spectrum.
    f.firstBin.assign(kChannels + 3, bins);
    for (int32_t k = bins - 1; k >= 0; --k) {
        const auto peak =
            std::min(static_cast<int32_t>(position[static_cast<std::size_t>(k)]), kChannels + 1);
        for (int32_t c = 0; c <= peak; ++c) {
            f.firstBin[static_cast<std::size_t>(c)] =
                std::min(f.firstBin[static_cast<std::size_t>(c)], k);
        }
    }
    for (int32_t c = 0; c < kChannels; ++c) {
        f.firstWeight.push_back(static_cast<int32_t>(f.weights.size()));
        const auto peak = static_cast<float>(c + 1);
        for (int32_t k = f.firstBin[static_cast<std::size_t>(c)];
             k < f.firstBin[static_cast<std::size_t>(c + 2)]; ++k) {
            const float x = position[static_cast<std::size_t>(k)];
            // For channel 3, whose peak is 4, a bin at 3.25 weighs 0.25 and one at 4.25 weighs 5 -
            // 4.25 = 0.75; channel 4 takes the other 0.25 of the latter.
            f.weights.push_back(x < peak ? x - (peak - 1.0f) : (peak + 1.0f) - x);
        }
    }
    f.power.resize(static_cast<std::size_t>(bins));
    f.dct.resize(static_cast<std::size_t>(kCepstra * kChannels));
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t j = 0; j < kCepstra; ++j) {
            f.dct[static_cast<std::size_t>(c * kCepstra + j)] =
                std::sqrt(2.0f / kChannels) * std::cos(kPi * static_cast<float>(j + 1) *
                                                       (static_cast<float>(c) + 0.5f) / kChannels);
        }
    }
    return floor;
}

int32_t floatFloorFeatures(FloatFloor& f, const std::vector<int32_t>& samples,
                           std::vector<float>& block) {
    const auto count = static_cast<int32_t>(samples.size());
    // Only whole windows count: 16000 samples at 16000 Hz give (16000 - 320) / 160 + 1 = 99
    // frames, and fewer than 320 give none.
    const int32_t frames = count < f.window ? 0 : (count - f.window) / f.shift + 1;
    block.resize(static_cast<std::size_t>(frames) * kValues);
    float* frame = f.frame.get();
    const fftwf_complex* spectrum = f.spectrum.get();
    const int32_t bins = f.fftSize / 2 + 1;
    // Every loop is written to run in vector lanes without reassociating a sum: the energy in
    // kPartialSums sums, the cepstra twelve at a time.
    for (int32_t t = 0; t < frames; ++t) {
        const int32_t* x = samples.data() + static_cast<std::ptrdiff_t>(t) * f.shift;
        float partial[kPartialSums] = {};
        int32_t i = 0;
        // The energy is that of the raw samples, before pre-emphasis and window. A window of 884
        // fills 55 rounds of 16; `i` carries on into the loop below for the last 4.
        for (; i + kPartialSums <= f.window; i += kPartialSums) {
            for (int32_t l = 0; l < kPartialSums; ++l) {
                const auto value = static_cast<float>(x[i + l]);
                partial[l] += value * value;
            }
        }
        float energy = 0.0f;
        for (; i < f.window; ++i) {
            energy += static_cast<float>(x[i]) * static_cast<float>(x[i]);
        }
        for (float sum : partial) {
            energy += sum;
        }
        // The first sample stands in for its own predecessor, so a frame does not depend on the
        // sample before it.
        frame[0] = f.hamming[0] * (1.0f - kPreEmphasis) * static_cast<float>(x[0]);
        for (i = 1; i < f.window; ++i) {
            frame[i] = f.hamming[static_cast<std::size_t>(i)] *
                       (static_cast<float>(x[i]) - kPreEmphasis * static_cast<float>(x[i - 1]));
        }
        std::fill(frame + f.window, frame + f.fftSize, 0.0f);
        fftwf_execute(f.plan);
        float* power = f.power.data();
        for (int32_t k = 0; k < bins; ++k) {
            power[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        }
        float* row = block.data() + static_cast<std::ptrdiff_t>(t) * kValues;
        float cepstra[kCepstra] = {};
        for (int32_t c = 0; c < kChannels; ++c) {
            // The weights were appended in this same order of channels and bins, so the pointer
            // just advances; both loops must keep the same bounds.
            const float* weight = f.weights.data() + f.firstWeight[static_cast<std::size_t>(c)];
            float sum = 0.0f;
            for (int32_t k = f.firstBin[static_cast<std::size_t>(c)];
                 k < f.firstBin[static_cast<std::size_t>(c + 2)]; ++k) {
                sum += *weight++ * power[k];
            }
            // A silent frame or a channel without bins gives a sum of 0 and so log(1e-10), about
            // -23.03, instead of minus infinity.
            const float logged = std::log(std::max(sum, kEnergyFloor));
            for (int32_t j = 0; j < kCepstra; ++j) {
                cepstra[j] += f.dct[static_cast<std::size_t>(c * kCepstra + j)] * logged;
            }
        }
        std::copy(cepstra, cepstra + kCepstra, row);
        row[kCepstra] = std::log(std::max(energy, kEnergyFloor));
    }
    regress(block, frames, 0, kStatics);
    // Reads the deltas that the call before wrote, so the order matters.
    regress(block, frames, kStatics, 2 * kStatics);
    return frames;
}
