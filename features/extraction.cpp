// The extraction driver: geometry, per-call tables, the frame loop and the whole-utterance passes.
#include <cstddef>
#include <limits>

#include "extraction.h"

#include "cepstrum.h"
#include "energy_normalisation.h"
#include "frame_conditioning.h"
#include "frame_geometry.h"
#include "mel_filterbank.h"
#include "mfcc39.h"
#include "path_kernels.h"
#include "real_fft.h"
#include "regression.h"
#include "work_buffer.h"

namespace {
constexpr float kSilenceFloorDb = 50.0f;  // energies this far below the loudest frame are raised
constexpr float kEnergyScale = 0.1f;      // normalised energy units per natural-log unit
// Frames taken through the filterbank and the cepstrum together, their sums side by side.
constexpr int32_t kFramesTogether = 2;
// Samples a streamed call holds at a time, unless one window is longer: small enough to stay
// in cache, large enough that the overlap between stretches costs little.
constexpr int32_t kStreamSamples = 1 << 16;

// Everything one call builds before its first frame; released together when the call ends.
struct Workspace {
    const FrameKernels* frame = nullptr;  // the call's path: its kernels for one frame at a time
    const LaneKernels* lanes = nullptr;   // and across frames, if it has them
    WorkBuffer<float> hamming;
    WorkBuffer<float> fft[kFramesTogether];
    WorkBuffer<float> channel[kFramesTogether];
    FftPlan fftPlan;
    FilterBank filterBank;
    FilterBankScratch filterBankScratch;
    CepstrumTables cepstrum;
    // The across-frames path's block, filterbank scratch, channels and energies.
    WorkBuffer<float> block;
    WorkBuffer<double> blockShares;
    WorkBuffer<float> blockChannels;
    WorkBuffer<float> blockEnergies;
};

// The across-frames buffers of `work.lanes`' blocks.
bool prepareBlock(const FrameGeometry& geometry, Workspace& work) noexcept {
    const auto lanes = static_cast<std::size_t>(work.lanes->lanes);
    const std::size_t shares = laneShareDoubles(work.filterBank, work.lanes->lanes);
    work.block = allocateBuffer<float>(static_cast<std::size_t>(geometry.fftSize) * lanes);
    work.blockShares = allocateBuffer<double>(shares);
    work.blockChannels = allocateBuffer<float>(kChannelCount * lanes);
    work.blockEnergies = allocateBuffer<float>(lanes);
    return work.block && work.blockShares && work.blockChannels && work.blockEnergies;
}

bool prepareWorkspace(const FrameGeometry& geometry, ArithmeticPath path,
                      Workspace& work) noexcept {
    const PathKernels& kernels = pathKernels(path);
    work.frame = kernels.frame;
    work.lanes = kernels.lanes;
    work.hamming = allocateBuffer<float>(static_cast<std::size_t>(geometry.windowLength));
    for (int32_t f = 0; f < kFramesTogether; ++f) {
        work.fft[f] = allocateBuffer<float>(static_cast<std::size_t>(geometry.fftSize));
        work.channel[f] = allocateBuffer<float>(kChannelCount);
        if (!work.fft[f] || !work.channel[f]) {
            return false;
        }
    }
    if (!work.hamming || !buildFftPlan(geometry.fftSize, work.frame->fftLayout, work.fftPlan) ||
        !buildFilterBank(geometry.fftSize, geometry.samplePeriod, work.filterBank) ||
        !prepareFilterBankScratch(work.filterBank, work.filterBankScratch) ||
        (work.lanes != nullptr && !prepareBlock(geometry, work))) {
        return false;
    }
    buildHammingWindow(geometry.windowLength, work.hamming.get());
    buildCepstrumTables(work.cepstrum);
    return true;
}

// Values 0 ... 12 of `frames` consecutive rows, one frame at a time or two together, the first
// frame starting at samples[0].
void extractEachFrame(const int32_t* samples, const FrameGeometry& geometry, int32_t frames,
                      Workspace& work, float* rows) noexcept {
    const FrameKernels& kernels = *work.frame;
    const int32_t* frameStart = samples;
    float* row = rows;
    for (int32_t t = 0; t < frames; t += kFramesTogether) {
        const int32_t together = frames - t < kFramesTogether ? frames - t : kFramesTogether;
        for (int32_t f = 0; f < together; ++f) {
            float* fft = work.fft[f].get();
            const float energy = kernels.condition(frameStart, geometry.windowLength,
                                                   work.hamming.get(), fft, geometry.fftSize);
            kernels.realFft(work.fftPlan, fft);
            row[f * kFeaturesPerFrame + kEnergyOffset] = frameLogEnergy(energy);
            frameStart += geometry.frameShift;
        }
        if (together == kFramesTogether) {
            kernels.filterBankPair(work.filterBank, work.filterBankScratch, work.fft[0].get(),
                                   work.fft[1].get(), work.channel[0].get(), work.channel[1].get());
            kernels.cepstrumPair(work.cepstrum, work.channel[0].get(), work.channel[1].get(), row,
                                 row + kFeaturesPerFrame);
        } else {
            kernels.filterBank(work.filterBank, work.filterBankScratch, work.fft[0].get(),
                               work.channel[0].get());
            kernels.cepstrum(work.cepstrum, work.channel[0].get(), row);
        }
        row += together * kFeaturesPerFrame;
    }
}

// Values 0 ... 12 of `frames` consecutive rows: whole blocks across frames where the path has
// them, the frames left over one at a time.
void extractFrames(const int32_t* samples, const FrameGeometry& geometry, int32_t frames,
                   Workspace& work, float* rows) noexcept {
    int32_t t = 0;
    if (work.lanes != nullptr) {
        const LaneKernels& kernels = *work.lanes;
        const int32_t lanes = kernels.lanes;
        float* block = work.block.get();
        float* energies = work.blockEnergies.get();
        for (; t + lanes <= frames; t += lanes) {
            float* row = rows + static_cast<std::ptrdiff_t>(t) * kFeaturesPerFrame;
            kernels.condition(samples + static_cast<std::ptrdiff_t>(t) * geometry.frameShift,
                              geometry.frameShift, geometry.windowLength, work.hamming.get(),
                              geometry.fftSize, block, energies);
            kernels.realFft(work.fftPlan, block);
            kernels.filterBank(work.filterBank, work.blockShares.get(), block,
                               work.blockChannels.get());
            kernels.cepstrum(work.cepstrum, work.blockChannels.get(), row, kFeaturesPerFrame);
            for (int32_t l = 0; l < lanes; ++l) {
                row[l * kFeaturesPerFrame + kEnergyOffset] = frameLogEnergy(energies[l]);
            }
        }
    }
    extractEachFrame(samples + static_cast<std::ptrdiff_t>(t) * geometry.frameShift, geometry,
                     frames - t, work, rows + static_cast<std::ptrdiff_t>(t) * kFeaturesPerFrame);
}

// The geometry and frame count of a call; false when the call ends at once, with `frames`
// holding what it returns: kFeaturesBadRate, or 0 for an input shorter than one window.
bool beginCall(int32_t count, int32_t rate, FrameGeometry& geometry, int32_t& frames) noexcept {
    if (!deriveGeometry(rate, geometry)) {
        frames = kFeaturesBadRate;
        return false;
    }
    frames = countFrames(geometry, count);
    return frames > 0;
}

// beginCall() and the call's path: false also when choosePath() finds none, `frames` then
// holding kFeaturesPathUnavailable.
bool beginChosenCall(int32_t count, int32_t rate, FrameGeometry& geometry, int32_t& frames,
                     ArithmeticPath& path) noexcept {
    if (!beginCall(count, rate, geometry, frames)) {
        return false;
    }
    if (!choosePath(path)) {
        frames = kFeaturesPathUnavailable;
        return false;
    }
    return true;
}

// The passes over the whole utterance, once every row holds its static values.
void finishBlock(float* block, int32_t frames) noexcept {
    normaliseLogEnergy(block + kEnergyOffset, frames, kSilenceFloorDb, kEnergyScale);
    addDeltaAndAcceleration(block, frames);
}
}  // namespace

