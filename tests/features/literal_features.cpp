/*
 * Turns 32-bit samples into rows of 39 floats. computeFeatures sends each overlapping window
 * through conditionFrame, realFft, filterBank and cepstrum, then normalises the log energies once
 * the loudest frame is known, and runs clampedRegression twice, the second time on the first's
 * results. Arithmetic is mostly in double and narrowed to float at each store, so the casts and
 * the order of operations are part of the result: an algebraically equal rewrite can change the
 * last bit.
 */
#include "literal_features.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "own_math.h"

namespace literal {

float conditionFrame(const int32_t* samples, int32_t n, int32_t fftSize, float* fft) {
    std::vector<float> hamming(static_cast<std::size_t>(n) + 1);
    // n must be at least 2. The angle step is narrowed to float before use, and that rounding
    // reaches every weight.
    const float a = static_cast<float>(6.28318530717959 / (n - 1));
    for (int32_t i = 1; i <= n; ++i) {
        hamming[static_cast<std::size_t>(i)] =
            static_cast<float>(0.54 - 0.46 * std::cos((i - 1) * static_cast<double>(a)));
    }
    std::vector<float> x(static_cast<std::size_t>(n) + 1);
    for (int32_t i = 1; i <= n; ++i) {
        // Only the low 8 bits of a sample survive, as the high byte of a signed 16-bit value: 127
        // gives 32512, 128 wraps to -32768 and 256 gives 0. Multiplying unsigned keeps the wrap
        // defined.
        x[static_cast<std::size_t>(i)] = static_cast<int16_t>(
            static_cast<uint16_t>(static_cast<uint32_t>(samples[i - 1]) * 256u));
    }
    double sum = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    }
    const float energy = static_cast<float>(sum);
    // Runs downwards so that x[i - 1] is still the unfiltered sample when x[i] needs it.
    for (int32_t i = n; i >= 2; --i) {
        const auto ii = static_cast<std::size_t>(i);
        x[ii] = static_cast<float>(x[ii] - static_cast<double>(0.975f) * x[ii - 1]);
    }
    // The first sample has no predecessor, so it is scaled by about 1 - 0.975, as if the sample
    // before had been equal.
    x[1] = static_cast<float>(x[1] * static_cast<double>(0.02499997615814209f));
    for (int32_t i = 1; i <= n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        x[ii] = static_cast<float>(static_cast<double>(hamming[ii]) * x[ii]);
    }
    for (int32_t i = 1; i <= fftSize; ++i) {
        fft[i] = i <= n ? x[static_cast<std::size_t>(i)] : 0.0f;
    }
    return energy;
}

// In-place, unscaled transform of n / 2 complex numbers, real parts at odd indices and imaginary
// parts at even ones; n must be a power of two. The first loop puts the pairs in bit-reversed
// order, which the butterflies below rely on.
void complexFft(float* v, int32_t n) {
    int32_t j = 1;
    for (int32_t i = 1; i <= n - 1; i += 2) {
        // Swapping only when j > i exchanges a pair once; a second swap would undo it. With n = 8,
        // j runs 1, 5, 3, 7, so only 3 and 5 trade places.
        if (j > i) {
            std::swap(v[i], v[j]);
            std::swap(v[i + 1], v[j + 1]);
        }
        int32_t m = n / 2;
        while (m >= 2 && j > m) {
            j = j - m;
            m = m / 2;
        }
        j = j + m;
    }
    int32_t s = 2;
    while (s < n) {
        const int32_t step = 2 * s;
        const double theta = 6.28318530717959 / static_cast<double>(s);
        const double half = tableSin(0.5 * theta);
        // alpha is cos(theta) - 1, formed from the half angle to keep the digits that subtracting
        // from 1 would lose.
        const double alpha = -2.0 * (half * half);
        const double beta = tableSin(theta);
        double wRe = 1.0;
        double wIm = 0.0;
        for (int32_t m = 1; m <= s - 1; m += 2) {
            for (int32_t i = m; i <= n; i += step) {
                const int32_t jj = i + s;
                const double tr = wRe * v[jj] - wIm * v[jj + 1];
                const double ti = wRe * v[jj + 1] + wIm * v[jj];
                // The difference is stored first because it still needs the old v[i].
                v[jj] = static_cast<float>(v[i] - tr);
                v[jj + 1] = static_cast<float>(v[i + 1] - ti);
                v[i] = static_cast<float>(v[i] + tr);
                v[i + 1] = static_cast<float>(v[i + 1] + ti);
            }
            const double u = wRe;
            wRe = wRe + (wRe * alpha - wIm * beta);
            wIm = wIm * (alpha + 1.0) + u * beta;
        }
        s = step;
    }
}

