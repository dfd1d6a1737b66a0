#include "byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio_failures.h"

namespace {
// Bytes read at a time: one read takes most files whole, and a long recording a megabyte at a
// time.
constexpr int64_t kWindowBytes = int64_t{1} << 20;
// The least room a read of a whole stream offers the system at a time; the room then grows with
// what was read, so that a stream of n bytes takes about log n reallocations.
constexpr std::size_t kReadBytes = std::size_t{1} << 16;
}  // namespace

ByteSource::~ByteSource() {
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
}

OpenBytes::~OpenBytes() {
    source.reset();
}

void ByteSource::reset() {
    if (descriptor_ >= 0) {
        close(descriptor_);
        descriptor_ = -1;
    }
    size_ = 0;
    position_ = 0;
    windowBytes_ = nullptr;
    windowStart_ = 0;
    windowLength_ = 0;
    readError_ = 0;
    readErrorOffset_ = -1;
    reachedEnd_ = false;
    knownEnd_ = -1;
}

void ByteSource::useMemory(const AudioBytes& bytes) {
    reset();
    size_ = static_cast<int64_t>(bytes.size);
    windowBytes_ = static_cast<const unsigned char*>(bytes.data);
    windowLength_ = size_;
    knownEnd_ = size_;
}

bool ByteSource::open(const AudioRequest& request, AudioFailure& failure) {
    if (request.bytes.data != nullptr) {
        useMemory(request.bytes);
        return true;
    }
    return open(request.path, failure);
}

bool ByteSource::open(const std::string& path, AudioFailure& failure) {
    reset();
    // A FIFO opened for reading waits for a writer unless told not to.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) {
        return failCannotRead(path, std::strerror(errno), failure);
    }
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) {
        return failCannotRead(path, std::strerror(errno), failure);
    }
    if (!S_ISREG(status.st_mode)) {
        return failCannotRead(path, notRegularFile(status.st_mode), failure);
    }
    const int flags = fcntl(descriptor_, F_GETFL);
    if (flags < 0 || fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return failCannotRead(path, std::strerror(errno), failure);
    }
    size_ = status.st_size;
    return true;
}

int64_t ByteSource::readAt(unsigned char* into, int64_t count, int64_t offset, int& error) const {
    error = 0;
    int64_t total = 0;
    while (total < count) {
        const ssize_t got =
            pread(descriptor_, into + total, static_cast<std::size_t>(count - total),
                  static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        total += got;
    }
    return total;
}

bool ByteSource::holdWindow(int64_t bytes) {
    if (windowCapacity_ >= bytes) {
        return true;
    }
    // Left as it comes: every byte of the window is read into before it is used.
    std::unique_ptr<unsigned char[]> larger(
        new (std::nothrow) unsigned char[static_cast<std::size_t>(bytes)]);
    if (!larger) {
        return false;
    }
    window_ = std::move(larger);
    windowCapacity_ = bytes;
    return true;
}

void ByteSource::fellShort(int error) {
    if (error != 0) {
        readError_ = error;
        readErrorOffset_ = position_;
    } else {
        reachedEnd_ = true;
    }
}

int64_t ByteSource::read(void* into, int64_t count) {
    auto* bytes = static_cast<unsigned char*>(into);
    int64_t total = 0;
    while (total < count) {
        const int64_t inWindow = windowStart_ + windowLength_ - position_;
        if (position_ >= windowStart_ && inWindow > 0) {
            const int64_t taken = inWindow < count - total ? inWindow : count - total;
            std::memcpy(bytes + total, windowBytes_ + (position_ - windowStart_),
                        static_cast<std::size_t>(taken));
            total += taken;
            position_ += taken;
            continue;
        }
        if (knownEnd_ >= 0 && position_ >= knownEnd_) {
            reachedEnd_ = true;  // met by an earlier read: no need to ask the system again
            break;
        }
        const int64_t wanted = count - total;
        // As far as the size the file had when opened, if that is further than the bytes asked
        // for: a read that ends at the end of the file asks nothing more of the system.
        const int64_t toEnd = size_ - position_;
        const int64_t asked = toEnd >= wanted && toEnd < kWindowBytes ? toEnd : kWindowBytes;
        if (wanted >= kWindowBytes || !holdWindow(asked)) {
            // Straight into the caller's memory: a copy would gain nothing.
            int error = 0;
            const int64_t got = readAt(bytes + total, wanted, position_, error);
            total += got;
            position_ += got;
            if (got < wanted) {
                fellShort(error);
            }
            break;
        }
        // A failure or the end past the bytes asked for counts only once they are asked for.
        int error = 0;
        windowBytes_ = window_.get();
        windowStart_ = position_;
        windowLength_ = readAt(window_.get(), asked, position_, error);
        if (error == 0 && (windowLength_ < asked || windowStart_ + windowLength_ == size_)) {
            // The end met, or the size the file had when opened reached: what lies past it is
            // not this file's to read.
            knownEnd_ = windowStart_ + windowLength_;
        }
        if (windowLength_ < wanted) {
            std::memcpy(bytes + total, window_.get(), static_cast<std::size_t>(windowLength_));
            total += windowLength_;
            position_ += windowLength_;
            fellShort(error);
            break;
        }
    }
    return total;
}

int64_t ByteSource::seek(int64_t offset, int whence) {
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : size_;
    if (offset < -base) {
        return -1;
    }
    position_ = base + offset;
    return position_;
}

std::string notRegularFile(mode_t mode) {
    const char* kind = S_ISDIR(mode)                    ? "a folder, "
                       : S_ISFIFO(mode)                 ? "a FIFO, "
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, "
                       : S_ISSOCK(mode)                 ? "a socket, "
                                                        : "";
    return std::string(kind) + "not a regular file";
}

bool readStream(int descriptor, const std::string& name, const std::atomic<bool>* stop,
                std::vector<unsigned char>& bytes, AudioFailure& failure) {
    std::size_t used = 0;
    try {
        bytes.clear();
        for (;;) {
            if (bytes.size() - used < kReadBytes) {
                bytes.resize(std::max(2 * bytes.size(), used + kReadBytes));
            }
            const ssize_t got = ::read(descriptor, bytes.data() + used, bytes.size() - used);
            if (got > 0) {
                used += static_cast<std::size_t>(got);
                continue;
            }
            if (got == 0) {
                bytes.resize(used);
                return true;
            }
            const int error = errno;
            if (error == EINTR && (stop == nullptr || !stop->load())) {
                continue;
            }
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // A descriptor set not to block: wait until it has more to give.
                pollfd ready{descriptor, POLLIN, 0};
                poll(&ready, 1, -1);
                continue;
            }
            bytes.clear();
            return error == EINTR ? failStopped(name, failure)
                                  : failRead(name, error, static_cast<int64_t>(used), -1, failure);
        }
    } catch (const std::bad_alloc&) {
        bytes.clear();
        return failMemory(name, "read", failure);
    }
}
