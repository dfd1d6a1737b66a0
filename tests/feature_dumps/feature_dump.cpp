// The extraction's own features in the dump format (dump_format.h), on standard output: what the
// host tests hold each module to, and what two builds of the extraction are compared by.
//
//   feature_dump                every wave case (wave_cases.h)
//   feature_dump RATE SAMPLES   the samples in the file SAMPLES (native signed 32-bit integers)
//                               at RATE Hz, as the case "samples"
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "dump_format.h"
#include "mfcc39.h"
#include "wave_cases.h"

namespace {

// Writes the features of `samples` as one case; false when the extraction fails.
bool dumpCase(const char* name, const std::vector<int32_t>& samples, int32_t rate) {
    FeatureMatrix block;
    const int32_t frames =
        computeFeatures(samples.data(), static_cast<int32_t>(samples.size()), rate, block);
    if (frames < 0) {
        std::fprintf(stderr, "feature_dump: the extraction failed (%d) for %s\n",
                     static_cast<int>(frames), name);
        return false;
    }
    dump_format::writeHeader(stdout, name, rate, frames);
    const std::size_t values = static_cast<std::size_t>(frames) * kFeaturesPerFrame;
    for (std::size_t i = 0; i < values; ++i) {
        dump_format::writeValue(stdout, block[i]);
    }
    return true;
}

bool readSamples(const char* path, std::vector<int32_t>& samples) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "feature_dump: cannot read %s\n", path);
        return false;
    }
    for (int32_t sample = 0; in.read(reinterpret_cast<char*>(&sample), sizeof sample);) {
        samples.push_back(sample);
    }
    if (in.gcount() != 0) {
        std::fprintf(stderr, "feature_dump: %s is not a whole number of samples\n", path);
        return false;
    }
    return true;
}

// Whether everything reached standard output.
bool written() {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        for (const wave_cases::WaveCase& c : wave_cases::kCases) {
            if (!dumpCase(c.name, wave_cases::makeWave(c), c.rate)) {
                return 1;
            }
        }
        return written() ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: feature_dump [RATE SAMPLES]\n");
        return 2;
    }
    errno = 0;
    char* end = nullptr;
    const long rate = std::strtol(argv[1], &end, 10);
    if (errno != 0 || *end != '\0' || rate < kMinRate || rate > kMaxRate) {
        std::fprintf(stderr, "feature_dump: bad rate %s\n", argv[1]);
        return 2;
    }
    std::vector<int32_t> samples;
    if (!readSamples(argv[2], samples)) {
        return 1;
    }
    return dumpCase("samples", samples, static_cast<int32_t>(rate)) && written() ? 0 : 1;
}
