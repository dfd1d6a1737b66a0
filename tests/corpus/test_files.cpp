// The engine's own files: temporary names that carry the run's token and a random part, created
// exclusively; run locks; and leftovers, removed when their run is gone and kept while it lives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>

#include "files.h"
#include "scratch_folder.h"

namespace {
// Tests the engine's file helpers against a real scratch folder, passing them open folder
// descriptors and plain names, never whole paths. The token ties the calls together: a run lock
// supplies it, temporary names carry it, and the removal of leftovers uses it to tell a live run's
// files from a gone run's. The fixed token here serves the tests that need no lock. Release is
// tested through scopes: a block ends, the destructors run, and the checks after it look at what
// is left on disk.
constexpr const char* kToken = "0123456789abcdef";

// Uses lstat, so a symlink counts as existing even when its target does not. Every failure of
// lstat reads as absent, not only a missing file.
bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// O_DIRECTORY makes the open fail on anything but a folder. The result is not checked here, so the
// folder must exist before the call; a failed open would hand -1 to the Descriptor.
Descriptor openFolder(const std::string& path) {
    return Descriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(TemporaryNames, CarryTheRunsTokenAndAreToldApart) {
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
    // The token is compared only for accepted names, so these cases promise nothing about what a
    // refused name leaves in it. Among the refused are a token in capitals, one of 15 digits, a
    // dash in place of a dot, and a name with nothing before the token.
    for (const auto& c : cases) {
        std::string token;
        EXPECT_EQ(isTemporaryName(c.name, token), c.temporary) << c.name;
        if (c.temporary) {
            EXPECT_EQ(token, c.token);
        }
    }
}

TEST(TemporaryFile, IsCreatedExclusivelyUnderAnUnpredictableNameAndRemovedUnlessRenamed) {
    const ScratchFolder scratch;
    const Descriptor folder = openFolder(scratch.path());
    std::set<std::string> names;
    // Each pass destroys its file before the next one starts, so no two of them exist together.
    // Twenty different names must therefore come from the random part, not from a clash with a
    // file already there.
    for (int i = 0; i < 20; ++i) {
        TemporaryFile file;
        std::string error;
        ASSERT_TRUE(file.create(folder.get(), "a.npy", kToken, error)) << error;
        std::string token;
        ASSERT_TRUE(isTemporaryName(file.name(), token)) << file.name();
        EXPECT_EQ(token, kToken);
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(file.name().rfind(".a.npy.", 0), 0u);
        EXPECT_TRUE(exists(scratch / file.name()));
        names.insert(file.name());
        ASSERT_TRUE(writeAll(file.fd(), "x", 1));
    }
    EXPECT_EQ(names.size(), 20u) << "each name is new";
    for (const std::string& name : names) {
        EXPECT_FALSE(exists(scratch / name)) << "not renamed, so removed";
    }
    {
        // The block ends before the check below, so the destructor has run by then: a committed
        // file must survive it under its final name.
        TemporaryFile file;
        std::string error;
        ASSERT_TRUE(file.create(folder.get(), "b.npy", kToken, error)) << error;
        ASSERT_TRUE(writeAll(file.fd(), "whole", 5));
        ASSERT_TRUE(file.commit(error)) << error;
    }
    EXPECT_EQ(readFile(scratch / "b.npy"), "whole");
    // A name as long as a name may be still has room for the token and the random part.
    const std::string longest(255, 'n');
    // The whole name would need 295 bytes: 255 for the name, 16 each for token and random part,
    // and 8 for the dots and the "part". The name itself therefore has to be shortened to fit
    // within 255.
    TemporaryFile file;
    std::string error;
    ASSERT_TRUE(file.create(folder.get(), longest, kToken, error)) << error;
    EXPECT_LE(file.name().size(), 255u);
}

TEST(RunLock, APlanNameIsHeldByOneRunAndALiveRunIsNeverGone) {
    const ScratchFolder scratch;
    const Descriptor state = openFolder(scratch.path());
    std::string token;
    {
        // All the locks are taken in one process, so a lock must exclude another RunLock object
        // and not merely another process. The block releases them before the checks that the run
        // is gone.
        RunLock first;
        std::string error;
        ASSERT_TRUE(first.acquire(state.get(), "mfcc39_corpus", error)) << error;
        token = first.token();
        EXPECT_FALSE(runIsGone(state.get(), token));
        RunLock second;
        EXPECT_FALSE(second.acquire(state.get(), "mfcc39_corpus", error));
        EXPECT_NE(error.find("another run"), std::string::npos) << error;
        // A shard has its own plan name, so it can run beside the whole plan in the same state
        // folder, under a token of its own.
        RunLock otherPlan;
        ASSERT_TRUE(otherPlan.acquire(state.get(), "mfcc39_corpus_shard_1_of_2", error)) << error;
        EXPECT_NE(otherPlan.token(), token);
    }
    // Releasing the lock also deletes its file, so a token without a lock file has to count as
    // gone.
    EXPECT_TRUE(runIsGone(state.get(), token));
    EXPECT_FALSE(exists(scratch / ("run-" + token + ".lock")));
}

TEST(Leftovers, AGoneRunsAreRemovedAndALiveRunsKept) {
    const ScratchFolder scratch;
    // Written for its path: it creates both out and its state folder, which the next two lines
    // open. It also stands for a file in the state folder that must not be swept.
    writeFile(scratch / "out/.mfcc39/keep", "");
    const Descriptor out = openFolder(scratch / "out");
    const Descriptor state = openFolder(scratch / "out/.mfcc39");
    RunLock live;
    std::string error;
    ASSERT_TRUE(live.acquire(state.get(), "mfcc39_corpus", error)) << error;
    const std::string gone = "fedcba9876543210";     // its lock file is there, held by nobody
    const std::string missing = "00000000deadbeef";  // its lock file is missing
    writeFile(scratch / ("out/.mfcc39/run-" + gone + ".lock"), "pid 1\n");
    const std::string names[] = {
        ".a.npy." + live.token() + ".1111111111111111.part",
        ".b.npy." + gone + ".2222222222222222.part",
        ".c.npy." + missing + ".3333333333333333.part",
        "user's.file.part",
    };
    for (const std::string& name : names) {
        writeFile(scratch / ("out/" + name), "work");
    }
    // The state folder holds temporary files too, so it needs a sweep of its own besides the one
    // of the output folder.
    writeFile(scratch / ("out/.mfcc39/.mfcc39_corpus.records." + gone + ".4444444444444444.part"),
              "");
    // A run lock under its pending name: left by a run killed while taking it, two minutes ago,
    // or being taken by a run now.
    const std::string killed = scratch / ("out/.mfcc39/run-" + gone + ".lock.new");
    const std::string starting = scratch / ("out/.mfcc39/run-" + missing + ".lock.new");
    writeFile(killed, "pid 1\n");
    writeFile(starting, "pid 1\n");
    // UTIME_OMIT leaves the access time alone and only the modification time moves back. Neither
    // pending lock is held by anybody, so age is what separates the killed run's from the one just
    // being taken.
    const struct timespec twoMinutesAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, killed.c_str(), twoMinutesAgo, 0), 0);
    // Listed after another listing of the same folder, as a run lists them.
    removeLeftovers(state.get(), state.get());
    // The first argument is the folder to sweep, the second the one where the locks are looked up.
    // Sweeping the state folder again afterwards uses the same descriptor, whose read position may
    // stand at the end; each listing must start from the beginning.
    removeLeftovers(out.get(), state.get());
    removeLeftovers(state.get(), state.get());
    EXPECT_TRUE(exists(scratch / ("out/" + names[0]))) << "a live run's work stays";
    EXPECT_FALSE(exists(scratch / ("out/" + names[1])));
    EXPECT_FALSE(exists(scratch / ("out/" + names[2])));
    // It ends in ".part" but has neither the leading dot nor a token, and the ending alone must
    // not get a user's file deleted.
    EXPECT_TRUE(exists(scratch / ("out/" + names[3]))) << "not the engine's";
    EXPECT_FALSE(exists(scratch / ("out/.mfcc39/run-" + gone + ".lock")));
    EXPECT_FALSE(exists(scratch /
                        ("out/.mfcc39/.mfcc39_corpus.records." + gone + ".4444444444444444.part")));
    EXPECT_TRUE(exists(scratch / ("out/.mfcc39/run-" + live.token() + ".lock")));
    EXPECT_TRUE(exists(scratch / "out/.mfcc39/keep"));
    EXPECT_FALSE(exists(killed));
    EXPECT_TRUE(exists(starting)) << "a run lock being taken stays";
}

