#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "host_messages.h"
#include "identifiers.h"
#include "mfcc39_audio.h"
#include "unit_samples.h"

namespace {
// Frames decoded per read: large enough that a call costs little per sample, small enough to stay
// in cache.
constexpr int64_t kChunkFrames = 4096;

bool fail(AudioFailure& failure, const char* identifier, std::string message) {
    failure.identifier = identifier;
    failure.message = std::move(message);
    return false;
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// "1st", "2nd", "3rd", "4th" ... "11th", "12th", "13th", "21st" ...
std::string ordinal(int64_t n) {
    const int64_t lastTwo = n % 100;
    const int64_t last = n % 10;
    const char* suffix = "th";
    if (lastTwo < 11 || lastTwo > 13) {
        suffix = last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    }
    return std::to_string(n) + suffix;
}

// libsndfile's reads and seeks on a descriptor of ours, which it then never closes itself.
sf_count_t fileLength(void* context) {
    struct stat status {};
    return fstat(*static_cast<int*>(context), &status) == 0 ? status.st_size : -1;
}

sf_count_t seekFile(sf_count_t offset, int whence, void* context) {
    return lseek(*static_cast<int*>(context), static_cast<off_t>(offset), whence);
}

sf_count_t readFile(void* data, sf_count_t count, void* context) {
    char* bytes = static_cast<char*>(data);
    sf_count_t total = 0;
    while (total < count) {
        const ssize_t got = read(*static_cast<int*>(context), bytes + total,
                                 static_cast<std::size_t>(count - total));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += got;
    }
    return total;
}

sf_count_t writeNothing(const void*, sf_count_t, void*) {
    return 0;  // opened for reading only
}

sf_count_t tellFile(void* context) {
    return lseek(*static_cast<int*>(context), 0, SEEK_CUR);
}

// An open audio file: the descriptor and libsndfile's handle, released together.
class SoundFile {
  public:
    SoundFile() = default;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile() {
        if (handle_ != nullptr) {
            sf_close(handle_);
        }
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }

    // Opens a regular file without blocking on it; false with `failure` set.
    bool open(const std::string& path, AudioFailure& failure) {
        // A FIFO opened for reading waits for a writer unless told not to.
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor_ < 0) {
            return fail(failure, kBadFileId,
                        "cannot read " + quoted(path) + ": " + std::strerror(errno));
        }
        struct stat status {};
        if (fstat(descriptor_, &status) != 0) {
            return fail(failure, kBadFileId,
                        "cannot read " + quoted(path) + ": " + std::strerror(errno));
        }
        if (!S_ISREG(status.st_mode)) {
            return fail(failure, kBadFileId,
                        "cannot read " + quoted(path) + ": " + notRegularFile(status.st_mode));
        }
        const int flags = fcntl(descriptor_, F_GETFL);
        if (flags < 0 || fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return fail(failure, kBadFileId,
                        "cannot read " + quoted(path) + ": " + std::strerror(errno));
        }
        {
            // libsndfile keeps the error of a failed open in one variable for the process: the
            // open and the reading of its error go together.
            static std::mutex opening;
            const std::lock_guard<std::mutex> guard(opening);
            SF_VIRTUAL_IO io = {fileLength, seekFile, readFile, writeNothing, tellFile};
            handle_ = sf_open_virtual(&io, SFM_READ, &info_, &descriptor_);
            if (handle_ == nullptr) {
                return fail(failure, kBadFileId,
                            "cannot read " + quoted(path) + " as audio: " + sf_strerror(nullptr));
            }
        }
        if (info_.channels < 1 || info_.samplerate < 1) {
            return fail(failure, kBadFileId,
                        "cannot read " + quoted(path) + " as audio: it declares " +
                            std::to_string(info_.channels) + " channels at " +
                            std::to_string(info_.samplerate) + " Hz");
        }
        return true;
    }

    SNDFILE* handle() const { return handle_; }
    const SF_INFO& info() const { return info_; }

    // Whether libsndfile found the header's lengths at odds with the file's: it then reads what
    // the file holds.
    bool headerDisagrees() {
        char log[8192] = {};
        sf_command(handle_, SFC_GET_LOG_INFO, log, sizeof log);
        return std::strstr(log, "(should be") != nullptr ||
               std::strstr(log, "> file length") != nullptr;
    }

  private:
    int descriptor_ = -1;
    SNDFILE* handle_ = nullptr;
    SF_INFO info_{};
};

// What a pass over a channel found.
struct PassTotals {
    int64_t samples = 0;
    double peak = 0.0;
    int64_t firstNan = -1;         // the first NaN sample, or -1
    bool headerDisagrees = false;  // libsndfile found the header's lengths at odds with the file
};

// The encodings that libsndfile reads as whole numbers of at most 32 bits, which it left-justifies
// when asked for ints (b-bit PCM v as v * 2^(32 - b), 8-bit unsigned offset first, A-law and
// mu-law as their 16-bit values): the top byte of such an int is floor(v / 2^(b - 8)) exactly, the
// value the rule gives v / 2^(b - 1) read as floating point.
bool readsAsIntegers(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

constexpr int kTopByteShift = 24;             // a left-justified int's top byte
constexpr double kIntegerFullScale = 0x1p31;  // a left-justified int per unit of full scale
static_assert((-1 >> 1) == -1, "the top byte of a negative int is taken by arithmetic shift");

// The samples of one channel, decoded a chunk at a time and converted by the rule: integer
// encodings as ints, whose top byte is their value; every other one, and any sample divided by a
// peak, as floating point.
class ChannelReader {
  public:
    ChannelReader(SoundFile& file, int32_t channel, double divisor)
        : file_(file),
          channel_(channel),
          channels_(file.info().channels),
          divisor_(divisor),
          integers_(divisor == 1.0 && readsAsIntegers(file.info().format)) {}

    // Converts the next chunk of at most kChunkFrames samples into out[0 ... count - 1], adding
    // to `totals` (a NaN is converted as 0 and noted there); count 0 at the end. False when the
    // memory could not be had.
    bool next(int32_t* out, int64_t& count, PassTotals& totals) {
        count = 0;
        if (ended_) {
            return true;
        }
        const auto values = static_cast<std::size_t>(kChunkFrames * channels_);
        try {
            if (integers_) {
                ints_.resize(values);
            } else {
                doubles_.resize(values);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        const sf_count_t frames =
            integers_ ? sf_readf_int(file_.handle(), ints_.data(), kChunkFrames)
                      : sf_readf_double(file_.handle(), doubles_.data(), kChunkFrames);
        if (frames <= 0) {
            ended_ = true;
            return true;
        }
        if (integers_) {
            int64_t largest = 0;
            for (sf_count_t f = 0; f < frames; ++f) {
                const int32_t v = ints_[static_cast<std::size_t>(f * channels_ + channel_)];
                const int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : v;
                largest = magnitude > largest ? magnitude : largest;
                out[f] = v >> kTopByteShift;
            }
            const double peak = static_cast<double>(largest) / kIntegerFullScale;
            totals.peak = peak > totals.peak ? peak : totals.peak;
        } else {
            for (sf_count_t f = 0; f < frames; ++f) {
                const double x = doubles_[static_cast<std::size_t>(f * channels_ + channel_)];
                const double magnitude = std::fabs(x);
                if (std::isnan(magnitude)) {
                    if (totals.firstNan < 0) {
                        totals.firstNan = totals.samples + f;
                    }
                    out[f] = 0;
                    continue;
                }
                totals.peak = magnitude > totals.peak ? magnitude : totals.peak;
                out[f] = unitSample(divisor_ == 1.0 ? x : x / divisor_);
            }
        }
        totals.samples += frames;
        count = frames;
        return true;
    }

  private:
    SoundFile& file_;
    int32_t channel_;
    int32_t channels_;
    double divisor_;
    bool integers_;
    bool ended_ = false;
    std::vector<int32_t> ints_;
    std::vector<double> doubles_;
};

bool failNan(const std::string& path, int64_t index, AudioFailure& failure) {
    return fail(failure, kBadFileId,
                quoted(path) + " holds NaN, which has no 8-bit value, in its " +
                    ordinal(index + 1) + " sample");
}

// Opens the file and checks its channel; fills the rate and channels of `facts`.
bool openChannel(const std::string& path, int32_t channel, SoundFile& file, AudioFacts& facts,
                 AudioFailure& failure) {
    if (!file.open(path, failure)) {
        return false;
    }
    facts.rate = file.info().samplerate;
    facts.channels = file.info().channels;
    if (channel < 1 || channel > facts.channels) {
        return fail(failure, kBadChannelId,
                    quoted(path) + " has " + std::to_string(facts.channels) +
                        (facts.channels == 1 ? " channel" : " channels") + ": there is no " +
                        ordinal(channel) + " one");
    }
    return true;
}

// A first pass over the whole channel: its length, its peak and any NaN.
bool measureChannel(const std::string& path, int32_t channel, PassTotals& totals, AudioFacts& facts,
                    AudioFailure& failure) {
    SoundFile file;
    if (!openChannel(path, channel, file, facts, failure)) {
        return false;
    }
    ChannelReader reader(file, channel - 1, 1.0);
    std::vector<int32_t> converted;
    try {
        converted.resize(static_cast<std::size_t>(kChunkFrames));
    } catch (const std::bad_alloc&) {
        return fail(failure, kOutOfMemoryId, "not enough memory to decode " + quoted(path));
    }
    for (int64_t count = 1; count > 0;) {
        if (!reader.next(converted.data(), count, totals)) {
            return fail(failure, kOutOfMemoryId, "not enough memory to decode " + quoted(path));
        }
    }
    if (totals.firstNan >= 0) {
        return failNan(path, totals.firstNan, failure);
    }
    return true;
}

// The extraction's sample source over a channel reader: keeps the samples from the start of the
// latest stretch on, since the next one overlaps it by less than one window.
struct StretchSource {
    ChannelReader* reader;
    const std::atomic<bool>* stop;
    std::vector<int32_t> pending;  // converted samples from position pendingStart on
    int64_t pendingStart = 0;
    PassTotals totals;
    bool stopped = false;
    bool ended = false;  // the file ended before the samples asked for
    bool outOfMemory = false;

    // Decodes one more chunk into pending; false at the end or on a fault.
    bool decodeMore() {
        const std::size_t held = pending.size();
        try {
            pending.resize(held + static_cast<std::size_t>(kChunkFrames));
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
        int64_t count = 0;
        if (!reader->next(pending.data() + held, count, totals)) {
            outOfMemory = true;
            return false;
        }
        pending.resize(held + static_cast<std::size_t>(count));
        if (count == 0) {
            ended = true;
            return false;
        }
        return totals.firstNan < 0;
    }

    static bool supply(void* context, int32_t first, int32_t length, int32_t* samples) {
        StretchSource& source = *static_cast<StretchSource*>(context);
        if (source.stop != nullptr && source.stop->load(std::memory_order_relaxed)) {
            source.stopped = true;
            return false;
        }
        const auto drop = static_cast<std::size_t>(first - source.pendingStart);
        source.pending.erase(source.pending.begin(),
                             source.pending.begin() + static_cast<std::ptrdiff_t>(drop));
        source.pendingStart = first;
        while (static_cast<int64_t>(source.pending.size()) < length) {
            if (!source.decodeMore()) {
                return false;
            }
        }
        std::memcpy(samples, source.pending.data(),
                    static_cast<std::size_t>(length) * sizeof(int32_t));
        return true;
    }
};

// The extraction over one opening of the file, for a channel of `count` samples (as declared or
// as measured). Returns T, or -1: with `failure` set, or with `actual` set to the file's real
// length when it ended before the samples of the last frame (else -1). `totals` holds what the
// pass read, to the file's end.
int32_t extractOnce(const std::string& path, int32_t channel, double divisor,
                    const std::atomic<bool>* stop, int32_t count, FeatureMatrix& block,
                    AudioFacts& facts, PassTotals& totals, int64_t& actual, AudioFailure& failure) {
    actual = -1;
    SoundFile file;
    if (!openChannel(path, channel, file, facts, failure)) {
        return -1;
    }
    const int32_t frames = featureFrameCount(count, facts.rate);
    if (frames == kFeaturesBadRate) {
        fail(failure, kBadRateId,
             quoted(path) + " is sampled at " + std::to_string(facts.rate) +
                 " Hz: the rate must lie from " + std::to_string(kMinRate) + " to " +
                 std::to_string(kMaxRate) + " Hz");
        return -1;
    }
    if (frames > 0) {
        block.reset(new (std::nothrow) float[static_cast<std::size_t>(frames) * kFeaturesPerFrame]);
        if (!block) {
            fail(failure, kOutOfMemoryId,
                 "not enough memory for the features of " + quoted(path) + " (" +
                     std::to_string(frames) + " frames)");
            return -1;
        }
    }
    ChannelReader reader(file, channel - 1, divisor);
    StretchSource source{&reader, stop, {}, 0, {}, false, false, false};
    const int32_t status = frames > 0 ? computeFeaturesFromSource(StretchSource::supply, &source,
                                                                  count, facts.rate, block.get())
                                      : 0;
    // The samples past the last frame still count: the length, the peak, a NaN.
    if (status >= 0) {
        while (source.decodeMore()) {
            source.pending.clear();
        }
    }
    totals = source.totals;
    totals.headerDisagrees = file.headerDisagrees();
    if (source.stopped) {
        fail(failure, kStoppedId, "stopped before " + quoted(path) + " was done");
        return -1;
    }
    if (status == kFeaturesPathUnavailable) {
        MessageText text;
        pathUnavailableMessage(text);
        fail(failure, kPathId, "cannot compute the features of " + quoted(path) + ": " + text);
        return -1;
    }
    if (source.outOfMemory || status == kFeaturesOutOfMemory) {
        fail(failure, kOutOfMemoryId, "not enough memory to decode " + quoted(path));
        return -1;
    }
    if (totals.firstNan >= 0) {
        failNan(path, totals.firstNan, failure);
        return -1;
    }
    if (status == kFeaturesSourceFailed) {
        actual = totals.samples;  // the source failed for no other reason: the file ended
        return -1;
    }
    // Ending past the last frame but before `count` leaves every frame as it is.
    return status;
}

// What the facts say of a file shorter than its header declares.
void noteLength(int64_t read, int64_t declared, bool headerDisagrees, AudioFacts& facts) {
    if (read < declared) {
        facts.note = "truncated: the file ends after " + std::to_string(read) + " of the " +
                     std::to_string(declared) + " samples its header declares; read to its end";
    } else if (headerDisagrees) {
        facts.note = "truncated: the file is shorter than its header declares; read to its end";
    }
}
}  // namespace

int32_t fileFeatures(const std::string& path, int32_t channel, Normalise normalise,
                     const std::atomic<bool>* stop, FeatureMatrix& block, AudioFacts& facts,
                     AudioFailure& failure) {
    block.reset();
    facts = AudioFacts{};
    // The length its header declares, when that is plausible.
    int64_t declared = -1;
    {
        SoundFile probe;
        if (!openChannel(path, channel, probe, facts, failure)) {
            return -1;
        }
        if (probe.info().frames >= 0 && probe.info().frames < kMostSamples) {
            declared = probe.info().frames;
        }
    }
    // Without a plausible length, and to find the peak to divide by, a first pass measures the
    // channel; the extraction then knows the length it will meet.
    int64_t count = declared;
    double divisor = 1.0;
    if (declared < 0 || normalise == Normalise::kPeak) {
        PassTotals measured;
        if (!measureChannel(path, channel, measured, facts, failure)) {
            return -1;
        }
        count = measured.samples;
        if (normalise == Normalise::kPeak && measured.peak > 0.0) {
            divisor = measured.peak;
        }
    }
    if (count > kMostSamples) {
        fail(failure, kTooLongId,
             quoted(path) + " has " + std::to_string(count) + " samples, more than the " +
                 std::to_string(kMostSamples) + " one extraction takes");
        return -1;
    }
    for (;;) {
        PassTotals totals;
        int64_t actual = -1;
        const int32_t frames =
            extractOnce(path, channel, divisor, stop, static_cast<int32_t>(count), block, facts,
                        totals, actual, failure);
        if (frames >= 0) {
            facts.samples = totals.samples;
            facts.peak = totals.peak;
            noteLength(totals.samples, declared < 0 ? totals.samples : declared,
                       totals.headerDisagrees, facts);
            return frames;
        }
        if (actual < 0) {
            return -1;
        }
        // The file ended before its header said: again, to its real end.
        count = actual;
        block.reset();
    }
}

bool readChannel(const std::string& path, int32_t channel, Normalise normalise,
                 std::vector<int8_t>& samples, AudioFacts& facts, AudioFailure& failure) {
    samples.clear();
    facts = AudioFacts{};
    double divisor = 1.0;
    if (normalise == Normalise::kPeak) {
        PassTotals measured;
        if (!measureChannel(path, channel, measured, facts, failure)) {
            return false;
        }
        if (measured.peak > 0.0) {
            divisor = measured.peak;
        }
    }
    SoundFile file;
    if (!openChannel(path, channel, file, facts, failure)) {
        return false;
    }
    const sf_count_t declared = file.info().frames;
    ChannelReader reader(file, channel - 1, divisor);
    PassTotals totals;
    try {
        if (declared > 0 && declared < kMostSamples) {
            samples.reserve(static_cast<std::size_t>(declared));
        }
        std::vector<int32_t> converted(static_cast<std::size_t>(kChunkFrames));
        for (int64_t count = 1; count > 0;) {
            if (!reader.next(converted.data(), count, totals)) {
                throw std::bad_alloc();
            }
            if (totals.firstNan >= 0) {
                return failNan(path, totals.firstNan, failure);
            }
            samples.insert(samples.end(), converted.begin(), converted.begin() + count);
        }
    } catch (const std::bad_alloc&) {
        samples.clear();
        return fail(failure, kOutOfMemoryId, "not enough memory to read " + quoted(path));
    }
    facts.samples = totals.samples;
    facts.peak = totals.peak;
    noteLength(totals.samples, declared < kMostSamples ? declared : totals.samples,
               file.headerDisagrees(), facts);
    return true;
}

std::string audioLibraryVersion() {
    return sf_version_string();
}

std::string notRegularFile(mode_t mode) {
    const char* kind = S_ISDIR(mode)                    ? "a folder, "
                       : S_ISFIFO(mode)                 ? "a FIFO, "
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, "
                       : S_ISSOCK(mode)                 ? "a socket, "
                                                        : "";
    return std::string(kind) + "not a regular file";
}
