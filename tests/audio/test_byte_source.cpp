// The bytes of a file as libsndfile reads them through the engine: any sequence of seeks and
// reads gives the file's own bytes, across the window's edges and past the end; what is not a
// regular file is refused at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "byte_source.h"
#include "scratch.h"
#include "sound_file.h"

namespace {
constexpr int64_t kMebibyte = int64_t{1} << 20;

// `count` bytes that differ from their neighbours and from every other mebibyte's.
std::string someBytes(int64_t count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST(ByteSource, GivesTheFilesBytesForAnySeeksAndReads) {
    const ScratchFolder scratch;
    const int64_t size = 3 * kMebibyte + 17;
    const std::string bytes = someBytes(size);
    writeFile(scratch / "f.bin", bytes);
    // Each a seek, then a read of `count` bytes from there.
    const struct {
        int64_t offset;
        int whence;
        int64_t count;
    } steps[] = {
        {0, SEEK_SET, 12},                  // a header, as libsndfile reads it
        {0, SEEK_CUR, 4},                   // on from there
        {kMebibyte - 3, SEEK_SET, 10},      // across the first window's end
        {-20, SEEK_CUR, 40},                // back into the window before
        {5, SEEK_SET, 2 * kMebibyte},       // larger than a window
        {kMebibyte / 2, SEEK_CUR, 100000},  // on, past the bytes that read took
        {-100, SEEK_END, 60},               // near the end
        {-10, SEEK_END, 64},                // across the end: the rest only
        {size, SEEK_SET, 8},                // at the end: nothing
        {3, SEEK_SET, 5},                   // back to the start after the end
    };
    ByteSource source;
    AudioFailure failure;
    ASSERT_TRUE(source.open(scratch / "f.bin", failure)) << failure.message;
    EXPECT_EQ(source.size(), size);
    bool past = false;
    for (const auto& step : steps) {
        const int64_t at = source.seek(step.offset, step.whence);
        ASSERT_GE(at, 0);
        const int64_t expected = std::min(step.count, size - at);
        std::vector<char> into(static_cast<std::size_t>(step.count));
        EXPECT_EQ(source.read(into.data(), step.count), expected) << "at " << at;
        EXPECT_EQ(std::string(into.data(), static_cast<std::size_t>(expected)),
                  bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(expected)))
            << "at " << at;
        EXPECT_EQ(source.tell(), at + expected);
        // The end counts once a read asks for bytes past it, and not before.
        past = past || at + step.count > size;
        EXPECT_EQ(source.reachedEnd(), past) << "at " << at;
    }
    EXPECT_EQ(source.readError(), 0);
    EXPECT_EQ(source.seek(-1, SEEK_SET), -1);
    EXPECT_EQ(source.tell(), 3 + 5);  // unmoved by a seek before the start
}

TEST(ByteSource, OpensAnotherFileAfreshAndKeepsNothingOfTheOneBefore) {
    const ScratchFolder scratch;
    writeFile(scratch / "long.bin", someBytes(5000));
    writeFile(scratch / "short.bin", "abc");
    ByteSource source;
    AudioFailure failure;
    ASSERT_TRUE(source.open(scratch / "long.bin", failure));
    char into[8] = {};
    source.seek(4990, SEEK_SET);
    EXPECT_EQ(source.read(into, 8), 8);
    EXPECT_EQ(source.read(into, 8), 2);
    EXPECT_TRUE(source.reachedEnd());
    ASSERT_TRUE(source.open(scratch / "short.bin", failure));
    EXPECT_EQ(source.size(), 3);
    EXPECT_EQ(source.tell(), 0);
    EXPECT_FALSE(source.reachedEnd());
    EXPECT_EQ(source.read(into, 3), 3);
    EXPECT_EQ(std::string(into, 3), "abc");
}

TEST(ByteSource, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
    const ScratchFolder scratch;
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch / "folder");
    const struct {
        std::string path;
        std::string cause;
    } cases[] = {
        {scratch / "missing.wav", "No such file or directory"},
        {scratch / "folder", "a folder, not a regular file"},
        {scratch / "fifo", "a FIFO, not a regular file"},  // no writer: opening it may not wait
        {"/dev/null", "a device, not a regular file"},
    };
    for (const auto& c : cases) {
        ByteSource source;
        AudioFailure failure;
        EXPECT_FALSE(source.open(c.path, failure)) << c.path;
        EXPECT_STREQ(failure.identifier, "mfcc39:badFile");
        EXPECT_EQ(failure.message, "cannot read '" + c.path + "': " + c.cause);
    }
}
// The kernel fails a read of this process's memory where nothing is mapped with EIO, as a failing
// disk does: such a read is kept with where it failed, never taken for the end of the file.
TEST(ByteSource, KeepsAReadThatTheSystemFailsAndWhereItFailed) {
    constexpr int64_t kUnmapped = 4096;  // the page above address 0, which no process maps
    ByteSource source;
    AudioFailure failure;
    ASSERT_TRUE(source.open("/proc/self/mem", failure)) << failure.message;
    ASSERT_EQ(source.seek(kUnmapped, SEEK_SET), kUnmapped);
    char into[100] = {};
    EXPECT_EQ(source.read(into, sizeof into), 0);
    EXPECT_EQ(source.readError(), EIO);
    EXPECT_EQ(source.readErrorOffset(), kUnmapped);
    EXPECT_FALSE(source.reachedEnd());
    SoundFile file(source);
    EXPECT_FALSE(file.open("/proc/self/mem", failure));
    EXPECT_STREQ(failure.identifier, "mfcc39:readFailed");
    EXPECT_EQ(failure.message.rfind("cannot read '/proc/self/mem': Input/output error at byte ", 0),
              0u)
        << failure.message;
}
// A pipe's bytes, more than the pipe holds at once, read whole while a thread writes them; and a
// descriptor that gives no bytes but an error.
TEST(ReadStream, TakesAPipeToItsEndAndFailsWithTheSystemsError) {
    const std::string bytes = someBytes(3 * kMebibyte + 5);
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = write(ends[1], bytes.data() + done, bytes.size() - done);
            ASSERT_GT(put, 0);
            done += static_cast<std::size_t>(put);
        }
        close(ends[1]);
    });
    std::vector<unsigned char> read;
    AudioFailure failure;
    EXPECT_TRUE(readStream(ends[0], "the pipe", nullptr, read, failure)) << failure.message;
    writer.join();
    close(ends[0]);
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);

    const ScratchFolder scratch;
    const int folder = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(readStream(folder, "the folder", nullptr, read, failure));
    close(folder);
    EXPECT_TRUE(read.empty());
    EXPECT_STREQ(failure.identifier, "mfcc39:readFailed");
    EXPECT_EQ(failure.message, "cannot read 'the folder': Is a directory at byte 0");
}

// Bytes in memory read as a file is: the same bytes for the same seeks and reads, and the end
// met where they end.
TEST(ByteSource, ReadsBytesInMemoryAsAFile) {
    const std::string bytes = someBytes(5000);
    ByteSource source;
    source.useMemory({bytes.data(), bytes.size()});
    EXPECT_EQ(source.size(), 5000);
    char into[64] = {};
    ASSERT_EQ(source.seek(4990, SEEK_SET), 4990);
    EXPECT_EQ(source.read(into, 8), 8);
    EXPECT_EQ(std::string(into, 8), bytes.substr(4990, 8));
    EXPECT_FALSE(source.reachedEnd());
    EXPECT_EQ(source.read(into, 8), 2);
    EXPECT_TRUE(source.reachedEnd());
    EXPECT_EQ(source.seek(-5000, SEEK_END), 0);
    EXPECT_EQ(source.read(into, 64), 64);
    EXPECT_EQ(std::string(into, 64), bytes.substr(0, 64));
    EXPECT_EQ(source.readError(), 0);
}
}  // namespace