TEST(Folders, ASymlinkOnTheWayIsNeverFollowed) {
    const ScratchFolder scratch;
    writeFile(scratch / "out/real/x", "");
    writeFile(scratch / "elsewhere/y", "");
    // The link leads to a folder outside out, so following it would be visible as a change in
    // elsewhere.
    ASSERT_EQ(symlink((scratch / "elsewhere").c_str(), (scratch / "out/link").c_str()), 0);
    const Descriptor out = openFolder(scratch / "out");
    std::string error;
    EXPECT_TRUE(openFolderBelow(out.get(), "real", false, error)) << error;
    // With true as the third argument the missing folders are made, here two levels in one call.
    EXPECT_TRUE(openFolderBelow(out.get(), "made/deeper", true, error)) << error;
    EXPECT_TRUE(exists(scratch / "out/made/deeper"));
    EXPECT_FALSE(openFolderBelow(out.get(), "link", true, error));
    EXPECT_NE(error.find("symlink"), std::string::npos) << error;
    EXPECT_FALSE(openFolderBelow(out.get(), "link/sub", true, error));
    // The refusal must come before anything is created: a folder made through the link would
    // appear here, outside out.
    EXPECT_FALSE(exists(scratch / "elsewhere/sub"));
    EXPECT_FALSE(openFolderBelow(out.get(), "real/x", true, error));  // a file, not a folder
}
}  // namespace
