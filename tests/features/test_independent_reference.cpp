// Holds the single-precision extraction against the same features computed here in plain double
// precision: exact constants, a direct DFT and direct sums, no recurrence and no rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mfcc39.h"

namespace {

const double kPi = std::acos(-1.0);

// The wave must hold at least one window of n samples. A row holds 12 cepstra, the normalised log
// energy, then 13 first and 13 second differences. At 16000 Hz the period is 625 units of 100 ns,
// so n = 320, shift = 160 and fftSize = 512; 0.4 s gives (6400 - 320) / 160 + 1 = 39 frames.
std::vector<double> doubleFeatures(const std::vector<int32_t>& wave, int32_t rate) {
    // Integer division truncates: 44100 Hz gives 226, not 226.76, and binHz follows the truncated
    // value, so the bins lie about 43.2 Hz apart there.
    const int32_t period = 10000000 / rate;
    const int n = 200000 / period;
    const int shift = 100000 / period;
    int fftSize = 2;
    while (fftSize < n) {
        fftSize *= 2;
    }
    const int frames = (static_cast<int>(wave.size()) - n) / shift + 1;
    const double binHz = 1e7 / (static_cast<double>(fftSize) * period);
    auto mel = [](double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); };
    const double width = mel(binHz * fftSize / 2);
    std::vector<double> out(static_cast<std::size_t>(frames) * 39);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int t = 0; t < frames; ++t) {
        double energy = 0.0;
        for (int i = 0; i < n; ++i) {
            // Reads the low byte as a signed 8-bit sample: 200 becomes -56 and then -14336. The
            // energy is summed in this loop, before pre-emphasis and window change x.
            int32_t low = wave[static_cast<std::size_t>(t * shift + i)] & 0xFF;
            x[static_cast<std::size_t>(i)] = 256.0 * (low > 127 ? low - 256 : low);
            energy += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
        }
        // Runs downwards so that x[i - 1] is still the unfiltered sample. x[0] has no predecessor
        // and is scaled last, because x[1] needs its original value.
        for (int i = n - 1; i >= 1; --i) {
            x[static_cast<std::size_t>(i)] -= 0.975 * x[static_cast<std::size_t>(i - 1)];
        }
        x[0] *= 1.0 - 0.975;
        for (int i = 0; i < n; ++i) {
            x[static_cast<std::size_t>(i)] *= 0.54 - 0.46 * std::cos(2.0 * kPi * i / (n - 1));
        }
        std::vector<double> channel(27, 0.0);
        // Bins 0 and fftSize / 2 are left out. Summing over n samples equals padding the frame
        // with zeros up to fftSize.
        for (int k = 1; k < fftSize / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i) {
                const double angle = 2.0 * kPi *
                                     static_cast<double>((static_cast<int64_t>(i) * k) % fftSize) /
                                     fftSize;
                re += x[static_cast<std::size_t>(i)] * std::cos(angle);
                im += x[static_cast<std::size_t>(i)] * std::sin(angle);
            }
            const double magnitude = std::hypot(re, im);
            const double position = mel(binHz * k) / (width / 27.0);  // in channel widths
            // A bin at position 3.25 gives below = 3 and lowerShare = 0.75: channel 3 takes three
            // quarters, channel 4 the rest. A bin exactly on 3 gives below = 2 and share 0, so
            // channel 3 takes it whole. Shares meant for channels 0 and 27 are dropped.
            const int below = static_cast<int>(std::ceil(position)) - 1;
            const double lowerShare = std::min(1.0, static_cast<double>(below + 1) - position);
            if (below >= 1 && below <= 26) {
                channel[static_cast<std::size_t>(below)] += lowerShare * magnitude;
            }
            if (below + 1 <= 26) {
                channel[static_cast<std::size_t>(below + 1)] += (1.0 - lowerShare) * magnitude;
            }
        }
        double* row = &out[static_cast<std::size_t>(t) * 39];
        for (int j = 1; j <= 12; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= 26; ++k) {
                sum += std::log(std::max(1.0, channel[static_cast<std::size_t>(k)])) *
                       std::cos(kPi * j * (k - 0.5) / 26.0);
            }
            row[j - 1] = std::sqrt(2.0 / 26.0) * sum * (1.0 + 11.0 * std::sin(kPi * j / 22.0));
        }
        // Keeps log(0) out of the maximum. If all frames are silent this value is itself the
        // maximum, and they all normalise to 1.
        row[12] = energy > 0.0 ? std::log(energy) : -1e10;
    }
    double maximum = -1e300;
    for (int t = 0; t < frames; ++t) {
        maximum = std::max(maximum, out[static_cast<std::size_t>(t) * 39 + 12]);
    }
    for (int t = 0; t < frames; ++t) {
        double& e = out[static_cast<std::size_t>(t) * 39 + 12];
        // The loudest frame becomes 1, and a frame more than 5 ln 10 = 11.51 below it is held at
        // about -0.151.
        e = 1.0 - (maximum - std::max(e, maximum - 5.0 * std::log(10.0))) * 0.1;
    }
    // The first pass must finish for all frames before the second, which takes differences of the
    // columns 13 ... 25 just written.
    for (int from : {0, 13}) {
        for (int t = 0; t < frames; ++t) {
            for (int c = 0; c < 13; ++c) {
                double sum = 0.0;
                for (int d = 1; d <= 2; ++d) {
                    const int a = std::min(t + d, frames - 1);
                    const int b = std::max(t - d, 0);
                    sum += d * (out[static_cast<std::size_t>(a * 39 + from + c)] -
                                out[static_cast<std::size_t>(b * 39 + from + c)]);
                }
                // The divisor is 2 * (1 + 4): a column rising by 1 per frame gives (1 * 2 + 2 * 4)
                // / 10 = 1. Near the ends the first or last frame is repeated.
                out[static_cast<std::size_t>(t * 39 + from + 13 + c)] = sum / 10.0;
            }
        }
    }
    return out;
}

