#include "real_fft.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "double_pair.h"
#include "own_math.h"

namespace {
constexpr double kFullTurn = 6.28318530717959;  // 2 pi as the butterfly stages use it
constexpr double kHalfTurn = 3.14159265358979;  // pi as the unpacking pass uses it
constexpr double kHalf = 0.5;                   // of the sine seed's half angle

// The recurrence step of the twiddle factor w: w <- w * exp(i theta), to rounding.
struct TwiddleStep {
    double alpha;  // -2 sin^2(theta / 2), that is cos(theta) - 1
    double beta;   // sin(theta)
};

// The seeds are kept as doubles and every twiddle factor grows from them, so they are correctly
// rounded rather than left to the platform's sin.
TwiddleStep twiddleStep(double theta) noexcept {
    const double halfSine = tableSin(kHalf * theta);
    return TwiddleStep{-2.0 * (halfSine * halfSine), tableSin(theta)};
}

std::size_t allStageTwiddleDoubles(int32_t n) noexcept {
    std::size_t total = 0;
    for (int32_t span = 2; span < n; span *= 2) {
        total += static_cast<std::size_t>(stageTwiddleDoubles(span));
    }
    return total;
}

// The bit reversal's exchanges, counted in elements from 1 as the reversal is usually written;
// stored from 0.
void fillSwaps(int32_t n, int32_t* swaps, int32_t& swapCount) noexcept {
    swapCount = 0;
    int32_t j = 1;
    for (int32_t i = 1; i < n; i += 2) {
        if (j > i) {
            swaps[2 * swapCount] = i - 1;
            swaps[2 * swapCount + 1] = j - 1;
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

// For the fused bit reversal and first stage: the points q, q + 1, q + h / 2, q + h / 2 + 1
// (q even, below h / 2, of h points) take their values from the same four positions of
// r = reverse(q), which is again even and below h / 2, and the other way round. Stored as the
// element index pairs (2 q, 2 r), q <= r.
void fillFusedExchanges(int32_t n, int32_t* exchanges, int32_t& exchangeCount) noexcept {
    exchangeCount = 0;
    const int32_t points = n / 2;
    for (int32_t q = 0; q < points / 2; q += 2) {
        int32_t r = 0;
        for (int32_t bit = 1, mirror = points / 2; bit < points; bit *= 2, mirror /= 2) {
            if ((q & bit) != 0) {
                r |= mirror;
            }
        }
        if (q <= r) {
            exchanges[2 * exchangeCount] = 2 * q;
            exchanges[2 * exchangeCount + 1] = 2 * r;
            ++exchangeCount;
        }
    }
}

void fillStageTwiddles(int32_t n, double* twiddles) noexcept {
    for (int32_t span = 2; span < n; span *= 2) {
        const TwiddleStep step = twiddleStep(kFullTurn / static_cast<double>(span));
        double re = 1.0;
        double im = 0.0;
        for (int32_t position = 0; position < span / 2; ++position) {
            double* w = twiddles + kTwiddleGroupDoubles * (position / 2) + 2 * (position % 2);
            w[0] = re;
            w[1] = re;
            w[4] = -im;
            w[5] = im;
            const double old = re;
            re = re + (re * step.alpha - im * step.beta);
            im = im * (step.alpha + 1.0) + old * step.beta;
        }
        twiddles += stageTwiddleDoubles(span);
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
// One butterfly on the points at a (upper) and b (lower), with twiddle (re, re) at w and
// (-im, im) at w + 4:
//   tr = re b.re - im b.im, ti = re b.im + im b.re;  b = a - t;  a = a + t.
// Both lanes of t come out of the same products and sums as the scalar formulas: subtracting
// im b.im is adding its exact negation (-im) b.im.
inline void butterfly(float* a, float* b, const double* w) noexcept {
    const DoublePair real = loadDoubles(w);
    const DoublePair imag = loadDoubles(w + 4);
    const DoublePair lower = loadPair(b);
    const DoublePair t = real * lower + imag * swapLanes(lower);
    const DoublePair upper = loadPair(a);
    storePair(b, upper - t);
    storePair(a, upper + t);
}

// The stages from `span` on, each group of two positions as two butterflies.
void pairStages(float* v, int32_t n, int32_t span, const double* twiddles) noexcept {
    for (; span < n; span *= 2) {
        const int32_t step = 2 * span;
        for (int32_t block = 0; block < n; block += step) {
            const double* w = twiddles;
            for (int32_t i = block; i < block + span; i += 4, w += kTwiddleGroupDoubles) {
                butterfly(v + i, v + i + span, w);
                butterfly(v + i + 2, v + i + 2 + span, w + 2);
            }
        }
        twiddles += stageTwiddleDoubles(span);
    }
}

// The unpacking pass from point k = first on, up to h / 2 - 1 of the h = n / 2 points. Point k
// and its mirror h - k, each loaded as one pair (twiddle pair k - 1 at w):
//   a = (re, im) = 0.5 (v1 + v3, v2 - v4), b = 0.5 (v2 + v4, v3 - v1);
//   P = wr b.re, Q = wi b.im, R = wi b.re + wr b.im;
//   (v1, v2) = ((P + a.re) - Q, R + a.im), (v3, v4) = ((a.re - P) + Q, R - a.im).
// The lanes that need no Q take x - (+0) and x + (-0), which are x for every x.
void pairUnpack(float* v, int32_t n, int32_t first, const double* w) noexcept {
    const DoublePair positiveZero = broadcast(0.0);
    const DoublePair negativeZero = broadcast(-0.0);
    const DoublePair half = broadcast(kUnpackHalf);
    for (int32_t k = first; k < n / 4; ++k, w += 2) {
        float* point = v + 2 * k;
        float* mirror = v + n - 2 * k;
        const DoublePair x = loadPair(point);
        const DoublePair y = loadPair(mirror);
        const DoublePair sums = x + y;
        const DoublePair differences = pickLanes<1, 2>(x, y) - pickLanes<1, 2>(y, x);
        const DoublePair a = half * pickLanes<0, 2>(sums, differences);
        const DoublePair b = half * pickLanes<1, 3>(sums, differences);
        const DoublePair twiddle = loadDoubles(w);
        const DoublePair withRe = twiddle * pickLanes<0, 0>(b, b);             // P, wi b.re
        const DoublePair withIm = swapLanes(twiddle) * pickLanes<1, 1>(b, b);  // Q
        const DoublePair pr = pickLanes<0, 3>(withRe, withRe + withIm);        // P, R
        storePair(point, (pr + a) - pickLanes<0, 2>(withIm, positiveZero));
        storePair(mirror, (pickLanes<0, 3>(a, pr) - pickLanes<0, 3>(pr, a)) +
                              pickLanes<0, 2>(withIm, negativeZero));
    }
}

}  // namespace

bool buildFftPlan(int32_t n, FftExchanges layout, FftPlan& plan) noexcept {
    plan.size = n;
    const bool fused = layout == FftExchanges::kFusedGroups && n >= kFusedFirstStageSize;
    plan.layout = fused ? FftExchanges::kFusedGroups : FftExchanges::kPointSwaps;
    plan.stageTwiddles = allocateBuffer<double>(allStageTwiddleDoubles(n));
    plan.unpackTwiddles = allocateBuffer<double>(static_cast<std::size_t>(n / 2));
    plan.exchanges = allocateBuffer<int32_t>(static_cast<std::size_t>(fused ? n / 4 : n));
    if (!plan.stageTwiddles || !plan.unpackTwiddles || !plan.exchanges) {
        return false;
    }
    if (fused) {
        fillFusedExchanges(n, plan.exchanges.get(), plan.exchangeCount);
    } else {
        fillSwaps(n, plan.exchanges.get(), plan.exchangeCount);
    }
    fillStageTwiddles(n, plan.stageTwiddles.get());
    fillUnpackTwiddles(n, plan.unpackTwiddles.get());
    return true;
}

void complexFft(const FftPlan& plan, float* v) noexcept {
    const int32_t n = plan.size;
    const int32_t* swap = plan.exchanges.get();
    // A point moves as one 8-byte unit, as the butterflies then load it.
    for (int32_t p = 0; p < plan.exchangeCount; ++p) {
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
    if (n <= 2) {
        return;  // a single point: no butterfly
    }
    const double* twiddles = plan.stageTwiddles.get();
    for (int32_t block = 0; block < n; block += 4) {
        butterfly(v + block, v + block + 2, twiddles);
    }
    twiddles += stageTwiddleDoubles(2);
    pairStages(v, n, 4, twiddles);
}

void realFft(const FftPlan& plan, float* v) noexcept {
    complexFft(plan, v);
    finishRealFft(plan, v, 1);
}

void finishRealFft(const FftPlan& plan, float* v, int32_t first) noexcept {
    pairUnpack(v, plan.size, first, plan.unpackTwiddles.get() + 2 * (first - 1));
    v[0] = static_cast<float>(static_cast<double>(v[0]) + static_cast<double>(v[1]));
    v[1] = 0.0f;
}