// Runs complexFft over the n reals taken as n / 2 complex numbers, then separates the spectra of
// the odd- and even-placed inputs and joins them into bins, bin i at v[2i - 1] and v[2i].
void realFft(float* v, int32_t n) {
    const int32_t h = n / 2;
    const double theta = 3.14159265358979 / static_cast<double>(h);
    complexFft(v, n);
    const double half = tableSin(0.5 * theta);
    const double alpha = -2.0 * (half * half);
    const double beta = tableSin(theta);
    const double onePlusAlpha = 1.0 + alpha;
    double wRe = onePlusAlpha;
    double wIm = beta;
    if (n / 4 >= 2) {
        for (int32_t i = 2; i <= n / 4; ++i) {
            const int32_t i1 = 2 * i - 1;
            const int32_t i2 = 2 * i;
            // Bin i is worked together with its mirror, since each needs the other's old value.
            // With n = 16, i = 2 pairs v[3], v[4] with v[15], v[16]; the middle bin v[9], v[10]
            // stays as complexFft left it.
            const int32_t i3 = n + 3 - 2 * i;
            const int32_t i4 = n + 4 - 2 * i;
            const double aRe = 0.5 * (static_cast<double>(v[i1]) + v[i3]);
            const double aIm = 0.5 * (static_cast<double>(v[i2]) - v[i4]);
            const double bRe = 0.5 * (static_cast<double>(v[i2]) + v[i4]);
            const double bIm = 0.5 * (static_cast<double>(v[i3]) - v[i1]);
            const double p = wRe * bRe;
            const double q = wIm * bIm;
            const double r = wIm * bRe + wRe * bIm;
            v[i1] = static_cast<float>((p + aRe) - q);
            v[i2] = static_cast<float>(r + aIm);
            v[i3] = static_cast<float>((aRe - p) + q);
            v[i4] = static_cast<float>(r - aIm);
            const double u = wRe;
            wRe = wRe + (wRe * alpha - wIm * beta);
            wIm = wIm * onePlusAlpha + u * beta;
        }
    }
    // The two sums held here add up to the zero-frequency bin. The highest bin, their difference,
    // is not kept.
    v[1] = static_cast<float>(static_cast<double>(v[1]) + v[2]);
    v[2] = 0.0f;
}

namespace {
double melOfBin(int32_t k, float step) {
    return 1127.0 * std::log(1.0 + static_cast<double>(k - 1) * static_cast<double>(step));
}
}  // namespace

