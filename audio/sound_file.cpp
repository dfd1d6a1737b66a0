#include "sound_file.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio_failures.h"
#include "mpeg_stream.h"

namespace {
// What libsndfile's log says, in its own words: of a header whose lengths the file's size belies,
// of an Ogg stream without its last page, of bytes an Ogg decoder skipped, and of a decoder's
// error (FLAC's, the only one libsndfile logs so), which at the end of a file cut short is a
// lost sync.
constexpr const char* kLengthsDisagree[] = {"(should be", "> file length"};
constexpr const char* kStreamEndsEarly = "File ended unexpectedly";
constexpr const char* kGap = "reports a hole at ";
constexpr const char* kSkippedBytes = " bytes looking for the next page";
constexpr const char* kDecoderError = "ERROR : ";
constexpr const char* kLostSync = "LOST_SYNC";
// Room for the log: the header's account and the first faults met.
constexpr std::size_t kLogBytes = 16384;

// libsndfile keeps the error of a failed open in one variable for the process, so that an open
// and the reading of its error go together under this lock. A process forked while another
// thread holds it would wait for it for good: fork() takes it first and both sides release it.
std::mutex opening;

void holdOpening() {
    opening.lock();
}

void releaseOpening() {
    opening.unlock();
}

// Registered as the program or module loads, before any thread of its runs: registered at the
// first open instead, inside the guard of a function-local static, it would leave a process
// forked meanwhile that guard held for good.
const int kOpeningHandlers = pthread_atfork(holdOpening, releaseOpening, releaseOpening);

std::mutex& openingLock() {
    if (kOpeningHandlers != 0) {
        std::abort();  // only for lack of memory as the library loaded
    }
    return opening;
}

// libsndfile's reads and seeks, on the bytes of the file.
ByteSource& bytesOf(void* context) {
    return *static_cast<ByteSource*>(context);
}

sf_count_t fileLength(void* context) {
    return bytesOf(context).size();
}

sf_count_t seekBytes(sf_count_t offset, int whence, void* context) {
    return bytesOf(context).seek(offset, whence);
}

sf_count_t readBytes(void* data, sf_count_t count, void* context) {
    return bytesOf(context).read(data, count);
}

sf_count_t writeNothing(const void*, sf_count_t, void*) {
    return 0;  // opened for reading only
}

sf_count_t tellBytes(void* context) {
    return bytesOf(context).tell();
}
}  // namespace

bool SoundFile::open(const std::string& path, AudioFailure& failure) {
    close();
    bytes_.seek(0, SEEK_SET);
    info_ = SF_INFO{};
    {
        const std::lock_guard<std::mutex> guard(openingLock());
        SF_VIRTUAL_IO io = {fileLength, seekBytes, readBytes, writeNothing, tellBytes};
        handle_ = sf_open_virtual(&io, SFM_READ, &info_, &bytes_);
        if (handle_ == nullptr && bytes_.readError() == 0) {
            return failNotAudio(path, sf_strerror(nullptr), failure);
        }
    }
    if (bytes_.readError() != 0) {
        return failRead(path, bytes_.readError(), bytes_.readErrorOffset(), bytes_.size(), failure);
    }
    if (info_.channels < 1 || info_.samplerate < 1) {
        return failDeclares(path, info_.channels, info_.samplerate, failure);
    }
    return true;
}

bool SoundFile::checkPass(const std::string& path, int64_t decoded, AudioFailure& failure) const {
    if (bytes_.readError() != 0) {
        return failRead(path, bytes_.readError(), bytes_.readErrorOffset(), bytes_.size(), failure);
    }
    const std::string text = log();
    const std::size_t gap = text.find(kGap);
    if (gap != std::string::npos) {
        const long long at = std::atoll(text.c_str() + gap + std::strlen(kGap));
        return failCorrupt(
            path,
            "its stream has a gap at byte " + std::to_string(at) + ", which the decoder skipped",
            failure);
    }
    if (text.find(kSkippedBytes) != std::string::npos) {
        return failCorrupt(path, "the decoder skipped bytes of its stream that it could not read",
                           failure);
    }
    // A decoder's error stays in the log; libsndfile's own error number, only until its next call.
    const bool cutShort = bytes_.reachedEnd();
    const std::size_t error = text.find(kDecoderError);
    if ((error != std::string::npos || sf_error(handle_) != 0) &&
        !(cutShort && text.find(kLostSync) != std::string::npos)) {
        const std::size_t from = error + std::strlen(kDecoderError);
        const std::string why = error == std::string::npos
                                    ? std::string(sf_strerror(handle_))
                                    : text.substr(from, text.find('\n', from) - from);
        return failCorrupt(path,
                           "decoding fails after its " + ordinal(decoded) + " sample (" + why + ")",
                           failure);
    }
    const int64_t declared = declaredSamples();
    if (declared < 0 || decoded >= declared) {
        return true;
    }
    const std::string shortOf = std::to_string(decoded) + " of the " + std::to_string(declared) +
                                " samples its header declares";
    if (!cutShort) {
        return failCorrupt(path, "decoding stops after " + shortOf + ", before the end of the file",
                           failure);
    }
    int64_t first = 0;
    int64_t length = 0;
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG &&
        declaredStreamBytes(bytes_, first, length) && bytes_.size() - first >= length) {
        return failCorrupt(path,
                           "it decodes to " + shortOf +
                               " though it holds the whole stream; the decoder skipped frames it "
                               "could not read",
                           failure);
    }
    return true;
}

bool SoundFile::endsEarly() const {
    const std::string text = log();
    for (const char* words : kLengthsDisagree) {
        if (text.find(words) != std::string::npos) {
            return true;
        }
    }
    return text.find(kStreamEndsEarly) != std::string::npos;
}

std::string SoundFile::log() const {
    std::string text(kLogBytes, '\0');
    sf_command(handle_, SFC_GET_LOG_INFO, text.data(), static_cast<int>(text.size()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

void SoundFile::close() {
    if (handle_ != nullptr) {
        sf_close(handle_);
        handle_ = nullptr;
    }
}

std::string audioLibraryVersion() {
    return sf_version_string();
}
