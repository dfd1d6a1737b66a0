#include "cepstrum.h"

#include <cmath>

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
            tables.cosine[j][k] = std::cos((static_cast<double>(k) - kHalfIndex) * angle);
        }
        tables.lifter[j] = static_cast<float>(
            kLifterOffset + kLifterAmplitude * std::sin(static_cast<double>(j) *
                                                        static_cast<double>(kLifterAngleStep)));
    }
}

void computeCepstrum(const CepstrumTables& tables, const float* channel, float* row) noexcept {
    const double norm = std::sqrt(kTwoOverChannels);
    for (int32_t j = 1; j <= kCepstrumCount; ++j) {
        // The running sum is stored in single precision after every term.
        float sum = 0.0f;
        for (int32_t k = 1; k <= kChannelCount; ++k) {
            sum = static_cast<float>(static_cast<double>(sum) +
                                     tables.cosine[j][k] * static_cast<double>(channel[k]));
        }
        const float scaled = static_cast<float>(norm * static_cast<double>(sum));
        row[kCepstrumOffset + j - 1] =
            static_cast<float>(static_cast<double>(tables.lifter[j]) * static_cast<double>(scaled));
    }
}
