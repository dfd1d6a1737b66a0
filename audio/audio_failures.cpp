/*
 * Turns the ways decoding can go wrong into an identifier plus a readable sentence. The fail
 * functions word the message around the quoted path and end in the local helper, which fills the
 * caller's AudioFailure and supplies the false they hand back. Several causes share one
 * identifier, so only the message tells an unreadable file from one that is not audio or holds
 * NaN. The ordinal and length note helpers merely return text and touch no failure.
 */
#include "audio_failures.h"

#include <cstring>
#include <utility>

#include "host_messages.h"
#include "identifiers.h"
#include "sound_file.h"

namespace {
// Overwrites both fields, so a failure reported later into the same object replaces the earlier
// one.
bool fail(AudioFailure& failure, const char* identifier, std::string message) {
    failure.identifier = identifier;
    failure.message = std::move(message);
    return false;
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}
}  // namespace

std::string ordinal(int64_t n) {
    const int64_t lastTwo = n % 100;
    const int64_t last = n % 10;
    const char* suffix = "th";
    // The last two digits are tested first because 11 to 13 take "th" whatever their last digit:
    // 111 gives "111th", while 121 falls through to its last digit and gives "121st". Zero and
    // negative numbers also end in "th", as a negative remainder matches none of 1, 2 or 3.
    if (lastTwo < 11 || lastTwo > 13) {
        suffix = last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    }
    return std::to_string(n) + suffix;
}

bool failRead(const std::string& path, int error, int64_t offset, int64_t size,
              AudioFailure& failure) {
    // The error code comes in as an argument, so building the strings here cannot disturb it as it
    // could errno. With offset 4096 and size 10000 the message ends "at byte 4096 of its 10000"; a
    // negative size drops the last part.
    return fail(failure, kReadFailedId,
                "cannot read " + quoted(path) + ": " + std::strerror(error) + " at byte " +
                    std::to_string(offset) +
                    (size < 0 ? std::string() : " of its " + std::to_string(size)));
}

bool failCorrupt(const std::string& path, const std::string& what, AudioFailure& failure) {
    return fail(failure, kCorruptAudioId, quoted(path) + " is damaged: " + what);
}

bool failCannotRead(const std::string& path, const std::string& cause, AudioFailure& failure) {
    return fail(failure, kBadFileId, "cannot read " + quoted(path) + ": " + cause);
}

bool failNotAudio(const std::string& path, const std::string& cause, AudioFailure& failure) {
    return fail(failure, kBadFileId, "cannot read " + quoted(path) + " as audio: " + cause);
}

bool failDeclares(const std::string& path, int32_t channels, int32_t rate, AudioFailure& failure) {
    return failNotAudio(
        path,
        "it declares " + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz",
        failure);
}

// The channel is counted from 1 and may be out of range on either side: asking a stereo file for 3
// gives "has 2 channels: there is no 3rd one", and 0 gives "0th".
bool failNoChannel(const std::string& path, int32_t channels, int32_t channel,
                   AudioFailure& failure) {
    return fail(failure, kBadChannelId,
                quoted(path) + " has " + std::to_string(channels) +
                    (channels == 1 ? " channel" : " channels") + ": there is no " +
                    ordinal(channel) + " one");
}

bool failNan(const std::string& path, int64_t index, AudioFailure& failure) {
    return fail(failure, kBadFileId,
                quoted(path) + " holds NaN, which has no 8-bit value, in its " +
                    ordinal(index + 1) + " sample");
}

bool failRate(const std::string& path, int32_t rate, AudioFailure& failure) {
    return fail(failure, kBadRateId,
                quoted(path) + " is sampled at " + std::to_string(rate) +
                    " Hz: the rate must lie from " + std::to_string(kMinRate) + " to " +
                    std::to_string(kMaxRate) + " Hz");
}

bool failTooLong(const std::string& path, int64_t count, AudioFailure& failure) {
    return fail(failure, kTooLongId,
                quoted(path) + " has " + std::to_string(count) + " samples, more than the " +
                    std::to_string(kMostSamples) + " one extraction takes");
}

// The text of `what` follows "not enough memory to" directly, so it must be a bare verb.
bool failMemory(const std::string& path, const char* what, AudioFailure& failure) {
    return fail(failure, kOutOfMemoryId,
                std::string("not enough memory to ") + what + " " + quoted(path));
}

bool failBlockMemory(const std::string& path, int32_t frames, AudioFailure& failure) {
    return fail(failure, kOutOfMemoryId,
                "not enough memory for the features of " + quoted(path) + " (" +
                    std::to_string(frames) + " frames)");
}

bool failStopped(const std::string& path, AudioFailure& failure) {
    return fail(failure, kStoppedId, "stopped before " + quoted(path) + " was done");
}

bool failPath(const std::string& path, AudioFailure& failure) {
    return fail(
        failure, kPathId,
        "cannot compute the features of " + quoted(path) + ": " + pathUnavailableError().text);
}

std::string lengthNote(int64_t read, int64_t declared, bool endsEarly) {
    // A declared length of -1 never passes this test, since a count of samples read is at least 0;
    // only the flag below can then yield a note. The test comes first because it can give numbers,
    // such as 900 of 1000.
    if (read < declared) {
        return "truncated: the file ends after " + std::to_string(read) + " of the " +
               std::to_string(declared) + " samples its header declares; read to its end";
    }
    if (endsEarly) {
        return "truncated: the file is shorter than its header declares; read to its end";
    }
    return "";
}
