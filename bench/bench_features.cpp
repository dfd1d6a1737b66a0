// Speed of the extraction: each stage alone, per frame, and computeFeatures end to end on ten
// minutes of speech-like audio, on the machine's fastest path and on each path it runs, next to
// the float floor (float_floor.h) where FFTW is installed. Counters: ns_per_frame, x_realtime
// (seconds of audio per second of CPU time) and ns_per_NlogN (per-frame time over N log2 N of the
// transform size). The console shows the two per-frame counters with the unit "s" that the library
// gives inverted rates: the numbers are nanoseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "arithmetic_path.h"
#include "cepstrum.h"
#include "extraction.h"
#include "frame_conditioning.h"
#include "frame_geometry.h"
#include "mel_filterbank.h"
#include "mfcc39.h"
#include "real_fft.h"
#include "regression.h"
#include "speech_like_audio.h"

#if defined(MFCC39_FLOAT_FLOOR)
#include "float_floor.h"
#endif

namespace {
constexpr int32_t kUtteranceSeconds = 600;  // the end-to-end input: ten minutes
constexpr int32_t kClipSeconds = 4;         // audio behind the per-stage pools
constexpr int32_t kPoolFrames = 64;         // distinct frames a stage cycles through
constexpr double kNanosecond = 1e-9;
const int32_t kEndToEndRates[] = {8000, 16000, 44100, 48000};
const ArithmeticPath kPaths[] = {ArithmeticPath::kPairs, ArithmeticPath::kWide,
                                 ArithmeticPath::kLanes2, ArithmeticPath::kLanes4,
                                 ArithmeticPath::kLanes8};

using benchmark::Counter;

// ns_per_frame and, for a transform of size N, ns_per_NlogN.
void addPerFrameCounters(benchmark::State& state, double framesPerIteration, int32_t fftSize) {
    const double nLogN = fftSize * std::log2(static_cast<double>(fftSize));
    state.counters["ns_per_frame"] = Counter(framesPerIteration * kNanosecond,
                                             Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["ns_per_NlogN"] = Counter(framesPerIteration * nLogN * kNanosecond,
                                             Counter::kIsIterationInvariantRate | Counter::kInvert);
}

FrameGeometry geometryOf(int32_t rate) {
    FrameGeometry geometry{};
    deriveGeometry(rate, geometry);
    return geometry;
}

// Per-frame inputs of every stage for the first kPoolFrames frames of a clip at one rate.
struct StagePool {
    FrameGeometry geometry{};
    std::vector<int32_t> audio;
    std::vector<float> hamming;
    const FrameKernels& kernels = *pathKernels(availablePath()).frame;
    FftPlan plan;
    FilterBank bank;
    FilterBankScratch bankScratch;
    CepstrumTables cepstrum{};
    std::vector<std::vector<float>> windowed;  // FFT work vectors before the transform
    std::vector<std::vector<float>> spectra;   // and after it
    std::vector<std::vector<float>> channels;  // the logged channels of each spectrum

    explicit StagePool(int32_t rate)
        : geometry(geometryOf(rate)), audio(speechLikeAudio(rate, kClipSeconds)) {
        const int32_t n = geometry.windowLength;
        const int32_t fftSize = geometry.fftSize;
        hamming.resize(static_cast<std::size_t>(n));
        buildHammingWindow(n, hamming.data());
        buildFftPlan(fftSize, kernels.fftLayout, plan);
        buildFilterBank(fftSize, geometry.samplePeriod, bank);
        prepareFilterBankScratch(bank, bankScratch);
        buildCepstrumTables(cepstrum);
        for (int32_t t = 0; t < kPoolFrames; ++t) {
            // Frames spread over the clip, so that voiced, noisy and quiet ones all appear.
            const std::size_t start = static_cast<std::size_t>(t) *
                                      (audio.size() - static_cast<std::size_t>(n)) / kPoolFrames;
            std::vector<float> fft(static_cast<std::size_t>(fftSize));
            kernels.condition(audio.data() + start, n, hamming.data(), fft.data(), fftSize);
            windowed.push_back(fft);
            kernels.realFft(plan, fft.data());
            spectra.push_back(fft);
            std::vector<float> channel(kChannelCount);
            kernels.filterBank(bank, bankScratch, fft.data(), channel.data());
            channels.push_back(channel);
        }
    }
};

void benchConditioning(benchmark::State& state, const StagePool& pool) {
    const FrameGeometry& g = pool.geometry;
    std::vector<float> fft(static_cast<std::size_t>(g.fftSize));
    const auto frames =
        static_cast<std::size_t>(countFrames(g, static_cast<int32_t>(pool.audio.size())));
    std::size_t t = 0;
    for (auto _ : state) {
        const float energy =
            pool.kernels.condition(pool.audio.data() + t * static_cast<std::size_t>(g.frameShift),
                                   g.windowLength, pool.hamming.data(), fft.data(), g.fftSize);
        benchmark::DoNotOptimize(energy);
        benchmark::ClobberMemory();
        t = t + 1 == frames ? 0 : t + 1;
    }
    addPerFrameCounters(state, 1.0, g.fftSize);
}

// Includes copying the windowed frame into the work vector, as the transform works in place.
void benchRealFft(benchmark::State& state, const StagePool& pool) {
    const int32_t fftSize = pool.geometry.fftSize;
    std::vector<float> v(static_cast<std::size_t>(fftSize));
    std::size_t t = 0;
    for (auto _ : state) {
        std::memcpy(v.data(), pool.windowed[t].data(), v.size() * sizeof(float));
        pool.kernels.realFft(pool.plan, v.data());
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
        t = (t + 1) % kPoolFrames;
    }
    addPerFrameCounters(state, 1.0, fftSize);
}

void benchFilterBank(benchmark::State& state, StagePool& pool) {
    float channel[kChannelCount];
    std::size_t t = 0;
    for (auto _ : state) {
        pool.kernels.filterBank(pool.bank, pool.bankScratch, pool.spectra[t].data(), channel);
        benchmark::DoNotOptimize(channel);
        benchmark::ClobberMemory();
        t = (t + 1) % kPoolFrames;
    }
    addPerFrameCounters(state, 1.0, pool.geometry.fftSize);
}

void benchCepstrum(benchmark::State& state, const StagePool& pool) {
    float row[kFeaturesPerFrame];
    std::size_t t = 0;
    for (auto _ : state) {
        pool.kernels.cepstrum(pool.cepstrum, pool.channels[t].data(), row);
        benchmark::DoNotOptimize(row);
        benchmark::ClobberMemory();
        t = (t + 1) % kPoolFrames;
    }
    addPerFrameCounters(state, 1.0, pool.geometry.fftSize);
}

// Both regression passes over the features of a whole utterance; they rewrite the same values
// on every pass, as their sources (values 0 ... 12, then the deltas) do not change.
void benchRegression(benchmark::State& state, std::vector<float>& block) {
    const auto frames = static_cast<int32_t>(block.size() / kFeaturesPerFrame);
    for (auto _ : state) {
        addDeltaAndAcceleration(block.data(), frames);
        benchmark::ClobberMemory();
    }
    addPerFrameCounters(state, frames, 2);
    state.counters.erase("ns_per_NlogN");
}

// The per-frame and per-second counters of a whole utterance.
void addUtteranceCounters(benchmark::State& state, int32_t count, int32_t rate) {
    addPerFrameCounters(state, featureFrameCount(count, rate), geometryOf(rate).fftSize);
    state.counters["x_realtime"] =
        Counter(static_cast<double>(count) / rate, Counter::kIsIterationInvariantRate);
}

void benchEndToEnd(benchmark::State& state, const std::vector<int32_t>& audio, int32_t rate) {
    const auto count = static_cast<int32_t>(audio.size());
    const int32_t frames = featureFrameCount(count, rate);
    for (auto _ : state) {
        FeatureMatrix block;
        if (computeFeatures(audio.data(), count, rate, block) != frames) {
            state.SkipWithError("computeFeatures failed");
            break;
        }
        benchmark::DoNotOptimize(block.get());
    }
    addUtteranceCounters(state, count, rate);
}

// As benchEndToEnd, on one path: a new block every call, as computeFeatures makes.
void benchEndToEndOnPath(benchmark::State& state, const std::vector<int32_t>& audio, int32_t rate,
                         ArithmeticPath path) {
    const auto count = static_cast<int32_t>(audio.size());
    const int32_t frames = featureFrameCount(count, rate);
    for (auto _ : state) {
        FeatureMatrix block(new float[static_cast<std::size_t>(frames) * kFeaturesPerFrame]);
        if (computeFeaturesOnPath(audio.data(), count, rate, path, block.get()) != frames) {
            state.SkipWithError("computeFeaturesOnPath failed");
            break;
        }
        benchmark::DoNotOptimize(block.get());
    }
    addUtteranceCounters(state, count, rate);
}

#if defined(MFCC39_FLOAT_FLOOR)
// The float floor on the same utterance: its plan and tables made once, outside the timing.
void benchFloatFloor(benchmark::State& state, const std::vector<int32_t>& audio, int32_t rate) {
    const auto floor = makeFloatFloor(rate);
    if (!floor) {
        state.SkipWithError("FFTW made no plan");
        return;
    }
    std::vector<float> block;
    for (auto _ : state) {
        std::vector<float>().swap(block);  // a new block every call, as the extraction's
        floatFloorFeatures(*floor, audio, block);
        benchmark::DoNotOptimize(block.data());
    }
    addUtteranceCounters(state, static_cast<int32_t>(audio.size()), rate);
}
#endif
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Rates whose FFT sizes are 256, 512, 1024, 2048 and 4096.
    std::vector<std::pair<int32_t, StagePool>> pools;
    pools.reserve(5);
    for (int32_t rate : {8000, 16000, 48000, 88200, 176400}) {
        pools.emplace_back(rate, StagePool(rate));
    }
    for (auto& [rate, pool] : pools) {
        const std::string at = "/rate:" + std::to_string(rate);
        benchmark::RegisterBenchmark(
            ("Conditioning" + at).c_str(),
            [&pool = pool](benchmark::State& state) { benchConditioning(state, pool); });
        benchmark::RegisterBenchmark(
            ("RealFft/N:" + std::to_string(pool.geometry.fftSize)).c_str(),
            [&pool = pool](benchmark::State& state) { benchRealFft(state, pool); });
        benchmark::RegisterBenchmark(
            ("FilterBank" + at).c_str(),
            [&pool = pool](benchmark::State& state) { benchFilterBank(state, pool); });
    }
    const StagePool& cepstrumPool = pools[1].second;
    benchmark::RegisterBenchmark("Cepstrum", [&cepstrumPool](benchmark::State& state) {
        benchCepstrum(state, cepstrumPool);
    });

    std::vector<std::vector<int32_t>> utterances;
    for (int32_t rate : kEndToEndRates) {
        utterances.push_back(speechLikeAudio(rate, kUtteranceSeconds));
    }
    std::vector<float> features;
    {
        const std::vector<int32_t>& audio = utterances[1];
        FeatureMatrix block;
        const int32_t frames =
            computeFeatures(audio.data(), static_cast<int32_t>(audio.size()), 16000, block);
        features.assign(block.get(),
                        block.get() + static_cast<std::ptrdiff_t>(frames) * kFeaturesPerFrame);
    }
    benchmark::RegisterBenchmark("Regression/frames:60000", [&features](benchmark::State& state) {
        benchRegression(state, features);
    });
    for (std::size_t r = 0; r < utterances.size(); ++r) {
        const int32_t rate = kEndToEndRates[r];
        benchmark::RegisterBenchmark(("EndToEnd/rate:" + std::to_string(rate)).c_str(),
                                     [&audio = utterances[r], rate](benchmark::State& state) {
                                         benchEndToEnd(state, audio, rate);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
    // Each path the machine runs, and the floor, at every rate: what bench-paths.sh compares.
    for (std::size_t r = 0; r < utterances.size(); ++r) {
        const int32_t rate = kEndToEndRates[r];
        const std::string at = "/rate:" + std::to_string(rate);
        for (ArithmeticPath path : kPaths) {
            if (pathAvailable(path)) {
                benchmark::RegisterBenchmark(
                    ("EndToEnd/path:" + std::string(pathName(path)) + at).c_str(),
                    [&audio = utterances[r], rate, path](benchmark::State& state) {
                        benchEndToEndOnPath(state, audio, rate, path);
                    })
                    ->Unit(benchmark::kMillisecond);
            }
        }
#if defined(MFCC39_FLOAT_FLOOR)
        benchmark::RegisterBenchmark(("FloatFloor" + at).c_str(), [&audio = utterances[r],
                                                                   rate](benchmark::State& state) {
            benchFloatFloor(state, audio, rate);
        })->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
