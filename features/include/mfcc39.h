// mfcc39 feature extraction: integer audio samples to 39 acoustic features per 10 ms frame.
//
// The extraction knows no host. It takes signed 32-bit samples and a rate in hertz and produces a
// block of single-precision values, frame after frame:
//
//   value   0 ... 11   c1 ... c12, mel-frequency cepstra liftered with parameter 22
//   value  12          log energy of the raw frame, normalised over the call: 1.0 for the loudest
//                      frame, 0.1 less per natural-log unit below it, floored 50 dB down (about
//                      -0.15)
//   value  13 ... 25   deltas of values 0 ... 12 (regression over two frames on each side)
//   value  26 ... 38   deltas of values 13 ... 25 (the accelerations)
//
// Frame t occupies values 39 t ... 39 t + 38 of the block. Frames are 20 ms long and start every
// 10 ms, in whole samples derived from the sample period 10 000 000 / rate (100 ns units,
// truncated): at 16 000 Hz a frame is 320 samples and the shift 160; at 44 100 Hz, 884 and 442.
//
// Input convention: only the low 8 bits of each sample count. The low byte, read as a signed byte,
// becomes the high byte of a 16-bit sample, so -128 ... 127 span the whole 16-bit range and any
// other value wraps (128 acts as -128, 256 as 0).
//
// Every call is independent and may run on any thread. Nothing is kept between calls unless the
// caller keeps it in a FeatureContext (at the end), which changes no value.
#pragma once

#include <cstdint>
#include <memory>

// Values per frame in the block.
constexpr int32_t kFeaturesPerFrame = 39;
// Position of c1 within a frame; c1 ... c12 follow in order.
constexpr int32_t kCepstrumOffset = 0;
// Number of cepstral coefficients per frame.
constexpr int32_t kCepstrumCount = 12;
// Position of the normalised log energy within a frame.
constexpr int32_t kEnergyOffset = 12;
// Number of static values per frame (the cepstra and the energy).
constexpr int32_t kStaticCount = 13;
// Position of the first delta within a frame.
constexpr int32_t kDeltaOffset = 13;
// Position of the first acceleration within a frame.
constexpr int32_t kAccelerationOffset = 26;

// The most samples one call takes: counts are signed 32-bit integers.
constexpr int32_t kMostSamples = INT32_MAX;

// Lowest sampling rate, in hertz, that the extraction accepts.
constexpr int32_t kMinRate = 100;
// Highest sampling rate, in hertz, that the extraction accepts.
constexpr int32_t kMaxRate = 10'000'000;

// Returned for a rate outside kMinRate ... kMaxRate: nothing was read or allocated.
constexpr int32_t kFeaturesBadRate = -1;
// Returned when a buffer could not be obtained: nothing was leaked and nothing was handed over.
constexpr int32_t kFeaturesOutOfMemory = -2;
// Returned by computeFeaturesFromSource when its source gave up.
constexpr int32_t kFeaturesSourceFailed = -3;
// Returned when the environment variable kArithmeticPathVariable names no arithmetic path, or one
// that this build or processor cannot run: nothing was read or allocated.
constexpr int32_t kFeaturesPathUnavailable = -4;

// Every arithmetic path gives the same values; this variable, read once per call, forces one by
// name so that they can be compared: "pairs" (every machine), "wide" (x86 with AVX), "lanes2"
// (x86, aarch64), "lanes4" (x86 with AVX), "lanes8" (x86 with AVX-512F). Unset or empty, the call
// takes the fastest path it can run.
constexpr const char* kArithmeticPathVariable = "MFCC39_ARITHMETIC";

// The name of the index-th path, from 0, that this build and processor run, fastest first; null
// past the last.
const char* runnablePathName(int32_t index) noexcept;

// The block of T x 39 values. The caller owns it; releasing it is the unique_ptr's job.
using FeatureMatrix = std::unique_ptr<float[]>;

// Number of frames T that `count` samples give at `rate`: 0 when count is below one window
// (including count <= 0), kFeaturesBadRate for a rate outside kMinRate ... kMaxRate.
int32_t featureFrameCount(int32_t count, int32_t rate) noexcept;

