// One extraction on a path, or one pass of the float floor, on the benchmarks' speech-like
// audio: count_once PATH|floor RATE SECONDS. Under callgrind, whose counts do not drift with the
// machine's load, only extractOnce or floorOnce is counted (--toggle-collect).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arithmetic_path.h"
#include "extraction.h"
#include "mfcc39.h"
#include "speech_like_audio.h"

#if defined(MFCC39_FLOAT_FLOOR)
#include "float_floor.h"
#endif

namespace {
// Not inlined, so that callgrind can count it alone.
__attribute__((noinline)) int32_t extractOnce(const std::vector<int32_t>& audio, int32_t rate,
                                              ArithmeticPath path, float* block) {
    return computeFeaturesOnPath(audio.data(), static_cast<int32_t>(audio.size()), rate, path,
                                 block);
}

#if defined(MFCC39_FLOAT_FLOOR)
__attribute__((noinline)) int32_t floorOnce(FloatFloor& floor, const std::vector<int32_t>& audio,
                                            std::vector<float>& block) {
    return floatFloorFeatures(floor, audio, block);
}
#endif
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PATH|floor RATE SECONDS\n", argv[0]);
        return 2;
    }
    const auto rate = static_cast<int32_t>(std::atoi(argv[2]));
    const std::vector<int32_t> audio = speechLikeAudio(rate, std::atoi(argv[3]));
    const int32_t frames = featureFrameCount(static_cast<int32_t>(audio.size()), rate);
    std::vector<float> block(static_cast<std::size_t>(frames > 0 ? frames : 0) * kFeaturesPerFrame);
    int32_t made = 0;
    ArithmeticPath path = ArithmeticPath::kPairs;
    if (std::strcmp(argv[1], "floor") == 0) {
#if defined(MFCC39_FLOAT_FLOOR)
        const auto floor = makeFloatFloor(rate);
        made = floor ? floorOnce(*floor, audio, block) : -1;
#else
        std::fprintf(stderr, "built without FFTW: no floor\n");
        return 1;
#endif
    } else if (pathByName(argv[1], path)) {
        made = extractOnce(audio, rate, path, block.data());
    } else {
        std::fprintf(stderr, "%s: no such path\n", argv[1]);
        return 2;
    }
    std::printf("%d frames\n", made);
    return made == frames ? 0 : 1;
}
