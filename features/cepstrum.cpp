#include "cepstrum.h"

#include <cmath>

#include "double_pair.h"

namespace {
constexpr double kTwoOverChannels = 0.07692307692307693;  // 2 / 26, under the normalising root
constexpr float kChannelAngleStep = 0.120830484f;         // pi / 26 in single precision
constexpr double kHalfIndex = 0.5;                        // channel centres sit at k - 0.5
constexpr float kLifterAngleStep = 0.142799661f;          // pi / 22 in single precision
constexpr double kLifterAmplitude = 11.0;                 // half the lifter parameter 22
constexpr double kLifterOffset = 1.0;
}  // namespace

void buildCepstrumTables(CepstrumTables& tables) noexcept {
    for (int32_t j = 1; j <= kCepstrumCount; ++j) {
        const double angle = static_cast<double>(j) * static_cast<double>(kChannelAngleStep);
        for (int32_t k = 1; k <= kChannelCount; ++k) {
            tables.cosine[k][j - 1] = std::cos((static_cast<double>(k) - kHalfIndex) * angle);
        }
        tables.lifter[j] = static_cast<float>(
            kLifterOffset + kLifterAmplitude * std::sin(static_cast<double>(j) *
                                                        static_cast<double>(kLifterAngleStep)));
    }
}

void computeCepstrum(const CepstrumTables& tables, const float* channel, float* row) noexcept {
    const double norm = std::sqrt(kTwoOverChannels);
    // The twelve running sums are independent chains, each rounded to single precision after
    // every term in channel order; they advance side by side, two per register, each lane
    // holding its sum widened to double.
    constexpr int32_t kPairs = kCepstrumCount / 2;
    DoublePair sums[kPairs];
    for (DoublePair& sum : sums) {
        sum = broadcast(0.0);
    }
    for (int32_t k = 1; k <= kChannelCount; ++k) {
        const DoublePair value = broadcast(static_cast<double>(channel[k]));
        for (int32_t p = 0; p < kPairs; ++p) {
            sums[p] = roundPair(sums[p] + loadDoubles(&tables.cosine[k][2 * p]) * value);
        }
    }
    for (int32_t j = 1; j <= kCepstrumCount; ++j) {
        const auto sum = static_cast<float>(sums[(j - 1) / 2][(j - 1) % 2]);
        const float scaled = static_cast<float>(norm * static_cast<double>(sum));
        row[kCepstrumOffset + j - 1] =
            static_cast<float>(static_cast<double>(tables.lifter[j]) * static_cast<double>(scaled));
    }
}
