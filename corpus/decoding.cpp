#include "decoding.h"

#include <cmath>
#include <cstring>

#include "digest.h"
#include "identifiers.h"

namespace {
constexpr double kDecibelsPerDecade = 20.0;
}  // namespace

bool stoppedBy(const AudioFailure& failure) {
    return std::strcmp(failure.identifier, kStoppedId) == 0;
}

FileSummary summaryOf(const AudioFacts& facts, int32_t frames, const float* block) {
    FileSummary summary;
    summary.rate = facts.rate;
    summary.seconds = static_cast<double>(facts.samples) / static_cast<double>(facts.rate);
    summary.peakDb = kDecibelsPerDecade * std::log10(facts.peak);  // -inf for silence
    summary.frames = frames;
    if (frames >= 0) {  // no frames: the digest of no bytes
        summary.sha256 = featuresDigest(block, frames);
    }
    return summary;
}
