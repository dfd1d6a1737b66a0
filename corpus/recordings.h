// A data directory's recording and the utterances cut from it: the recording is had once (a file
// read as it is, or a command's output held in a temporary file first, since a pipe cannot be
// read twice or sought in), and each utterance of segments is cut out of its samples by the rule
// of segments (data_directory.h), so that a long recording is decoded once for all of its
// segments.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "data_directory.h"
#include "files.h"
#include "mfcc39.h"
#include "mfcc39_audio.h"

struct RecordingRequest {
    const Recording* recording = nullptr;
    std::vector<const Utterance*> utterances;  // of the recording, in plan order
    int32_t channel = 1;
    Normalise normalise = Normalise::kNone;
    const std::atomic<bool>* stop = nullptr;  // the run's: polled while a command runs, and more
    FeatureContext* context = nullptr;        // the thread's
    DecoderState* decoder = nullptr;          // the thread's
    // Where a command's output is held: an open folder, its path, and the run's names there.
    int scratchFolder = -1;
    std::string scratchPath;
    TemporaryNames* names = nullptr;
};

// What became of utterance k: its features, or their failure (frames -1): mfcc39:pipeFailed,
// mfcc39:badSegment or a decoding's failure, each naming the recording.
using UtteranceDone = std::function<void(std::size_t k, AudioFeatures& features)>;

// Computes the utterances' features, calling `done` once for each of them in order; false when the
// run stopped first (the utterances not told are not done).
bool recordingFeatures(const RecordingRequest& request, const UtteranceDone& done);
