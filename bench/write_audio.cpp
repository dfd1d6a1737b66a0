// Writes the benchmarks' speech-like audio as raw signed 8-bit samples, for timing the module in
// a host on the same input: write_audio RATE SECONDS FILE.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "speech_like_audio.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RATE SECONDS FILE\n", argv[0]);
        return 2;
    }
    const auto rate = static_cast<int32_t>(std::atoi(argv[1]));
    const auto seconds = static_cast<int32_t>(std::atoi(argv[2]));
    const std::vector<int32_t> audio = speechLikeAudio(rate, seconds);
    std::vector<signed char> bytes(audio.begin(), audio.end());
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
