#include "real_fft.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "double_pair.h"

namespace {
constexpr double kFullTurn = 6.28318530717959;  // 2 pi as the butterfly stages use it
constexpr double kHalfTurn = 3.14159265358979;  // pi as the unpacking pass uses it
constexpr double kHalf = 0.5;

// The recurrence step of the twiddle factor w: w <- w * exp(i theta), to rounding.
struct TwiddleStep {
    double alpha;  // -2 sin^2(theta / 2), that is cos(theta) - 1
    double beta;   // sin(theta)
};

TwiddleStep twiddleStep(double theta) noexcept {
    const double halfSine = std::sin(kHalf * theta);
    return TwiddleStep{-2.0 * (halfSine * halfSine), std::sin(theta)};
}

// Number of butterfly twiddles of all stages of an n-value transform: 1 + 2 + ... + n / 4.
std::size_t stageTwiddleCount(int32_t n) noexcept {
    std::size_t total = 0;
    for (int32_t span = 2; span < n; span *= 2) {
        total += static_cast<std::size_t>(span / 2);
    }
    return total;
}

void fillSwaps(int32_t n, int32_t* swaps, int32_t& swapCount) noexcept {
    swapCount = 0;
    int32_t j = 1;
    for (int32_t i = 1; i < n; i += 2) {
        if (j > i) {
            swaps[2 * swapCount] = i;
            swaps[2 * swapCount + 1] = j;
            ++swapCount;
        }
        int32_t m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
}

void fillStageTwiddles(int32_t n, double* twiddles) noexcept {
    for (int32_t span = 2; span < n; span *= 2) {
        const TwiddleStep step = twiddleStep(kFullTurn / static_cast<double>(span));
        double re = 1.0;
        double im = 0.0;
        for (int32_t m = 1; m < span; m += 2) {
            // Laid out as the two factors of the pairwise product in butterfly().
            *twiddles++ = re;
            *twiddles++ = re;
            *twiddles++ = -im;
            *twiddles++ = im;
            const double old = re;
            re = re + (re * step.alpha - im * step.beta);
            im = im * (step.alpha + 1.0) + old * step.beta;
        }
    }
}

void fillUnpackTwiddles(int32_t n, double* twiddles) noexcept {
    const TwiddleStep step = twiddleStep(kHalfTurn / static_cast<double>(n / 2));
    const double onePlusAlpha = 1.0 + step.alpha;
    double re = onePlusAlpha;
    double im = step.beta;
    for (int32_t i = 2; i <= n / 4; ++i) {
        *twiddles++ = re;
        *twiddles++ = im;
        const double old = re;
        re = re + (re * step.alpha - im * step.beta);
        im = im * onePlusAlpha + old * step.beta;
    }
}
// One butterfly on the points at a (upper) and b (lower), with twiddle w = (re, re, -im, im):
//   tr = re b.re - im b.im, ti = re b.im + im b.re;  b = a - t;  a = a + t.
// Both lanes of t come out of the same products and sums as the scalar formulas: subtracting
// im b.im is adding its exact negation (-im) b.im.
inline void butterfly(float* a, float* b, const double* w) noexcept {
    const DoublePair real = loadDoubles(w);
    const DoublePair imag = loadDoubles(w + 2);
    const DoublePair lower = loadPair(b);
    const DoublePair t = real * lower + imag * swapLanes(lower);
    const DoublePair upper = loadPair(a);
    storePair(b, upper - t);
    storePair(a, upper + t);
}
}  // namespace

bool buildFftPlan(int32_t n, FftPlan& plan) noexcept {
    plan.size = n;
    plan.swaps = allocateBuffer<int32_t>(static_cast<std::size_t>(n));
    plan.stageTwiddles = allocateBuffer<double>(4 * stageTwiddleCount(n) + 1);
    plan.unpackTwiddles = allocateBuffer<double>(static_cast<std::size_t>(n / 2) + 1);
    if (!plan.swaps || !plan.stageTwiddles || !plan.unpackTwiddles) {
        return false;
    }
    fillSwaps(n, plan.swaps.get(), plan.swapCount);
    fillStageTwiddles(n, plan.stageTwiddles.get());
    fillUnpackTwiddles(n, plan.unpackTwiddles.get());
    return true;
}

void complexFft(const FftPlan& plan, float* v) noexcept {
    const int32_t n = plan.size;
    const int32_t* swap = plan.swaps.get();
    // A point moves as one 8-byte unit, as the butterflies then load it.
    for (int32_t p = 0; p < plan.swapCount; ++p) {
        float* a = v + swap[2 * p];
        float* b = v + swap[2 * p + 1];
        uint64_t first, second;
        std::memcpy(&first, a, sizeof first);
        std::memcpy(&second, b, sizeof second);
        std::memcpy(a, &second, sizeof second);
        std::memcpy(b, &first, sizeof first);
    }
    // The butterflies of one stage touch disjoint elements, so any visiting order gives the same
    // values; blocks outside, positions inside keeps the memory access sequential.
    const double* twiddles = plan.stageTwiddles.get();
    for (int32_t span = 2; span < n; span *= 2) {
        const int32_t step = 2 * span;
        for (int32_t block = 1; block <= n; block += step) {
            const double* w = twiddles;
            for (int32_t i = block; i < block + span; i += 2, w += 4) {
                butterfly(v + i, v + i + span, w);
            }
        }
        twiddles += 2 * span;
    }
}

void realFft(const FftPlan& plan, float* v) noexcept {
    const int32_t n = plan.size;
    complexFft(plan, v);
    const double* w = plan.unpackTwiddles.get();
    for (int32_t i = 2; i <= n / 4; ++i, w += 2) {
        const int32_t i1 = 2 * i - 1;
        const int32_t i2 = 2 * i;
        const int32_t i3 = n + 3 - 2 * i;
        const int32_t i4 = n + 4 - 2 * i;
        const double aRe = kHalf * (static_cast<double>(v[i1]) + static_cast<double>(v[i3]));
        const double aIm = kHalf * (static_cast<double>(v[i2]) - static_cast<double>(v[i4]));
        const double bRe = kHalf * (static_cast<double>(v[i2]) + static_cast<double>(v[i4]));
        const double bIm = kHalf * (static_cast<double>(v[i3]) - static_cast<double>(v[i1]));
        const double p = w[0] * bRe;
        const double q = w[1] * bIm;
        const double r = w[1] * bRe + w[0] * bIm;
        v[i1] = static_cast<float>((p + aRe) - q);
        v[i2] = static_cast<float>(r + aIm);
        v[i3] = static_cast<float>((aRe - p) + q);
        v[i4] = static_cast<float>(r - aIm);
    }
    v[1] = static_cast<float>(static_cast<double>(v[1]) + static_cast<double>(v[2]));
    v[2] = 0.0f;
}
