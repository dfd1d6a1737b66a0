// The split of one corpus file's time in the engine: the look at its header that progress takes,
// decoding its channel, the extraction, the two together as a run does them (a stretch at a
// time), the digest, and writing each format.
// One file of 6 s of speech-like audio at 16 kHz, 16-bit WAV, as the corpus benchmark's files
// average; times per file, in microseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "digest.h"
#include "files.h"
#include "mfcc39.h"
#include "mfcc39_audio.h"
#include "mfcc39_corpus.h"
#include "speech_like_audio.h"
#include "writers.h"

namespace {
constexpr int32_t kRate = 16000;
constexpr int32_t kSeconds = 6;
constexpr int kSampleShift = 8;      // 8-bit values to the top of 16 bits
constexpr int kDitherModulus = 251;  // a fixed low byte below each value, as in a real file

// The file the benchmarks read, made once in a folder of its own, removed at the end.
class OneFile {
  public:
    OneFile() {
        char pattern[] = "/tmp/mfcc39_bench_corpus.XXXXXX";
        folder_ = mkdtemp(pattern) != nullptr ? pattern : "";
        path_ = folder_ + "/speech.wav";
        const std::vector<int32_t> audio = speechLikeAudio(kRate, kSeconds);
        std::vector<int16_t> samples(audio.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            samples[i] = static_cast<int16_t>(audio[i] * (1 << kSampleShift) +
                                              static_cast<int32_t>(i % kDitherModulus));
        }
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (file == nullptr ||
            sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) !=
                static_cast<sf_count_t>(samples.size()) ||
            sf_close(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path_.c_str());
            std::exit(1);
        }
    }
    ~OneFile() {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::string path_;
};

const OneFile& file() {
    static const OneFile made;  // made on first use, by the first benchmark to run
    return made;
}

// The file's first channel, as a run reads it.
AudioRequest request() {
    AudioRequest request;
    request.path = file().path();
    return request;
}

void perFile(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
}

void Decode(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(readChannel(request()));
    }
    perFile(state);
}

void Extract(benchmark::State& state) {
    const AudioSamples decoded = readChannel(request());
    const std::vector<int32_t> values(decoded.samples.begin(), decoded.samples.end());
    for (auto _ : state) {
        FeatureMatrix block;
        benchmark::DoNotOptimize(
            computeFeatures(values.data(), static_cast<int32_t>(values.size()), kRate, block));
    }
    perFile(state);
}

// As a worker of a run does them: its extraction's tables and its decoder's buffers kept from
// one file to the next.
void DecodeAndExtract(benchmark::State& state) {
    FeatureContext context;
    DecoderState decoder;
    AudioRequest kept = request();
    kept.context = &context;
    kept.decoder = &decoder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fileFeatures(kept));
    }
    perFile(state);
}

// The look at the file's header that progress costs a run, once a file when the plan is made, on
// a worker's decoder buffers.
void Header(benchmark::State& state) {
    DecoderState decoder;
    AudioRequest kept = request();
    kept.decoder = &decoder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(declaredLength(kept));
    }
    perFile(state);
}

// The features of the file, for the stages after the extraction.
struct Features {
    FeatureMatrix block;
    int32_t frames = 0;
};

Features features() {
    AudioFeatures decoded = fileFeatures(request());
    Features made;
    made.frames = decoded.frames;
    made.block = std::move(decoded.block);
    return made;
}

void Digest(benchmark::State& state) {
    const Features made = features();
    for (auto _ : state) {
        benchmark::DoNotOptimize(featuresDigest(made.block.get(), made.frames));
    }
    perFile(state);
}

// Writing one output as a run does: a temporary file, the format's bytes, then the rename.
template <bool kMat>
void Write(benchmark::State& state) {
    const Descriptor folder(open(file().folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Features made = features();
    const std::size_t values = static_cast<std::size_t>(made.frames) * kFeaturesPerFrame;
    const std::string name = kMat ? "out.mat" : "out.npy";
    TemporaryNames names("0123456789abcdef");
    for (auto _ : state) {
        state.PauseTiming();
        FeatureMatrix block(new float[values]);  // writeMat releases the block it is given
        std::copy(made.block.get(), made.block.get() + values, block.get());
        state.ResumeTiming();
        TemporaryFile output;
        std::string error;
        output.create(folder.get(), name, names, error);
        if constexpr (kMat) {
            writeMat(output.fd(), block, made.frames, kRate, file().path(), error);
        } else {
            writeNpy(output.fd(), block.get(), made.frames);
        }
        output.commit(error);
    }
    unlinkat(folder.get(), name.c_str(), 0);
    perFile(state);
}
}  // namespace

BENCHMARK(Header)->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(Extract)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeAndExtract)->Unit(benchmark::kMicrosecond);
BENCHMARK(Digest)->Unit(benchmark::kMicrosecond);
BENCHMARK(Write<false>)->Name("WriteNpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(Write<true>)->Name("WriteMat")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
