// What progress follows of the threads' decoding: the length each entry's header declares and the
// passes its decoding makes, read when the plan is made; each thread's entry under way and the
// samples of it decoded so far, read while the threads work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mfcc39_audio.h"

class DecodingWatch {
  public:
    // For a plan of `entries` entries and `threads` threads, nothing declared or under way.
    DecodingWatch(std::size_t entries, std::size_t threads);

    // Entry i declares `length`, its decoding taking `passes` passes; once per entry, from any
    // thread.
    void declare(std::size_t i, const DeclaredLength& length, int32_t passes);

    // The seconds of audio each entry declares: 0 for an entry not `decoded` (nothing to decode
    // there), NaN for one whose header does not tell.
    std::vector<double> declaredSeconds(const std::vector<bool>& decoded) const;

    // Thread `thread` begins entry i: the counter its decoding moves, set to 0.
    std::atomic<int64_t>* begin(std::size_t thread, std::size_t i);

    // Thread `thread` is done with its entry.
    void end(std::size_t thread);

    // The seconds decoded so far of the entries under way, each no more than its header declares;
    // from any thread.
    double underWay() const;

  private:
    std::vector<DeclaredLength> declared_;
    std::vector<int32_t> passes_;
    std::vector<std::atomic<int64_t>> decoding_;  // each thread's entry, -1 for none
    std::vector<std::atomic<int64_t>> decodedSamples_;
};
