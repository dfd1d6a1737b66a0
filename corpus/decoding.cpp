/*
 * Turns the facts of a decoded file, or its failure, into a report note, a stop test and a summary
 * with levels in decibels.
 */
#include "decoding.h"

#include <cmath>
#include <cstring>

#include "digest.h"
#include "host_messages.h"
#include "identifiers.h"
#include "unit_samples.h"

std::string fileNote(const AudioFacts& facts, Normalise normalise) {
    std::string note = facts.note;
    if (normalise == Normalise::kNone && isQuietPeak(facts.peak)) {
        note += (note.empty() ? "" : "; ") +
                std::string(quietFileWarning(kDecibelsPerDecade * std::log10(facts.peak)).text);
    }
    return note;
}

bool stoppedBy(const AudioFailure& failure) {
    // Compares the text, since equal identifiers need not share one address.
    return std::strcmp(failure.identifier, kStoppedId) == 0;
}

FileSummary summaryOf(const AudioFacts& facts, int32_t frames, const float* block) {
    FileSummary summary;
    summary.rate = facts.rate;
    summary.seconds = static_cast<double>(facts.samples) / static_cast<double>(facts.rate);
    summary.peakDb = kDecibelsPerDecade * std::log10(facts.peak);  // -inf for silence
    summary.frames = frames;
    // A negative count leaves sha256 as constructed and never reads block; zero still gets a
    // digest.
    if (frames >= 0) {  // no frames: the digest of no bytes
        summary.sha256 = featuresDigest(block, frames);
    }
    return summary;
}
