#include "cepstrum.h"

#include <cmath>

#include "double_pair.h"
#include "own_math.h"

namespace {
constexpr float kChannelAngleStep = 0.120830484f;  // pi / 26 in single precision
constexpr float kLifterAngleStep = 0.142799661f;   // pi / 22 in single precision
constexpr double kLifterAmplitude = 11.0;          // half the lifter parameter 22
constexpr double kLifterOffset = 1.0;
}  // namespace

void buildCepstrumTables(CepstrumTables& tables) noexcept {
    for (int32_t j = 0; j < kCepstrumCount; ++j) {
        const double order = static_cast<double>(j + 1);
        const double angle = order * static_cast<double>(kChannelAngleStep);
        // Kept as doubles that multiply the data: correctly rounded, not the platform's cos.
        double column[kChannelCount];
        tableHalfOddCosines(angle, kChannelCount, column);
        for (int32_t k = 0; k < kChannelCount; ++k) {
            tables.cosine[k][j] = column[k];
        }
        tables.lifter[j] = static_cast<float>(
            kLifterOffset +
            kLifterAmplitude * std::sin(order * static_cast<double>(kLifterAngleStep)));
    }
}

namespace {
// The twelve running sums are independent chains, each rounded to single precision after every
// term in channel order; they advance side by side, each lane holding its sum widened to double.

// The sums two to a register.
void pairSums(const CepstrumTables& tables, const float* channel, float* sums) noexcept {
    constexpr int32_t kPairs = kCepstrumCount / 2;
    DoublePair pairs[kPairs];
    for (DoublePair& pair : pairs) {
        pair = broadcast(0.0);
    }
    for (int32_t k = 0; k < kChannelCount; ++k) {
        const DoublePair value = broadcast(static_cast<double>(channel[k]));
        for (int32_t p = 0; p < kPairs; ++p) {
            pairs[p] = roundPair(pairs[p] + loadDoubles(&tables.cosine[k][2 * p]) * value);
        }
    }
    for (int32_t p = 0; p < kPairs; ++p) {
        storePair(sums + 2 * p, pairs[p]);
    }
}

}  // namespace

void liftCepstralSums(const CepstrumTables& tables, const float* sums, float* row) noexcept {
    const double norm = std::sqrt(kTwoOverChannels);
    for (int32_t j = 0; j < kCepstrumCount; ++j) {
        const float scaled = static_cast<float>(norm * static_cast<double>(sums[j]));
        row[kCepstrumOffset + j] =
            static_cast<float>(static_cast<double>(tables.lifter[j]) * static_cast<double>(scaled));
    }
}

void computeCepstrum(const CepstrumTables& tables, const float* channel, float* row) noexcept {
    float sums[kCepstrumCount];
    pairSums(tables, channel, sums);
    liftCepstralSums(tables, sums, row);
}

void computeCepstrumPair(const CepstrumTables& tables, const float* firstChannel,
                         const float* secondChannel, float* firstRow, float* secondRow) noexcept {
    computeCepstrum(tables, firstChannel, firstRow);
    computeCepstrum(tables, secondChannel, secondRow);
}
