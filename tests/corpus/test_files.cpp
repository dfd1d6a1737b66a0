// Files written safely: temporary names that carry the run's token and a random part, created
// exclusively; a whole file replacing its name in one step or not at all; folders opened below
// OUTDIR without following a symlink.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "scratch_folder.h"

namespace {
// The tests give file helpers real folders, symlinks, FIFOs and size limits in a scratch folder,
// then judge them by what is on disk afterwards. Most calls start from a folder's descriptor and a
// name below it. TemporaryNames makes the names, TemporaryFile creates a file under one, and
// writeWholeFile runs a writer on such a file, then an optional check, before the rename. A
// failure comes back as false or an empty descriptor with its cause in a string, and where a
// writer gives no cause, errno supplies it, so errno must survive until it is read.
constexpr const char* kToken = "0123456789abcdef";

// lstat looks at the name itself, so a symlink counts as existing even when its target is gone.
// Any failure of lstat reads as absent.
bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// O_DIRECTORY makes the open fail for anything but a folder, so a wrong path cannot pass for a
// usable starting point.
Descriptor openFolder(const std::string& path) {
    return Descriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(TemporaryNames, CarryTheRunsTokenAndAreToldApart) {
    // The accepted rows share one shape: a dot, the final name, a dot, 16 lower-case hex digits of
    // token, a dot, 16 more of the random part, then ".part". "..npy." is therefore the final name
    // ".npy" behind the leading dot, while the last row has no name between that dot and the
    // token.
    const struct {
        std::string name;
        bool temporary;
        std::string token;
    } cases[] = {
        {".a.npy.0123456789abcdef.fedcba9876543210.part", true, kToken},
        {".sub dir.mat.0123456789abcdef.0000000000000000.part", true, kToken},
        {"..npy.0123456789abcdef.fedcba9876543210.part", true, kToken},
        {"a.npy.0123456789abcdef.fedcba9876543210.part", false, ""},  // no leading dot
        {".a.npy.0123456789ABCDEF.fedcba9876543210.part", false, ""},
        {".a.npy.0123456789abcde.fedcba9876543210.part", false, ""},
        {".a.npy.0123456789abcdef-fedcba9876543210.part", false, ""},
        {".a.npy.0123456789abcdef.fedcba9876543210.tmp", false, ""},
        {"a.npy.12345.part", false, ""},  // a pid is no token
        {".0123456789abcdef.fedcba9876543210.part", false, ""},
    };
    for (const auto& c : cases) {
        std::string token;
        EXPECT_EQ(isTemporaryName(c.name, token), c.temporary) << c.name;
        // The token is compared for accepted names alone; what a refused name leaves in it is not
        // part of the contract.
        if (c.temporary) {
            EXPECT_EQ(token, c.token);
        }
    }
}

TEST(TemporaryNames, AreEachNewFromEveryThreadAndCarryTheRunsToken) {
    // One generator serves four threads without a lock around it, so next() itself must be safe to
    // call concurrently. The lists need no lock because each thread appends to its own.
    TemporaryNames names(kToken);
    std::vector<std::string> made[4];
    std::vector<std::thread> threads;
    for (auto& list : made) {
        // The thread outlives this pass of the loop. Capturing list by reference still holds,
        // because it refers to an element of made, which stays in place until after the joins.
        threads.emplace_back([&names, &list]() {
            for (int i = 0; i < 500; ++i) {
                list.push_back(names.next("a.npy"));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> all;
    for (const auto& list : made) {
        for (const std::string& name : list) {
            std::string token;
            ASSERT_TRUE(isTemporaryName(name, token)) << name;
            EXPECT_EQ(token, kToken);
            all.insert(name);
        }
    }
    // Four threads times 500 names is 2000. The set drops duplicates, so a single repeated name
    // would make it smaller.
    EXPECT_EQ(all.size(), 2000u);
    // The token is the same as before, so only the random part can tell this generator's names
    // from the earlier ones.
    TemporaryNames other(kToken);
    EXPECT_EQ(all.count(other.next("a.npy")), 0u) << "another run's numbers start elsewhere";
}

TEST(TemporaryFile, IsCreatedExclusivelyUnderAnUnpredictableNameAndRemovedUnlessRenamed) {
    const ScratchFolder scratch;
    const Descriptor folder = openFolder(scratch.path());
    TemporaryNames names(kToken);
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        // Declared inside the loop, so each file is destroyed at the end of its pass without a
        // commit; that is what the removal check below relies on.
        TemporaryFile file;
        std::string error;
        ASSERT_TRUE(file.create(folder.get(), "a.npy", names, error)) << error;
        std::string token;
        ASSERT_TRUE(isTemporaryName(file.name(), token)) << file.name();
        EXPECT_EQ(token, kToken);
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(file.name().rfind(".a.npy.", 0), 0u);
        EXPECT_TRUE(exists(scratch / file.name()));
        made.insert(file.name());
        ASSERT_TRUE(writeAll(file.fd(), "x", 1));
    }
    EXPECT_EQ(made.size(), 20u) << "each name is new";
    for (const std::string& name : made) {
        EXPECT_FALSE(exists(scratch / name)) << "not renamed, so removed";
    }
    {
        // The block ends before b.npy is read, so this also shows that destroying a committed file
        // leaves the renamed one alone.
        TemporaryFile file;
        std::string error;
        ASSERT_TRUE(file.create(folder.get(), "b.npy", names, error)) << error;
        ASSERT_TRUE(writeAll(file.fd(), "whole", 5));
        ASSERT_TRUE(file.commit(error)) << error;
    }
    EXPECT_EQ(readFile(scratch / "b.npy"), "whole");
    // A name as long as a name may be still has room for the token and the random part.
    const std::string longest(255, 'n');
    TemporaryFile file;
    std::string error;
    // The leading dot, the separators, two runs of 16 digits and ".part" add 40 bytes, so 255
    // would become 295. The final name has to be shortened inside the temporary one for the open
    // to succeed.
    ASSERT_TRUE(file.create(folder.get(), longest, names, error)) << error;
    EXPECT_LE(file.name().size(), 255u);
}

TEST(Folders, ASymlinkOnTheWayIsNeverFollowed) {
    const ScratchFolder scratch;
    writeFile(scratch / "out/real/x", "");
    writeFile(scratch / "elsewhere/y", "");
    ASSERT_EQ(symlink((scratch / "elsewhere").c_str(), (scratch / "out/link").c_str()), 0);
    const Descriptor out = openFolder(scratch / "out");
    std::string error;
    EXPECT_TRUE(openFolderBelow(out.get(), "real", false, error)) << error;
    // Neither level exists yet, so with true both are made; with false, as above, only an existing
    // folder is opened.
    EXPECT_TRUE(openFolderBelow(out.get(), "made/deeper", true, error)) << error;
    EXPECT_TRUE(exists(scratch / "out/made/deeper"));
    EXPECT_FALSE(openFolderBelow(out.get(), "link", true, error));
    EXPECT_NE(error.find("symlink"), std::string::npos) << error;
    // Here the link is in the middle of the path. O_NOFOLLOW guards only the last component of an
    // open, so every component needs its own check, and nothing may be created behind the link.
    EXPECT_FALSE(openFolderBelow(out.get(), "link/sub", true, error));
    EXPECT_FALSE(exists(scratch / "elsewhere/sub"));
    EXPECT_FALSE(openFolderBelow(out.get(), "real/x", true, error));  // a file, not a folder
}
TEST(WholeFile, ReplacesItsNameWholeOrNotAtAll) {
    const ScratchFolder scratch;
    const Descriptor folder = openFolder(scratch.path());
    writeFile(scratch / "report.tsv", "before");
    TemporaryNames names(kToken);
    const auto text = [](const std::string& bytes) {
        // The writer keeps its own copy of the bytes, since the string passed to text may be a
        // temporary. It leaves the cause string alone, so a failed write is explained by errno.
        return [bytes](int fd, std::string&) { return writeAll(fd, bytes.data(), bytes.size()); };
    };
    std::string error;
    ASSERT_TRUE(
        writeWholeFile(folder.get(), "report.tsv", "the report", names, text("after"), error))
        << error;
    EXPECT_EQ(readFile(scratch / "report.tsv"), "after");
    // A writer that fails with a cause of its own, one that fails with errno, a disk that refuses
    // the bytes, and a check before the rename that refuses: the name keeps the file it had.
    const auto ownCause = [](int, std::string& cause) {
        cause = "the library said no";
        return false;
    };
    const auto withErrno = [](int, std::string&) {
        errno = ENOSPC;
        return false;
    };
    EXPECT_FALSE(writeWholeFile(folder.get(), "report.tsv", "the report", names, ownCause, error));
    EXPECT_EQ(error, "cannot write the report: the library said no");
    EXPECT_FALSE(writeWholeFile(folder.get(), "report.tsv", "the report", names, withErrno, error));
    EXPECT_EQ(error, "cannot write the report: No space left on device");
    {
        // "longer" has six bytes and only three fit, so the write fails with EFBIG. The block
        // confines the limit to this one call.
        const FileSizeLimit limit(3);
        EXPECT_FALSE(
            writeWholeFile(folder.get(), "report.tsv", "the report", names, text("longer"), error));
    }
    EXPECT_EQ(error, "cannot write the report: File too large");
    FileIdentity seen;
    // It runs once the bytes are written but before the rename. Its reason becomes the whole
    // error, without the "cannot write the report" prefix that a failed write gets.
    const auto refuse = [&](const FileIdentity& file, std::string& why) {
        seen = file;
        why = "not now";
        return false;
    };
    EXPECT_FALSE(writeWholeFile(folder.get(), "report.tsv", "the report", names, text("12345"),
                                error, refuse));
    EXPECT_EQ(error, "not now");
    EXPECT_EQ(seen.size, 5) << "the check sees the whole file";
    EXPECT_EQ(readFile(scratch / "report.tsv"), "after");
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"report.tsv"}))
        << "no temporary file stays";
}
// Two parts written as one: whole when the file takes them, else what the file took of them in
// their order and a failure, wherever the limit falls (in the first part, between the two, in the
// second, at the end).
TEST(WholeFile, TwoPartsAreWrittenInTheirOrderOrFail) {
    const ScratchFolder scratch;
    const std::string head = "0123456789";
    // Digits in the head and a repeating alphabet in the data make a lost, swapped or shifted
    // piece show up in the comparison.
    std::string data(100000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>('a' + i % 26);
    }
    const std::string both = head + data;
    // The head is 10 bytes and both parts are 100010. So 0 and 4 stop in the head, 10 falls
    // between the parts, 11 lets one byte of data in, 100009 is one byte short and 100010 fits
    // exactly.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{4}, rlim_t{10}, rlim_t{11}, rlim_t{65536},
                               rlim_t{100009}, rlim_t{100010}, rlim_t{200000}}) {
        const std::string path = scratch / "two";
        // Every pass uses the same path, so O_TRUNC is needed to drop what the previous limit let
        // through.
        const Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(file);
        bool done = false;
        int cause = 0;
        {
            const FileSizeLimit fileLimit(limit);
            errno = 0;
            done = writeAllOf(file.get(), head.data(), head.size(), data.data(), data.size());
            // errno is saved before the limit is lifted and the file is read, as either may
            // overwrite it.
            cause = errno;
        }
        const bool fits = limit >= both.size();
        EXPECT_EQ(done, fits) << limit;
        if (!fits) {
            EXPECT_EQ(cause, EFBIG) << limit;
        }
        // With a limit of 11, for example, the file must hold the ten digits and the first "a".
        EXPECT_EQ(readFile(path), both.substr(0, std::min<std::size_t>(limit, both.size())))
            << limit;
    }
}
}  // namespace