bool featureFrameGeometry(int32_t rate, int32_t& window, int32_t& shift) noexcept {
    FrameGeometry geometry;
    if (!deriveGeometry(rate, geometry)) {
        return false;
    }
    window = geometry.windowLength;
    shift = geometry.frameShift;
    return true;
}

int32_t featureFrameCount(int32_t count, int32_t rate) noexcept {
    FrameGeometry geometry;
    int32_t frames = 0;
    beginCall(count, rate, geometry, frames);
    return frames;
}

namespace {
// The frames of a call whose geometry and path are settled, into `block`.
int32_t extractOnPath(const int32_t* samples, const FrameGeometry& geometry, int32_t frames,
                      ArithmeticPath path, float* block) noexcept {
    Workspace work;
    if (!prepareWorkspace(geometry, path, work)) {
        return kFeaturesOutOfMemory;
    }
    extractFrames(samples, geometry, frames, work, block);
    finishBlock(block, frames);
    return frames;
}
}  // namespace

int32_t computeFeaturesOnPath(const int32_t* samples, int32_t count, int32_t rate,
                              ArithmeticPath path, float* block) noexcept {
    FrameGeometry geometry;
    int32_t frames = 0;
    if (!beginCall(count, rate, geometry, frames)) {
        return frames;
    }
    if (!pathAvailable(path)) {
        return kFeaturesPathUnavailable;
    }
    return extractOnPath(samples, geometry, frames, path, block);
}