void filterBankSums(const float* fft, int32_t fftSize, int32_t samplePeriod, float* channel) {
    const int32_t half = fftSize / 2;
    // Bin spacing in Hz over 700: an FFT of 512 at period 625 gives 31.25 / 700.
    const float melStep =
        static_cast<float>(10000000.0 / (static_cast<double>(fftSize * samplePeriod) * 700.0));
    const float width = static_cast<float>(melOfBin(half + 1, melStep));
    std::vector<float> centre(28);
    const float r27 = 0.0370370373f;
    for (int32_t i = 1; i <= 27; ++i) {
        centre[static_cast<std::size_t>(i)] = static_cast<float>(
            (static_cast<double>(i) * static_cast<double>(width)) * static_cast<double>(r27));
    }
    std::vector<int16_t> lower(static_cast<std::size_t>(half) + 1);
    std::vector<float> weight(static_cast<std::size_t>(half) + 1);
    int32_t c = 1;
    for (int32_t k = 1; k <= half; ++k) {
        const float mel = static_cast<float>(melOfBin(k, melStep));
        if (k < 2) {
            lower[1] = -1;
        } else {
            // mel rises with k, so c never has to move back. A bin exactly on a centre counts as
            // below it.
            while (c <= 27 && centre[static_cast<std::size_t>(c)] < mel) {
                ++c;
            }
            lower[static_cast<std::size_t>(k)] = static_cast<int16_t>(c - 1);
        }
    }
    for (int32_t k = 1; k <= half; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (k < 2) {
            weight[kk] = 0.0f;
            continue;
        }
        const auto m = static_cast<std::size_t>(lower[kk]);
        // Recomputed in double, whereas the search above compared the float; the weights depend on
        // the difference.
        const double mel = melOfBin(k, melStep);
        if (m > 0) {
            // The part that goes to the lower channel: a bin a quarter of the way from centre m to
            // m + 1 gets 0.75.
            weight[kk] = static_cast<float>((centre[m + 1] - mel) /
                                            (static_cast<double>(centre[m + 1]) - centre[m]));
        } else {
            weight[kk] = static_cast<float>((centre[1] - mel) / centre[1]);
        }
    }
    for (int32_t j = 1; j <= 26; ++j) {
        channel[j] = 0.0f;
    }
    for (int32_t k = 2; k <= half; ++k) {
        const double re = fft[2 * k - 1];
        const double im = fft[2 * k];
        const double magnitude = std::sqrt(im * im + re * re);
        const int32_t m = lower[static_cast<std::size_t>(k)];
        const double share = magnitude * weight[static_cast<std::size_t>(k)];
        // Channels 0 and 27 do not exist, so the share below the first centre and the remainder
        // above centre 26 are dropped.
        if (m > 0) {
            channel[m] = static_cast<float>(channel[m] + share);
        }
        if (m < 26) {
            channel[m + 1] = static_cast<float>(channel[m + 1] + (magnitude - share));
        }
    }
}

void filterBank(const float* fft, int32_t fftSize, int32_t samplePeriod, float* channel) {
    filterBankSums(fft, fftSize, samplePeriod, channel);
    for (int32_t j = 1; j <= 26; ++j) {
        // The floor keeps the logarithm from going below 0 and spares it a sum of 0, which every
        // channel has when fftSize is 2.
        if (channel[j] < 1.0f) {
            channel[j] = 1.0f;
        }
        channel[j] = static_cast<float>(std::log(static_cast<double>(channel[j])));
    }
}

void cepstrum(const float* channel, float* row) {
    float cep[13];
    float lifter[13];
    const double norm = std::sqrt(0.07692307692307693);
    const float s26 = 0.120830484f;
    const float s22 = 0.142799661f;
    for (int32_t j = 1; j <= 12; ++j) {
        cep[j] = 0.0f;
        const double a = j * static_cast<double>(s26);
        for (int32_t k = 1; k <= 26; ++k) {
            // The sum is narrowed to float after every term; a double accumulator would give other
            // bits.
            cep[j] = static_cast<float>(cep[j] + tableCos((k - 0.5) * a) * channel[k]);
        }
        cep[j] = static_cast<float>(norm * cep[j]);
    }
    for (int32_t i = 1; i <= 12; ++i) {
        // Weights climb from about 2.57 at i = 1 to 12 at i = 11, then fall slightly.
        lifter[i] = static_cast<float>(1.0 + 11.0 * std::sin(i * static_cast<double>(s22)));
    }
    for (int32_t i = 1; i <= 12; ++i) {
        cep[i] = static_cast<float>(static_cast<double>(lifter[i]) * cep[i]);
    }
    for (int32_t i = 1; i <= 12; ++i) {
        row[i - 1] = cep[i];
    }
}