TEST(OwnFiles, OpenOnlyRegularFilesWithoutWaitingOrFollowingASymlink) {
    const ScratchFolder scratch;
    writeFile(scratch / "regular", "text");
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    // The link points to a regular file, so openOwnFile refuses it for being a link and not for
    // what lies behind it.
    ASSERT_EQ(symlink("regular", (scratch / "link").c_str()), 0);
    ASSERT_EQ(mkdir((scratch / "folder").c_str(), 0700), 0);
    const Descriptor folder = openFolder(scratch.path());
    const struct {
        const char* name;
        int flags;
        const char* cause;  // empty for a file that opens
    } cases[] = {
        {"regular", O_RDONLY, ""},
        {"regular", O_WRONLY | O_APPEND, ""},
        {"new", O_WRONLY | O_CREAT | O_APPEND, ""},
        {"fifo", O_RDONLY, "a FIFO, not a regular file"},  // would wait for a writer
        {"fifo", O_WRONLY | O_CREAT | O_APPEND, "a FIFO, not a regular file"},  // for a reader
        {"fifo", O_RDWR | O_CREAT, "a FIFO, not a regular file"},
        {"link", O_RDONLY, "Too many levels of symbolic links"},
        {"folder", O_RDONLY, "a folder, not a regular file"},
        {"missing", O_RDONLY, "No such file or directory"},
    };
    const struct {
        const char* name;
        const char* cause;
    } linked[] = {
        {"link", ""},  // openRegularFile follows a symlink, to a regular file only
        {"fifo link", "a FIFO, not a regular file"},
        {"fifo", "a FIFO, not a regular file"},
        {"missing", "No such file or directory"},
    };
    ASSERT_EQ(symlink("fifo", (scratch / "fifo link").c_str()), 0);
    for (const auto& c : linked) {
        std::string cause;
        const Descriptor file = openRegularFile(folder.get(), c.name, O_RDONLY, cause);
        // An empty cause in the table marks a row that must open; the next check also wants the
        // cause left empty on success.
        EXPECT_EQ(static_cast<bool>(file), *c.cause == '\0') << c.name;
        EXPECT_EQ(cause, c.cause) << c.name;
    }
    for (const auto& c : cases) {
        std::string cause;
        const Descriptor file = openOwnFile(folder.get(), c.name, c.flags, cause);
        EXPECT_EQ(static_cast<bool>(file), *c.cause == '\0') << c.name;
        if (file) {
            // O_NONBLOCK lets an open return at once on a FIFO, but it would stay set on the
            // descriptor. F_GETFL reads such status flags, while close-on-exec is a descriptor
            // flag and needs F_GETFD.
            const int flags = fcntl(file.get(), F_GETFL);
            EXPECT_EQ(flags & O_NONBLOCK, 0) << c.name << ": reads and writes wait as usual";
            EXPECT_NE(fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0) << c.name;
        } else {
            EXPECT_EQ(cause, c.cause) << c.name;
        }
    }
}
