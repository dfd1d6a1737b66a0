// Log-energy normalisation over the whole utterance: the loudest frame becomes 1.0.
#pragma once

#include <cstdint>

// Rewrites energies[0], energies[39], ... (T values, one per frame, 39 apart): values more than
// silenceFloorDb below the maximum are raised to that floor, then each e becomes
// 1 - (max - e) energyScale. Does nothing for T < 1.
void normaliseLogEnergy(float* energies, int32_t frames, float silenceFloorDb,
                        float energyScale) noexcept;
