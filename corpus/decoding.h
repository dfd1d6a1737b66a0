// The engine's one use of the audio floor: a file's features or samples as the run and the
// one-file commands take them, and what the report says of a decoded file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "mfcc39.h"
#include "mfcc39_audio.h"
#include "mfcc39_corpus.h"

// What to decode: a channel of a file (1 for the first), scaled or not; `stop`, when given, is
// polled between stretches.
struct DecodeRequest {
    std::string path;
    int32_t channel = 1;
    Normalise normalise = Normalise::kNone;
    const std::atomic<bool>* stop = nullptr;
};

// A file's features, or why there are none.
struct DecodedFeatures {
    int32_t frames = -1;  // T >= 0; -1 for a failure
    FeatureMatrix block;  // T x 39; null when T is 0
    AudioFacts facts;     // what decoding found, also after a failure where known
    AudioFailure failure;
};

// The features of the request's channel; false with `decoded.failure` set.
bool decodeFeatures(const DecodeRequest& request, DecodedFeatures& decoded);

// The 8-bit samples of the request's channel, whole; false with `failure` set.
bool decodeSamples(const DecodeRequest& request, std::vector<int8_t>& samples, AudioFacts& facts,
                   AudioFailure& failure);

// Whether decoding gave up because the run stopped: such a file is not done.
bool stoppedBy(const AudioFailure& failure);

// What the report says of a decoded file: its rate, duration and peak; its frames and their
// digest when `frames` >= 0 (none for a failure or for samples alone).
FileSummary summaryOf(const AudioFacts& facts, int32_t frames, const float* block);
