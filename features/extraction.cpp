// The extraction driver: geometry, per-call tables, the frame loop and the whole-utterance passes.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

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

// Frames a streamed call takes from each stretch at `geometry` with `lanes` frames side by side:
// whole blocks of them, so that only the call's last frames are left over.
int32_t framesPerStretch(const FrameGeometry& geometry, int32_t lanes) noexcept {
    const int32_t n = geometry.windowLength;
    const int32_t fitting =
        n >= kStreamSamples ? 1 : (kStreamSamples - n) / geometry.frameShift + 1;
    return fitting < lanes ? lanes : fitting - fitting % lanes;
}
}  // namespace

// Everything a call builds before its first frame, for one sample period and one path: the
// tables, the chosen kernels and the work buffers, kept by a FeatureContext from one call to the
// next.
struct FeatureWorkspace {
    int32_t samplePeriod = 0;  // the geometry it is for
    ArithmeticPath path = ArithmeticPath::kPairs;
    const FrameKernels* frame = nullptr;  // the path's kernels for one frame at a time
    const LaneKernels* lanes = nullptr;   // and across frames, if it has them
    WorkBuffer<float> hamming;
    WorkBuffer<float> fft[kFramesTogether];
    WorkBuffer<float> channel[kFramesTogether];
    FftPlan fftPlan;
    FilterBank filterBank;
    FilterBankScratch filterBankScratch;
    CepstrumTables cepstrum;
    // The across-frames path's conditioned frames, block, filterbank scratch, channels and
    // energies.
    WorkBuffer<float> blockFrame;
    WorkBuffer<float> block;
    WorkBuffer<double> blockShares;
    WorkBuffer<float> blockChannels;
    WorkBuffer<float> blockEnergies;
    // A streamed call's stretch of samples, made by the first such call.
    WorkBuffer<int32_t> stretch;
};

