// What the corpus engine's unit tests share: a scratch folder removed with everything in it, files
// written into it, a limit on the size of files that makes writes fail for real, and 16-bit WAV
// files written here byte by byte (not by the decoder under test).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A new, empty folder below the system's temporary folder, removed with its contents when it
// goes.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mfcc39-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

// Writes `bytes` to `path`, making its folders.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
        std::abort();
    }
}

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

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A mono 16-bit PCM WAV file of these samples, laid out as the format describes.
inline std::string wav16(const std::vector<int16_t>& samples, uint32_t rate) {
    constexpr uint32_t kFormatBytes = 16;
    constexpr uint16_t kPcm = 1;
    constexpr uint16_t kBytesPerSample = 2;
    const auto dataBytes = static_cast<uint32_t>(samples.size() * kBytesPerSample);
    std::string out;
    const auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    out += "RIFF";
    put(36 + dataBytes, 4);
    out += "WAVEfmt ";
    put(kFormatBytes, 4);
    put(kPcm, 2);
    put(1, 2);  // channels
    put(rate, 4);
    put(rate * kBytesPerSample, 4);
    put(kBytesPerSample, 2);
    put(16, 2);  // bits per sample
    out += "data";
    put(dataBytes, 4);
    for (const int16_t sample : samples) {
        put(static_cast<uint16_t>(sample), 2);
    }
    return out;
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
