// features_dump RATE SAMPLES FEATURES: the extraction's block for a file of samples, for the host
// tests to compare the module against. SAMPLES holds native signed 32-bit integers; FEATURES
// receives T x 39 native floats, frame after frame.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mfcc39.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: features_dump RATE SAMPLES FEATURES\n");
        return 2;
    }
    errno = 0;
    char* end = nullptr;
    const long rate = std::strtol(argv[1], &end, 10);
    if (errno != 0 || *end != '\0' || rate < kMinRate || rate > kMaxRate) {
        std::fprintf(stderr, "features_dump: bad rate %s\n", argv[1]);
        return 2;
    }
    std::FILE* in = std::fopen(argv[2], "rb");
    if (in == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<int32_t> samples;
    int32_t sample = 0;
    while (std::fread(&sample, sizeof sample, 1, in) == 1) {
        samples.push_back(sample);
    }
    std::fclose(in);
    FeatureMatrix block;
    const int32_t frames = computeFeatures(samples.data(), static_cast<int32_t>(samples.size()),
                                           static_cast<int32_t>(rate), block);
    if (frames < 0) {
        std::fprintf(stderr, "features_dump: extraction failed (%d)\n", static_cast<int>(frames));
        return 1;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    const std::size_t values = static_cast<std::size_t>(frames) * kFeaturesPerFrame;
    const bool written = std::fwrite(block.get(), sizeof(float), values, out) == values;
    return std::fclose(out) == 0 && written ? 0 : 1;
}