// Two tones, a slow chirp and noise, at 8-bit amplitudes, with a quiet stretch in the middle.
std::vector<int32_t> testSignal(int32_t rate, double seconds) {
    std::mt19937 random(static_cast<uint32_t>(rate));
    std::normal_distribution<double> noise(0.0, 6.0);
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<int32_t> wave(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double time = static_cast<double>(i) / rate;
        const double level = (time > 0.2 && time < 0.25) ? 0.02 : 1.0;
        const double value =
            level * (60.0 * std::sin(2.0 * kPi * 440.0 * time) +
                     30.0 * std::sin(2.0 * kPi * (1200.0 + 2000.0 * time) * time)) +
            noise(random);
        // Whole numbers in -128 ... 127 survive the low-byte reading in doubleFeatures: -3 is
        // masked to 253 and read back as -3.
        wave[i] = static_cast<int32_t>(std::lround(std::clamp(value, -128.0, 127.0)));
    }
    return wave;
}

TEST(IndependentReference, FeaturesAgreeWithPlainDoublePrecision) {
    // The single-precision chain stores every stage in floats (relative 6e-8) and keeps the
    // cepstral running sums in floats: over 26 terms of up to ~20, lifted by up to 12, that is
    // about 1e-4 at worst (8e-5 seen); a wrong bin, window, constant or lifter is off by far more.
    const double tolerance = 5e-4;
    for (int32_t rate : {8000, 16000, 44100}) {
        const std::vector<int32_t> wave = testSignal(rate, 0.4);
        FeatureMatrix block;
        const int32_t frames =
            computeFeatures(wave.data(), static_cast<int32_t>(wave.size()), rate, block);
        const std::vector<double> expected = doubleFeatures(wave, rate);
        ASSERT_EQ(static_cast<std::size_t>(frames) * 39, expected.size()) << rate;
        double worst = 0.0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double error = std::fabs(block[i] - expected[i]);
            worst = std::max(worst, error);
            ASSERT_LE(error, tolerance) << rate << " frame " << i / 39 << " value " << i % 39
                                        << ": " << block[i] << " against " << expected[i];
        }
        std::printf("rate %d: %d frames, largest difference %.3g\n", rate, frames, worst);
    }
}

}  // namespace
