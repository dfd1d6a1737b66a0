#include "energy_normalisation.h"

#include <cstddef>

#include "mfcc39.h"
#include "own_math.h"

namespace {
constexpr double kBelsPerDecibel = 0.1;  // a level in dB times this, times ln 10: natural-log units
constexpr double kTen = 10.0;            // a bel is a factor of ten
}  // namespace

void normaliseLogEnergy(float* energies, int32_t frames, float silenceFloorDb,
                        float energyScale) noexcept {
    if (frames < 1) {
        return;
    }
    float maximum = energies[0];
    for (int32_t t = 1; t < frames; ++t) {
        const float e = energies[static_cast<std::ptrdiff_t>(t) * kFeaturesPerFrame];
        if (maximum < e) {
            maximum = e;
        }
    }
    // ln(10) x dB / 10 natural-log units of energy below the maximum; ln 10 correctly rounded,
    // since the floor follows the data.
    const float floorLevel = static_cast<float>(
        static_cast<double>(maximum) -
        ((tableLog(kTen) * static_cast<double>(silenceFloorDb)) * kBelsPerDecibel));
    for (int32_t t = 0; t < frames; ++t) {
        float& e = energies[static_cast<std::ptrdiff_t>(t) * kFeaturesPerFrame];
        if (e < floorLevel) {
            e = floorLevel;
        }
        e = static_cast<float>(1.0 - (static_cast<double>(maximum) - static_cast<double>(e)) *
                                         static_cast<double>(energyScale));
    }
}
