// Writes the features of every wave case, value by value as the bits of the double that the host
// receives, so that two builds of the extraction can be compared exactly.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mfcc39.h"
#include "wave_cases.h"

int main() {
    for (const wave_cases::WaveCase& c : wave_cases::kCases) {
        const std::vector<int32_t> wave = wave_cases::makeWave(c);
        FeatureMatrix block;
        const int32_t frames =
            computeFeatures(wave.data(), static_cast<int32_t>(wave.size()), c.rate, block);
        std::printf("case %s rate %" PRId32 " frames %" PRId32 "\n", c.name, c.rate, frames);
        for (int64_t i = 0; i < static_cast<int64_t>(frames) * kFeaturesPerFrame; ++i) {
            const double value = block[static_cast<std::size_t>(i)];
            uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            std::printf("%016" PRIx64 "\n", bits);
        }
    }
    return 0;
}
