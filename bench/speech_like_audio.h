// Deterministic speech-like test audio for the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

// `seconds` of audio at `rate` as 8-bit values (-128 ... 127): voiced syllables (a glottal pulse
// train through three formant resonators, with a rising and falling envelope and a gliding
// pitch), fricatives (shaped noise) and pauses (faint noise), in a pseudo-random but fixed order.
std::vector<int32_t> speechLikeAudio(int32_t rate, int32_t seconds);