// Writes the slope over two frames each side of 13 columns, repeating the edge frames past the
// ends. The source and result columns must not overlap, as later frames still read the source. A
// column rising by 1 a frame gives (1 * 2 + 2 * 4) / 10 = 1 inside and (1 + 4) / 10 = 0.5 at the
// first frame; a single frame gives 0.
void clampedRegression(float* block, int32_t frames, int32_t sourceColumn, int32_t resultColumn) {
    const std::ptrdiff_t stride = 39;
    for (int32_t j = 0; j < frames; ++j) {
        for (int32_t c = 0; c < 13; ++c) {
            double sum = 0.0;
            for (int32_t t = 1; t <= 2; ++t) {
                const int32_t a = std::min(j + t, frames - 1);
                const int32_t b = std::max(j - t, 0);
                sum += t * (static_cast<double>(block[a * stride + sourceColumn + c]) -
                            block[b * stride + sourceColumn + c]);
            }
            block[j * stride + resultColumn + c] = static_cast<float>(sum / 10.0f);
        }
    }
}

std::vector<float> computeFeatures(const std::vector<int32_t>& samples, int32_t rate) {
    // Times are in units of 100 ns, so a window is 20 ms and a shift 10 ms: 16000 Hz gives 625,
    // 320 and 160. The rate must lie in 100 ... 10000000, or a later division is by zero.
    const int32_t period = 10000000 / rate;
    const int32_t n = 200000 / period;
    const int32_t shift = 100000 / period;
    const auto count = static_cast<int32_t>(samples.size());
    if (count < n) {
        return {};
    }
    int32_t fftSize = 2;
    while (fftSize < n) {
        fftSize *= 2;
    }
    // Samples past the last whole window are ignored: 16000 samples at 16000 Hz give 15680 / 160 +
    // 1 = 99 frames.
    const int32_t frames = (count - n) / shift + 1;
    std::vector<float> block(static_cast<std::size_t>(frames) * 39);
    std::vector<float> fft(static_cast<std::size_t>(fftSize) + 1);
    float channel[27];
    for (int32_t t = 0; t < frames; ++t) {
        float* row = block.data() + static_cast<std::ptrdiff_t>(t) * 39;
        const float energy = conditionFrame(samples.data() + static_cast<std::ptrdiff_t>(t) * shift,
                                            n, fftSize, fft.data());
        realFft(fft.data(), fftSize);
        filterBank(fft.data(), fftSize, period, channel);
        cepstrum(channel, row);
        // Only an energy of 0 gets here, since the smallest positive float is far larger; its
        // logarithm would be minus infinity.
        row[12] = static_cast<double>(energy) < 2.45e-308
                      ? static_cast<float>(-1e10)
                      : static_cast<float>(std::log(static_cast<double>(energy)));
    }
    float maximum = block[12];
    for (int32_t t = 1; t < frames; ++t) {
        if (maximum < block[static_cast<std::size_t>(t) * 39 + 12]) {
            maximum = block[static_cast<std::size_t>(t) * 39 + 12];
        }
    }
    // The floor lies 50 dB, about 11.5 in natural logarithm, below the loudest frame. After
    // scaling, the loudest is 1 and the floor about -0.15.
    const float floorLevel =
        static_cast<float>(maximum - ((tableLog(10.0) * static_cast<double>(50.0f)) * 0.1));
    for (int32_t t = 0; t < frames; ++t) {
        float& e = block[static_cast<std::size_t>(t) * 39 + 12];
        if (e < floorLevel) {
            e = floorLevel;
        }
        e = static_cast<float>(1.0 -
                               (static_cast<double>(maximum) - e) * static_cast<double>(0.1f));
    }
    clampedRegression(block.data(), frames, 0, 13);
    // Reads columns 13 to 25, so it must follow the call that fills them.
    clampedRegression(block.data(), frames, 13, 26);
    return block;
}

}  // namespace literal
