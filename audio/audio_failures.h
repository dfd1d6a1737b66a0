// The failures of decoding a file, each with its identifier and its message, written once here
// for every room of audio/. Each sets `failure` and returns false, so that a caller can return it.
#pragma once

#include <cstdint>
#include <string>

#include "mfcc39_audio.h"

// The file cannot be opened or is not a regular file: `cause` says why.
bool failCannotRead(const std::string& path, const std::string& cause, AudioFailure& failure);
// A read of the file failed with the system's error `error` at byte `offset` of its `size` (-1
// for a stream, whose size is not known).
bool failRead(const std::string& path, int error, int64_t offset, int64_t size,
              AudioFailure& failure);
// The file's stream is damaged: `what` says where and how.
bool failCorrupt(const std::string& path, const std::string& what, AudioFailure& failure);
// libsndfile does not take the file as audio: `cause` is its message.
bool failNotAudio(const std::string& path, const std::string& cause, AudioFailure& failure);
// The file declares a channel count or a rate that no audio has.
bool failDeclares(const std::string& path, int32_t channels, int32_t rate, AudioFailure& failure);
// The file has `channels` channels, and `channel` (from 1) is not one of them.
bool failNoChannel(const std::string& path, int32_t channels, int32_t channel,
                   AudioFailure& failure);
// Sample `index` (from 0) is NaN.
bool failNan(const std::string& path, int64_t index, AudioFailure& failure);
// The file's rate is outside what the extraction takes.
bool failRate(const std::string& path, int32_t rate, AudioFailure& failure);
// The channel has more samples than one extraction takes.
bool failTooLong(const std::string& path, int64_t count, AudioFailure& failure);
// No memory: `what` names what was being done ("decode", "read").
bool failMemory(const std::string& path, const char* what, AudioFailure& failure);
// No memory for the block of `frames` frames.
bool failBlockMemory(const std::string& path, int32_t frames, AudioFailure& failure);
// The caller asked the call to stop.
bool failStopped(const std::string& path, AudioFailure& failure);
// The environment forces an arithmetic path that cannot run here.
bool failPath(const std::string& path, AudioFailure& failure);

// "1st", "2nd", "3rd", "4th" ... "11th", "12th", "13th", "21st" ...
std::string ordinal(int64_t n);

// The note of a file cut short, of which `read` samples were there: when they are fewer than the
// `declared` ones (-1 for none plausible), or the file ends early (SoundFile::endsEarly), what
// was read; else empty.
std::string lengthNote(int64_t read, int64_t declared, bool endsEarly);
