/*
 * Turns per-thread sample counters into seconds of audio for progress. Lengths and passes are
 * plain vectors, so every declare must be over before underWay reads them; begin and end then
 * bracket each entry through atomics while threads work.
 */
#include "decoding_watch.h"

#include <algorithm>
#include <limits>

DecodingWatch::DecodingWatch(std::size_t entries, std::size_t threads)
    : declared_(entries), passes_(entries, 1), decoding_(threads), decodedSamples_(threads) {
    // Zero would name the plan's first entry, so idle threads need -1.
    for (std::atomic<int64_t>& entry : decoding_) {
        entry.store(-1);
    }
}

void DecodingWatch::declare(std::size_t i, const DeclaredLength& length, int32_t passes) {
    declared_[i] = length;
    passes_[i] = passes;
}

std::vector<double> DecodingWatch::declaredSeconds(const std::vector<bool>& decoded) const {
    std::vector<double> seconds(declared_.size(), 0.0);
    for (std::size_t i = 0; i < declared_.size(); ++i) {
        if (decoded[i]) {
            const DeclaredLength& length = declared_[i];
            seconds[i] = length.samples >= 0 && length.rate > 0
                             ? static_cast<double>(length.samples) / length.rate
                             : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return seconds;
}

std::atomic<int64_t>* DecodingWatch::begin(std::size_t thread, std::size_t i) {
    // Reset before the entry is published, or underWay could credit it with the previous entry's
    // samples.
    decodedSamples_[thread].store(0, std::memory_order_relaxed);
    decoding_[thread].store(static_cast<int64_t>(i));
    return &decodedSamples_[thread];
}

void DecodingWatch::end(std::size_t thread) {
    decoding_[thread].store(-1);
}

double DecodingWatch::underWay() const {
    double seconds = 0.0;
    for (std::size_t t = 0; t < decoding_.size(); ++t) {
        const int64_t i = decoding_[t].load();
        if (i < 0) {
            continue;
        }
        const DeclaredLength& length = declared_[static_cast<std::size_t>(i)];
        if (length.samples > 0 && length.rate > 0) {
            // The counter runs across all passes: 48000 counted over 2 passes is 24000 samples,
            // 1.5 s at 16000 Hz, or 1 s if the header declares only 16000.
            const int64_t decoded = decodedSamples_[t].load(std::memory_order_relaxed) /
                                    passes_[static_cast<std::size_t>(i)];
            seconds += static_cast<double>(std::min(decoded, length.samples)) / length.rate;
        }
    }
    return seconds;
}
