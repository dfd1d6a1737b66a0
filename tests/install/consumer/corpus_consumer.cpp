// A user's C++ program on the installed corpus engine: the features of an audio file's first
// channel through the engine (fileFeatures), which must equal those of the same file's samples
// through the extraction (readChannel, then computeFeatures), written as float32, frame after
// frame, to OUT.
//
//   corpus_consumer AUDIO OUT
#include <cstdio>
#include <cstring>
#include <vector>

#include "mfcc39.h"
#include "mfcc39_corpus.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corpus_consumer AUDIO OUT\n");
        return 2;
    }
    AudioRequest request;
    request.path = argv[1];
    const AudioFeatures features = fileFeatures(request);
    if (features.frames < 1) {
        std::fprintf(stderr, "%s: %s\n", features.failure.identifier,
                     features.failure.message.c_str());
        return 1;
    }
    const AudioSamples samples = readChannel(request);
    if (!samples.read) {
        std::fprintf(stderr, "%s: %s\n", samples.failure.identifier,
                     samples.failure.message.c_str());
        return 1;
    }
    const std::vector<int32_t> wide(samples.samples.begin(), samples.samples.end());
    FeatureMatrix again;
    const int32_t frames = features.frames;
    const size_t values = static_cast<size_t>(frames) * kFeaturesPerFrame;
    if (computeFeatures(wide.data(), static_cast<int32_t>(wide.size()), samples.facts.rate,
                        again) != frames ||
        std::memcmp(features.block.get(), again.get(), values * sizeof(float)) != 0) {
        std::fprintf(stderr, "the engine and the extraction give different features\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(features.block.get(), sizeof(float), values, out) == values;
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%d frames at %d Hz\n", frames, samples.facts.rate);
    return 0;
}
