// mfcc39 audio: one channel of an audio file to the extraction's samples and features, decoded
// through libsndfile a stretch at a time.
//
// Every format libsndfile reads: WAV (also extensible; 8/16/24/32-bit PCM, float, A-law, µ-law),
// W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis and Opus, MP3, NIST SPHERE, and the others it knows. The
// format is told by the file's contents, not its name. Each sample is read as floating point
// (b-bit PCM v as v / 2^(b - 1), exactly) and converted by the rule of samples/unit_samples.h:
// b-bit PCM becomes floor(v / 2^(b - 8)), floating point min(max(floor(x * 128), -128), 127).
// With Normalise::kPeak every sample is first divided by the channel's largest magnitude, so that
// the loudest reaches full scale; that costs a second decoding pass.
//
// The mean of the channels (kMeanOfChannels), for corpora of mono and stereo files alike: at each
// instant, the sample of every channel as floating point (b-bit PCM v as v / 2^(b - 1), exactly),
// added in the order of the channels in double precision and divided by their count; the rule
// then takes that mean as it takes one channel's sample (with Normalise::kPeak, divided first by
// the largest magnitude of the mean). For PCM of up to 32 bits the sum is exact, so only the
// division rounds; a mono file's mean is its channel.
//
// A file whose size proves it shorter than its header declares is read to its end, and the facts
// say so; a read that fails or a damaged stream fails the file. Only regular files are opened,
// without blocking: a FIFO or a device fails at once (a pipe's audio is read whole first, with
// readStream, and decoded from memory). Each file is opened once per call, however many passes the
// call makes over it.
//
// Nothing is kept between calls, but what a caller keeps in a FeatureContext or a DecoderState of
// its request; every call is independent and may run on any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mfcc39.h"

// How a file's samples are scaled before the rule.
enum class Normalise {
    kNone,  // as they are: the input convention
    kPeak,  // divided by the channel's largest magnitude (a silent channel stays as it is)
};

// The channel of a request that reads the mean of every channel of the file.
constexpr int32_t kMeanOfChannels = 0;

// Audio bytes in memory, which the caller keeps unchanged while a call reads them.
struct AudioBytes {
    const void* data = nullptr;
    std::size_t size = 0;
};

// What decoding keeps from one call to the next, for a caller that decodes many files on one
// thread (each worker of the corpus engine keeps one): the window a file's bytes are read
// through, the buffers of the channel and of the extraction's stretches, so that a file no
// larger than those before allocates nothing. The values are the same either way. A state is
// used by one thread at a time; moving it moves what it holds.
struct DecoderBuffers;
class DecoderState {
  public:
    DecoderState() noexcept;  // holds nothing until its first call
    ~DecoderState();
    DecoderState(DecoderState&&) noexcept;
    DecoderState& operator=(DecoderState&&) noexcept;
    DecoderState(const DecoderState&) = delete;
    DecoderState& operator=(const DecoderState&) = delete;

  private:
    friend struct DecoderStateAccess;  // the decoder's own
    std::unique_ptr<DecoderBuffers> buffers_;
};

// What to decode.
struct AudioRequest {
    std::string path;     // the file
    int32_t channel = 1;  // the channel to read, 1 for the first, or kMeanOfChannels
    Normalise normalise = Normalise::kNone;
    // For fileFeatures, when not null: polled between stretches; once it is true the call gives
    // up with mfcc39:stopped.
    const std::atomic<bool>* stop = nullptr;
    // For fileFeatures, when not null: the extraction's tables and buffers, kept there from one
    // call to the next (mfcc39.h), so that files of one rate build them once; the values are the
    // same either way. Used by one thread at a time.
    FeatureContext* context = nullptr;
    // When `bytes.data` is not null: the audio is these bytes, read in place of a file (the bytes
    // of a pipe or of standard input, say, which readStream gives), and `path` only names them in
    // messages.
    AudioBytes bytes{};
    // When not null: what decoding keeps from one call to the next (DecoderState).
    DecoderState* decoder = nullptr;
    // For fileFeatures, when not null: the samples of the channel decoded so far, in every pass
    // over the file, added to as each stretch is decoded, so that another thread can tell how far
    // the call has come (a relaxed count).
    std::atomic<int64_t>* decoded = nullptr;
};

