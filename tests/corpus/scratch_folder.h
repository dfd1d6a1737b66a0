// What the corpus engine's unit tests share beside a scratch folder (tests/support/scratch.h): a
// limit on the size of files that makes writes fail for real, and 16-bit WAV files written byte
// by byte (not by the decoder under test).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"
#include "wav_bytes.h"

// Every write of this process past `bytes` fails with EFBIG, for as long as it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
            std::abort();
        }
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::abort();
        }
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

// The names in a folder, hidden ones too, sorted.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A mono 16-bit PCM WAV file of these samples, laid out as the format describes.
inline std::string wav16(const std::vector<int16_t>& samples, uint32_t rate) {
    WavLayout layout;
    layout.rate = rate;
    return wavBytes(layout, std::vector<int64_t>(samples.begin(), samples.end()));
}

// `count` samples of a sweep over the 16-bit range, different for each `seed`.
inline std::vector<int16_t> someSamples(std::size_t count, int seed) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(
            static_cast<int32_t>((i * 7919 + static_cast<std::size_t>(seed) * 104729) % 65536) -
            32768);
    }
    return samples;
}
