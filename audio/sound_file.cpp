#include "sound_file.h"

#include <cstring>
#include <mutex>

#include "audio_failures.h"

namespace {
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
        // libsndfile keeps the error of a failed open in one variable for the process: the
        // open and the reading of its error go together.
        static std::mutex opening;
        const std::lock_guard<std::mutex> guard(opening);
        SF_VIRTUAL_IO io = {fileLength, seekBytes, readBytes, writeNothing, tellBytes};
        handle_ = sf_open_virtual(&io, SFM_READ, &info_, &bytes_);
        if (handle_ == nullptr) {
            return failNotAudio(path, sf_strerror(nullptr), failure);
        }
    }
    if (info_.channels < 1 || info_.samplerate < 1) {
        return failDeclares(path, info_.channels, info_.samplerate, failure);
    }
    return true;
}

bool SoundFile::headerDisagrees() const {
    char log[8192] = {};
    sf_command(handle_, SFC_GET_LOG_INFO, log, sizeof log);
    return std::strstr(log, "(should be") != nullptr ||
           std::strstr(log, "> file length") != nullptr;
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
