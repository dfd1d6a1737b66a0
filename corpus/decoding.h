// What the engine makes of the audio floor's results (mfcc39_audio.h): whether a file was left
// undone, and what the report says of a decoded file.
#pragma once

#include <cstdint>

#include "mfcc39.h"
#include "mfcc39_audio.h"
#include "mfcc39_corpus.h"

// What the report's message says of a decoded file: the facts' note (a file shorter than its header
// declares) and, for a quiet file read without normalisation (isQuietPeak), mfcc39:quietAudio's
// note, joined by "; "; empty for neither.
std::string fileNote(const AudioFacts& facts, Normalise normalise);

// Whether decoding gave up because the run stopped: such a file is not done.
bool stoppedBy(const AudioFailure& failure);

// What the report says of a decoded file: its rate, duration and peak; its frames and their
// digest when `frames` >= 0 (none for a failure or for samples alone).
FileSummary summaryOf(const AudioFacts& facts, int32_t frames, const float* block);
