/*
 * Builds audio by stringing random segments together until the asked number of samples is reached,
 * each synthesised in doubles, scaled to a peak level and rounded to integers. One Random drives
 * the choices and the noise, so adding, dropping or reordering a draw changes what follows. Its
 * seed depends on the rate alone, and the length only cuts the sequence off: a shorter run at the
 * same rate is a prefix of a longer one.
 */
#include "speech_like_audio.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kPeakLevel = 110.0;  // loudest voiced sample, well inside the 8-bit range
constexpr int32_t kFormants = 3;

// A small generator with a fixed sequence on every platform (xorshift64*).
class Random {
  public:
    // The seed must not be 0: shifts and exclusive ors would keep the state at 0.
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * unit(); }

  private:
    uint64_t state_;
};

// A two-pole resonator at `frequency` with `bandwidth`, both in hertz.
struct Resonator {
    double a1 = 0.0, a2 = 0.0, y1 = 0.0, y2 = 0.0;
    void tune(double frequency, double bandwidth, double rate) {
        // The pole radius: 60 Hz at a rate of 16000 gives about 0.988, and a positive bandwidth
        // keeps it below 1, so the ringing dies out.
        const double r = std::exp(-kPi * bandwidth / rate);
        a1 = 2.0 * r * std::cos(2.0 * kPi * frequency / rate);
        a2 = -r * r;
    }
    double step(double x) {
        const double y = x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Vowel-like formant triples (hertz).
constexpr double kVowels[][kFormants] = {
    {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
    {570, 840, 2410},  {300, 870, 2240},  {660, 1720, 2410},
};

void voiced(Random& random, double rate, std::vector<double>& out) {
    const double* formants = kVowels[random.next() % (sizeof kVowels / sizeof kVowels[0])];
    Resonator resonators[kFormants];
    for (int32_t f = 0; f < kFormants; ++f) {
        // Keeps the resonance below half the rate: at a rate of 4000, 2440 becomes 1800.
        const double frequency = std::min(formants[f], 0.45 * rate);
        resonators[f].tune(frequency, 60.0 + 40.0 * f, rate);
    }
    const double startPitch = random.between(90.0, 240.0);
    const double endPitch = startPitch * random.between(0.8, 1.25);
    const std::size_t length = out.size();
    // Counted in pitch periods; starting at 1 puts a pulse on the first sample.
    double phase = 1.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double where = static_cast<double>(i) / static_cast<double>(length);
        phase += (startPitch + (endPitch - startPitch) * where) / rate;
        double x = 0.0;
        if (phase >= 1.0) {
            // Subtracting keeps the fraction, so pitch periods need not be whole numbers of
            // samples.
            phase -= 1.0;
            x = 1.0;
        }
        x += 0.02 * (random.unit() - 0.5);
        for (Resonator& r : resonators) {
            x = r.step(x);
        }
        // Half a sine over the segment, starting at zero and coming back close to it, so that
        // joins do not click.
        out[i] = x * std::sin(kPi * where);
    }
}

void fricative(Random& random, std::vector<double>& out) {
    double previous = 0.0;
    const std::size_t length = out.size();
    for (std::size_t i = 0; i < length; ++i) {
        const double noise = random.unit() - 0.5;
        const double where = static_cast<double>(i) / static_cast<double>(length);
        // Differencing against the raw previous noise favours high frequencies: the gain is 0.3 at
        // 0 Hz and 1.7 at half the rate.
        out[i] = (noise - 0.7 * previous) * std::sin(kPi * where);
        previous = noise;
    }
}
}  // namespace

std::vector<int32_t> speechLikeAudio(int32_t rate, int32_t seconds) {
    const double fs = rate;
    const std::size_t total = static_cast<std::size_t>(rate) * static_cast<std::size_t>(seconds);
    std::vector<int32_t> samples;
    samples.reserve(total);
    Random random(0x6d666363ULL + static_cast<uint64_t>(rate));
    std::vector<double> segment;
    while (samples.size() < total) {
        const uint64_t kind = random.next() % 8;
        double level = 0.0;
        if (kind < 5) {
            segment.assign(static_cast<std::size_t>(fs * random.between(0.08, 0.30)), 0.0);
            voiced(random, fs, segment);
            level = kPeakLevel * random.between(0.3, 1.0);
        } else if (kind < 7) {
            segment.assign(static_cast<std::size_t>(fs * random.between(0.04, 0.15)), 0.0);
            fricative(random, segment);
            level = kPeakLevel * random.between(0.05, 0.3);
        } else {
            segment.assign(static_cast<std::size_t>(fs * random.between(0.05, 0.40)), 0.0);
            for (double& x : segment) {
                x = random.unit() - 0.5;
            }
            level = 2.0;
        }
        // Above zero, so that an all-zero segment does not divide by zero.
        double peak = 1e-300;
        for (double x : segment) {
            peak = std::max(peak, std::fabs(x));
        }
        for (double x : segment) {
            if (samples.size() == total) {
                break;
            }
            // With a peak of 4 and a level of 55, -2 becomes -27.5 and rounds away from zero to
            // -28.
            const double value = std::round(x / peak * level);
            samples.push_back(static_cast<int32_t>(std::clamp(value, -128.0, 127.0)));
        }
    }
    return samples;
}
