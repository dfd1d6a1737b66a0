// A file's channel read whole, as the 8-bit values the extraction takes.
#include <new>

#include "audio_failures.h"
#include "byte_source.h"
#include "channel_reader.h"
#include "decoder_state.h"
#include "mfcc39_audio.h"
#include "sound_file.h"

namespace {
// Samples converted at a time on their way to 8 bits.
constexpr int64_t kChunkSamples = 4096;
}  // namespace

// Peak normalisation decodes the channel twice, once to measure it and once to convert it; `read`
// turns true only after the last check, so every earlier return leaves it false.
AudioSamples readChannel(const AudioRequest& request) {
    AudioSamples result;
    DecoderBuffers own;
    DecoderBuffers& decoding = buffersFor(request, own);
    const OpenBytes bytes(decoding.bytes);
    if (!bytes.source.open(request, result.failure)) {
        return result;
    }
    SoundFile file(bytes.source);
    ReaderBuffers& buffers = decoding.reader;
    double divisor = 1.0;
    if (request.normalise == Normalise::kPeak) {
        PassTotals measured;
        if (!measureChannel(file, request, buffers, measured, result.facts, result.failure)) {
            return result;
        }
        // A channel of zeros keeps the divisor 1, as 0 / 0 would give NaN; with a peak of 0.5, a
        // sample of 0.25 becomes 0.5.
        if (measured.peak > 0.0) {
            divisor = measured.peak;
        }
    }
    // Opened again because measuring read to the end, and this pass must start at the first
    // sample.
    if (!openChannel(file, request, result.facts, result.failure)) {
        return result;
    }
    const int64_t declared = file.declaredSamples();
    ChannelReader reader(file, request.channel, divisor, buffers, nullptr);
    std::vector<int8_t>& samples = result.samples;
    try {
        // The declared length only sizes the reservation; the loop goes by what is decoded.
        if (declared > 0) {
            samples.reserve(static_cast<std::size_t>(declared));
        }
        std::vector<int32_t>& converted = buffers.converted;
        converted.resize(static_cast<std::size_t>(kChunkSamples));
        // A short chunk ends the loop: 10000 samples come as 4096, 4096 and 1808, while 8192 need
        // a third read that gives 0.
        for (int64_t count = kChunkSamples; count == kChunkSamples;) {
            count = reader.read(converted.data(), kChunkSamples);
            if (count < 0) {
                throw std::bad_alloc();
            }
            // The reader converts a NaN to 0, so only its totals reveal one.
            if (reader.totals().firstNan >= 0) {
                samples.clear();
                failNan(request.path, reader.totals().firstNan, result.failure);
                return result;
            }
            samples.insert(samples.end(), converted.begin(), converted.begin() + count);
        }
    } catch (const std::bad_alloc&) {
        samples.clear();
        failMemory(request.path, "read", result.failure);
        return result;
    }
    AudioFacts& facts = result.facts;
    facts.samples = reader.totals().samples;
    // Taken before division, so this is the file's own peak even when normalised.
    facts.peak = reader.totals().peak;
    if (!file.checkPass(request.path, facts.samples, result.failure)) {
        samples.clear();
        return result;
    }
    facts.note = lengthNote(facts.samples, declared, file.endsEarly());
    result.read = true;
    return result;
}