namespace {
using Workspace = FeatureWorkspace;

// The across-frames buffers of `work.lanes`' blocks.
bool prepareBlock(const FrameGeometry& geometry, Workspace& work) noexcept {
    const auto lanes = static_cast<std::size_t>(work.lanes->lanes);
    const std::size_t shares = laneShareDoubles(work.filterBank, work.lanes->lanes);
    const std::size_t frame = laneFrameFloats(geometry.windowLength, work.lanes->lanes);
    work.blockFrame = allocateBuffer<float>(frame);
    work.block = allocateBuffer<float>(static_cast<std::size_t>(geometry.fftSize) * lanes);
    work.blockShares = allocateBuffer<double>(shares);
    work.blockChannels = allocateBuffer<float>(kChannelCount * lanes);
    work.blockEnergies = allocateBuffer<float>(lanes);
    if (!work.blockFrame || !work.block || !work.blockShares || !work.blockChannels ||
        !work.blockEnergies) {
        return false;
    }
    // The zero that completes an odd window's last point, and the filterbank's zero slot, never
    // written again.
    std::fill(work.blockFrame.get() + frame - lanes, work.blockFrame.get() + frame, 0.0f);
    std::fill(work.blockShares.get() + shares - lanes, work.blockShares.get() + shares, 0.0);
    return true;
}

bool prepareWorkspace(const FrameGeometry& geometry, ArithmeticPath path,
                      Workspace& work) noexcept {
    const PathKernels& kernels = pathKernels(path);
    work.samplePeriod = geometry.samplePeriod;
    work.path = path;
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

// The context's workspace for `geometry` and `path`: the one it holds, or a new one in its place;
// null, and the context left empty, when one could not be built.
Workspace* workspaceFor(std::unique_ptr<Workspace>& held, const FrameGeometry& geometry,
                        ArithmeticPath path) noexcept {
    if (held && held->samplePeriod == geometry.samplePeriod && held->path == path) {
        return held.get();
    }
    held.reset();  // the old tables go before the new ones are made
    std::unique_ptr<Workspace> made(new (std::nothrow) Workspace);
    if (!made || !prepareWorkspace(geometry, path, *made)) {
        return nullptr;
    }
    held = std::move(made);
    return held.get();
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
            kernels.transform(samples + static_cast<std::ptrdiff_t>(t) * geometry.frameShift,
                              geometry.frameShift, geometry.windowLength, work.hamming.get(),
                              work.fftPlan, work.blockFrame.get(), block, energies);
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

// What the extraction reaches of a context: the workspace it holds.
struct FeatureContextAccess {
    static std::unique_ptr<Workspace>& held(FeatureContext& context) noexcept {
        return context.workspace_;
    }
};

FeatureContext::FeatureContext() noexcept = default;
FeatureContext::~FeatureContext() = default;
FeatureContext::FeatureContext(FeatureContext&&) noexcept = default;
FeatureContext& FeatureContext::operator=(FeatureContext&&) noexcept = default;

bool featureFrameGeometry(int32_t rate, int32_t& window, int32_t& shift) noexcept {
    FrameGeometry geometry;
    if (!deriveGeometry(rate, geometry)) {
        return false;
    }
    window = geometry.windowLength;
    shift = geometry.frameShift;
    return true;
}

namespace {
template <typename Index>
bool frameStarts(int32_t rate, int32_t frames, int64_t origin, Index* first) noexcept {
    FrameGeometry geometry;
    if (!deriveGeometry(rate, geometry)) {
        return false;
    }
    // Every start of a frame of at most INT32_MAX samples is an exact double.
    for (int32_t t = 0; t < frames; ++t) {
        first[t] = static_cast<Index>(origin + int64_t{t} * geometry.frameShift);
    }
    return true;
}
}  // namespace

bool featureFrameStarts(int32_t rate, int32_t frames, int64_t origin, int64_t* first) noexcept {
    return frameStarts(rate, frames, origin, first);
}

bool featureFrameStarts(int32_t rate, int32_t frames, int64_t origin, double* first) noexcept {
    return frameStarts(rate, frames, origin, first);
}

int32_t featureFrameCount(int32_t count, int32_t rate) noexcept {
    FrameGeometry geometry;
    int32_t frames = 0;
    beginCall(count, rate, geometry, frames);
    return frames;
}

namespace {
// The frames of a call whose geometry and path are settled, from samples in memory into `block`.
int32_t extractInMemory(FeatureContext& context, const int32_t* samples,
                        const FrameGeometry& geometry, int32_t frames, ArithmeticPath path,
                        float* block) noexcept {
    Workspace* work = workspaceFor(FeatureContextAccess::held(context), geometry, path);
    if (work == nullptr) {
        return kFeaturesOutOfMemory;
    }
    extractFrames(samples, geometry, frames, *work, block);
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
    FeatureContext context;
    return extractInMemory(context, samples, geometry, frames, path, block);
}

int32_t computeFeaturesInto(FeatureContext& context, const int32_t* samples, int32_t count,
                            int32_t rate, float* block) noexcept {
    FrameGeometry geometry;
    int32_t frames = 0;
    ArithmeticPath path = ArithmeticPath::kPairs;
    if (!beginChosenCall(count, rate, geometry, frames, path)) {
        return frames;
    }
    return extractInMemory(context, samples, geometry, frames, path, block);
}

int32_t computeFeaturesInto(const int32_t* samples, int32_t count, int32_t rate,
                            float* block) noexcept {
    FeatureContext context;
    return computeFeaturesInto(context, samples, count, rate, block);
}

int32_t computeFeaturesFromSource(FeatureContext& context, SampleSource source, void* sourceContext,
                                  int32_t count, int32_t rate, float* block) noexcept {
    FrameGeometry geometry;
    int32_t frames = 0;
    ArithmeticPath path = ArithmeticPath::kPairs;
    if (!beginChosenCall(count, rate, geometry, frames, path)) {
        return frames;
    }
    Workspace* work = workspaceFor(FeatureContextAccess::held(context), geometry, path);
    if (work == nullptr) {
        return kFeaturesOutOfMemory;
    }
    const int32_t n = geometry.windowLength;
    const int32_t shift = geometry.frameShift;
    const int32_t perStretch = framesPerStretch(geometry, work->lanes ? work->lanes->lanes : 1);
    if (!work->stretch) {
        work->stretch = allocateBuffer<int32_t>(static_cast<std::size_t>(perStretch - 1) * shift +
                                                static_cast<std::size_t>(n));
        if (!work->stretch) {
            return kFeaturesOutOfMemory;
        }
    }
    for (int32_t first = 0; first < frames;) {
        const int32_t stretchFrames = frames - first < perStretch ? frames - first : perStretch;
        if (!source(sourceContext, first * shift, (stretchFrames - 1) * shift + n,
                    work->stretch.get())) {
            return kFeaturesSourceFailed;
        }
        extractFrames(work->stretch.get(), geometry, stretchFrames, *work,
                      block + static_cast<std::ptrdiff_t>(first) * kFeaturesPerFrame);
        first += stretchFrames;
    }
    finishBlock(block, frames);
    return frames;
}

int32_t computeFeaturesFromSource(SampleSource source, void* sourceContext, int32_t count,
                                  int32_t rate, float* block) noexcept {
    FeatureContext context;
    return computeFeaturesFromSource(context, source, sourceContext, count, rate, block);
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