// Why a file gave no features or samples.
struct AudioFailure {
    // Empty when nothing failed; else mfcc39:badFile (missing, unreadable, not audio, not a
    // regular file, a NaN sample), mfcc39:readFailed (a read of the file failed: the system's
    // message and where), mfcc39:corruptAudio (a damaged stream: how and where),
    // mfcc39:badChannel, mfcc39:badRate, mfcc39:tooLong, mfcc39:outOfMemory, mfcc39:stopped, or
    // mfcc39:path (the environment forces an arithmetic path that cannot run here).
    const char* identifier = "";
    // What went wrong, naming the file; the channel is named by its ordinal ("2nd"), which reads
    // the same whatever a front end counts from.
    std::string message;
};

// What decoding a file found besides its samples.
struct AudioFacts {
    int32_t rate = 0;      // sampling rate, hertz
    int32_t channels = 0;  // channels in the file
    int64_t samples = 0;   // samples of the channel read, to the file's end
    double peak = 0.0;     // the channel's largest magnitude, full scale 1 (before any scaling)
    std::string note;      // when the file is shorter than its header declares: what was read
};

// The features of a file's channel.
struct AudioFeatures {
    // T >= 1 with the block in `block`; 0 (no frame: shorter than one window; `block` null); or
    // -1 with `failure` set.
    int32_t frames = -1;
    FeatureMatrix block;
    AudioFacts facts;  // what was found, also after a failure where known
    AudioFailure failure;
};

// The samples of a file's channel.
struct AudioSamples {
    bool read = false;            // false with `failure` set
    std::vector<int8_t> samples;  // the 8-bit values the extraction takes, the whole channel
    AudioFacts facts;             // what was found, also after a failure where known
    AudioFailure failure;
};

// What a file's header declares, read without decoding a sample.
struct DeclaredLength {
    int32_t rate = 0;      // hertz; 0 when the file cannot be opened as audio
    int64_t samples = -1;  // of each channel; -1 when it declares no plausible length
};

// The rate and the length that the request's file declares: what a run can know of its work
// before decoding it. Nothing fails: decoding says what is wrong with a file.
DeclaredLength declaredLength(const AudioRequest& request);

// How many passes fileFeatures makes over a file that declares `declared` samples (-1 for no
// plausible length) with `normalise`: one, or two when it must measure the channel first.
int32_t decodingPasses(int64_t declared, Normalise normalise) noexcept;

// Computes the features of the requested channel of the file.
AudioFeatures fileFeatures(const AudioRequest& request);

// Reads the requested channel of the file whole, as the 8-bit values the extraction takes.
AudioSamples readChannel(const AudioRequest& request);

// The decoder's name and version, for messages and --version.
std::string audioLibraryVersion();

// Why a file of mode `mode`, found not to be a regular file, is not read: "a FIFO, not a regular
// file" and the like.
std::string notRegularFile(mode_t mode);

// Reads everything that `descriptor` gives, to its end, into `bytes`: audio from a pipe, standard
// input or a socket, which cannot be sought in or read twice, for AudioRequest::bytes. `name`
// names the source in messages; `stop`, when given, is polled whenever a signal interrupts the
// wait. False with `failure` set: mfcc39:readFailed (the system's message), mfcc39:outOfMemory or
// mfcc39:stopped. The descriptor stays the caller's, open.
bool readStream(int descriptor, const std::string& name, const std::atomic<bool>* stop,
                std::vector<unsigned char>& bytes, AudioFailure& failure);