// The frames' sizes at `rate`: `window` samples per frame, `shift` samples from one frame's start
// to the next (frame t, from 0, starts at sample t * shift). False, and nothing written, for a
// rate outside kMinRate ... kMaxRate.
bool featureFrameGeometry(int32_t rate, int32_t& window, int32_t& shift) noexcept;

// Where frames 0 ... frames - 1 start at `rate`: first[t] = origin + t * shift, the index of frame
// t's first sample when the input's first sample has the index `origin` (0 in C and Python, 1 in
// MATLAB and Octave). False, and nothing written, for a rate outside kMinRate ... kMaxRate; nothing
// is written for frames <= 0.
bool featureFrameStarts(int32_t rate, int32_t frames, int64_t origin, int64_t* first) noexcept;
bool featureFrameStarts(int32_t rate, int32_t frames, int64_t origin, double* first) noexcept;

// Computes the features of samples[0 ... count - 1] at `rate` into a new block.
// Returns T >= 1 and hands the block to `result`; returns 0 (no frame: count is below one window)
// or a negative kFeatures... code, and leaves `result` null. `samples` may be null when count <= 0.
int32_t computeFeatures(const int32_t* samples, int32_t count, int32_t rate,
                        FeatureMatrix& result) noexcept;

// Same as computeFeatures, into a caller's block of at least 39 x featureFrameCount(count, rate)
// values. Returns T, 0 (nothing written) or a negative kFeatures... code (the block may then hold
// partial results).
int32_t computeFeaturesInto(const int32_t* samples, int32_t count, int32_t rate,
                            float* block) noexcept;

// Supplies samples first ... first + length - 1 of the input into samples[0 ... length - 1];
// returns false to abandon the call.
using SampleSource = bool (*)(void* context, int32_t first, int32_t length, int32_t* samples);

// Same as computeFeaturesInto, for a caller whose samples are not at hand as 32-bit integers: the
// extraction asks `source` for them a stretch at a time (about 64 K samples, or the few frames
// that the arithmetic takes side by side when they are longer) into a buffer of its own, so that no
// copy of the whole input is needed. The stretches come in increasing order; consecutive ones
// overlap by less than one window. Samples past the end of the last frame are never asked for.
// Returns T, 0 (no frame: the source is not called), or a negative kFeatures... code:
// kFeaturesSourceFailed when the source returned false (the block may then hold partial results).
int32_t computeFeaturesFromSource(SampleSource source, void* context, int32_t count, int32_t rate,
                                  float* block) noexcept;

// What a call builds before its first frame, kept for the next: the tables of one sample period
// (the Hamming window, the filterbank, the cosines and sines, the transform's twiddles), the
// chosen path's kernels and the work buffers. Every call above builds its own and releases it; a
// caller that extracts many inputs keeps one context and hands it to the calls below, which then
// build nothing for an input of the rate and path of the one before (an input of another rate, or
// with kArithmeticPathVariable changed between calls, replaces what the context holds). The values
// are those of the calls above, bit for bit. A context is used by one thread at a time; moving it
// moves what it holds.
//
// The corpus engine keeps one context per worker thread for a whole run and extracts each of the
// thread's files with computeFeaturesFromSource(context, ...): a corpus of one rate builds its
// tables once per thread, however many files it has.
struct FeatureWorkspace;
class FeatureContext {
  public:
    FeatureContext() noexcept;  // holds nothing until its first call
    ~FeatureContext();
    FeatureContext(FeatureContext&&) noexcept;
    FeatureContext& operator=(FeatureContext&&) noexcept;
    FeatureContext(const FeatureContext&) = delete;
    FeatureContext& operator=(const FeatureContext&) = delete;

  private:
    friend struct FeatureContextAccess;  // the extraction's own
    std::unique_ptr<FeatureWorkspace> workspace_;
};

// computeFeaturesInto() with what `context` holds. When what the call needs could not be
// obtained it returns kFeaturesOutOfMemory; the context may then hold less, and stays usable.
int32_t computeFeaturesInto(FeatureContext& context, const int32_t* samples, int32_t count,
                            int32_t rate, float* block) noexcept;

// computeFeaturesFromSource() with what `context` holds, its buffer for the stretches too.
int32_t computeFeaturesFromSource(FeatureContext& context, SampleSource source, void* sourceContext,
                                  int32_t count, int32_t rate, float* block) noexcept;