int32_t computeFeaturesInto(const int32_t* samples, int32_t count, int32_t rate,
                            float* block) noexcept {
    FrameGeometry geometry;
    int32_t frames = 0;
    ArithmeticPath path = ArithmeticPath::kPairs;
    if (!beginChosenCall(count, rate, geometry, frames, path)) {
        return frames;
    }
    return extractOnPath(samples, geometry, frames, path, block);
}

int32_t computeFeaturesFromSource(SampleSource source, void* context, int32_t count, int32_t rate,
                                  float* block) noexcept {
    FrameGeometry geometry;
    int32_t frames = 0;
    ArithmeticPath path = ArithmeticPath::kPairs;
    if (!beginChosenCall(count, rate, geometry, frames, path)) {
        return frames;
    }
    // Whole blocks of frames to a stretch, so that only the call's last frames are left over.
    const int32_t n = geometry.windowLength;
    const int32_t shift = geometry.frameShift;
    const int32_t lanes = framesSideBySide(path);
    const int32_t fitting = n >= kStreamSamples ? 1 : (kStreamSamples - n) / shift + 1;
    const int32_t framesPerStretch = fitting < lanes ? lanes : fitting - fitting % lanes;
    Workspace work;
    WorkBuffer<int32_t> stretch =
        allocateBuffer<int32_t>(static_cast<std::size_t>(framesPerStretch - 1) * shift + n);
    if (!stretch || !prepareWorkspace(geometry, path, work)) {
        return kFeaturesOutOfMemory;
    }
    for (int32_t first = 0; first < frames;) {
        const int32_t stretchFrames =
            frames - first < framesPerStretch ? frames - first : framesPerStretch;
        if (!source(context, first * shift, (stretchFrames - 1) * shift + n, stretch.get())) {
            return kFeaturesSourceFailed;
        }
        extractFrames(stretch.get(), geometry, stretchFrames, work,
                      block + static_cast<std::ptrdiff_t>(first) * kFeaturesPerFrame);
        first += stretchFrames;
    }
    finishBlock(block, frames);
    return frames;
}

int32_t computeFeatures(const int32_t* samples, int32_t count, int32_t rate,
                        FeatureMatrix& result) noexcept {
    result.reset();
    const int32_t frames = featureFrameCount(count, rate);
    if (frames <= 0) {
        return frames;
    }
    const std::size_t perFrame = kFeaturesPerFrame;
    if (static_cast<std::size_t>(frames) > std::numeric_limits<std::size_t>::max() / perFrame) {
        return kFeaturesOutOfMemory;
    }
    FeatureMatrix block = allocateBuffer<float>(static_cast<std::size_t>(frames) * perFrame);
    if (!block) {
        return kFeaturesOutOfMemory;
    }
    const int32_t status = computeFeaturesInto(samples, count, rate, block.get());
    if (status > 0) {
        result = std::move(block);
    }
    return status;
}
