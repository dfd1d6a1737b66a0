/*
 * Computes the features of one recording's utterances and hands each result, good or failed, to
 * the caller's callback in request order. A command's output is first written to a temporary file,
 * and from there both kinds of recording take the same path. A recording used whole goes straight
 * through fileFeatures; one with segments is decoded once and cut for each utterance. What goes
 * wrong with the recording itself is reported for every utterance, while a bad segment fails
 * alone. A stop is no failure: it ends the work without a further callback.
 */
#include "recordings.h"

#include <cstring>
#include <new>

#include "decoding.h"
#include "identifiers.h"
#include "pipes.h"

namespace {
// Every utterance fails alike.
void failAll(const RecordingRequest& request, const char* identifier, const std::string& message,
             const UtteranceDone& done) {
    for (std::size_t k = 0; k < request.utterances.size(); ++k) {
        AudioFeatures failed;
        failed.failure.identifier = identifier;
        failed.failure.message = message;
        done(k, failed);
    }
}

// `text` with every `from` in it replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text. For a plain file `from` and `to` are the same
    // string, and searching from the start again would never end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Utterance `utterance` of the recording's samples.
AudioFeatures cut(const RecordingRequest& request, const AudioSamples& whole,
                  const Utterance& utterance) {
    AudioFeatures features;
    features.facts = whole.facts;
    const int32_t rate = whole.facts.rate;
    const auto total = static_cast<int64_t>(whole.samples.size());
    const SegmentSamples segment = segmentSamples(utterance.start, utterance.end, rate, total);
    if (!segment.problem.empty()) {
        features.failure.identifier = kBadSegmentId;
        features.failure.message = "the segment " + utterance.id + " of " + request.recording->id +
                                   ", " + utterance.startText + " to " + utterance.endText +
                                   " s, " + segment.problem;
        return features;
    }
    const int64_t count = segment.end - segment.first;
    // Checked before `count` is narrowed to the int32_t length that the feature code takes.
    if (count > INT32_MAX) {
        features.failure.identifier = kTooLongId;
        features.failure.message =
            "the segment " + utterance.id + " holds more than 2^31 - 1 samples";
        return features;
    }
    features.facts.samples = count;
    int32_t window = 0;
    int32_t shift = 0;
    featureFrameGeometry(rate, window, shift);
    // An END past the recording is cut to it, and noted only when it overshoots by more than one
    // frame shift. With a shift of 160 and 16000 samples, a wanted end of 16160 passes silently
    // and 16161 gets the note.
    if (segment.wanted - static_cast<double>(total) > shift) {
        features.facts.note = "its END, " + utterance.endText + " s, lies past the end of " +
                              request.recording->id + ": read to its end";
    }
    const std::vector<int32_t> samples(whole.samples.begin() + segment.first,
                                       whole.samples.begin() + segment.end);
    const auto length = static_cast<int32_t>(count);
    features.frames = featureFrameCount(length, rate);
    // A segment too short for one frame leaves with 0 frames, no block and no failure, which
    // differs from the -1 of a failure.
    if (features.frames > 0) {
        features.block.reset(
            new float[static_cast<std::size_t>(features.frames) * kFeaturesPerFrame]);
        const int32_t made = computeFeaturesInto(*request.context, samples.data(), length, rate,
                                                 features.block.get());
        // A count other than the expected one means the block is not fully made, so it is dropped
        // rather than handed on.
        if (made != features.frames) {
            features.frames = -1;
            features.block.reset();
            features.failure.identifier = kOutOfMemoryId;
            features.failure.message =
                "the features of the segment " + utterance.id + " could not be computed";
        }
    }
    return features;
}
}  // namespace

// Returns false only when the run stopped; utterances already handed to `done` stay reported. A
// recording that failed returns true, its failures having gone through `done`.
// `request.utterances` must not be empty.
bool recordingFeatures(const RecordingRequest& request, const UtteranceDone& done) {
    const Recording& recording = *request.recording;
    // Declared out here because the file is read by its path after the command's block has ended.
    TemporaryFile held;
    std::string path = recording.source;
    std::string shown = "'" + recording.source + "'";
    if (recording.command) {
        shown = "the output of '" + recording.source + " |'";
        std::string error;
        if (!held.create(request.scratchFolder, "pipe.audio", *request.names, error)) {
            failAll(request, kWriteFailedId, "cannot hold " + shown + ": " + error, done);
            return true;
        }
        const PipeOutcome outcome = runPipe(recording.source, held.fd(), *request.stop);
        // Must come before the test of `ok`, or a command killed by the stop would be reported as
        // failed.
        if (outcome.stopped) {
            return false;
        }
        if (!outcome.ok) {
            failAll(request, kPipeFailedId,
                    "the command '" + recording.source + " |' of " + recording.id + " " +
                        outcome.message,
                    done);
            return true;
        }
        path = request.scratchPath + "/" + held.name();
    }
    const AudioRequest audio{path,           request.channel, request.normalise,
                             request.stop,   request.context, {},
                             request.decoder};
    // What decoding says of the file, of a command's output as of that.
    const auto said = [&](AudioFeatures& features) {
        // Decoding names the path it read, which for a command is the temporary file; the user is
        // shown the command instead.
        features.failure.message = replaced(features.failure.message, "'" + path + "'", shown);
        if (recording.command) {
            features.facts.note.clear();  // a stream's header never knows its length
        }
    };
    // A recording used whole must have a single utterance: only index 0 is reported here.
    if (!request.utterances.front()->segment) {
        AudioFeatures features = fileFeatures(audio);
        // A stop during decoding arrives as a failure and is filtered out before it can reach
        // `done`.
        if (features.frames < 0 && stoppedBy(features.failure)) {
            return false;
        }
        said(features);
        done(0, features);
        return true;
    }
    AudioSamples whole = readChannel(audio);
    if (!whole.read) {
        if (stoppedBy(whole.failure)) {
            return false;
        }
        AudioFeatures failed;
        failed.failure = whole.failure;
        said(failed);
        failAll(request, failed.failure.identifier, failed.failure.message, done);
        return true;
    }
    for (std::size_t k = 0; k < request.utterances.size(); ++k) {
        // `cut` does not read `stop` itself, so a recording with many segments is interrupted
        // here, between two of them.
        if (request.stop->load()) {
            return false;
        }
        AudioFeatures features = cut(request, whole, *request.utterances[k]);
        said(features);
        done(k, features);
    }
    return true;
}
