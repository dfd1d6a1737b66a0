// A run's presence in OUTDIR/.mfcc39: a plan's name held by one run at a time, a live run never
// taken for gone, and the leftovers of runs that are gone removed while a live run's stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>

#include "files.h"
#include "run_lock.h"
#include "scratch_folder.h"

namespace {
bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

Descriptor openFolder(const std::string& path) {
    return Descriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(RunLock, APlanNameIsHeldByOneRunAndALiveRunIsNeverGone) {
    const ScratchFolder scratch;
    const Descriptor state = openFolder(scratch.path());
    std::string token;
    {
        RunLock first;
        std::string error;
        ASSERT_TRUE(first.acquire(state.get(), "mfcc39_corpus", error)) << error;
        token = first.token();
        EXPECT_FALSE(runIsGone(state.get(), token));
        RunLock second;
        EXPECT_FALSE(second.acquire(state.get(), "mfcc39_corpus", error));
        EXPECT_NE(error.find("another run"), std::string::npos) << error;
        RunLock otherPlan;
        ASSERT_TRUE(otherPlan.acquire(state.get(), "mfcc39_corpus_shard_1_of_2", error)) << error;
        EXPECT_NE(otherPlan.token(), token);
    }
    EXPECT_TRUE(runIsGone(state.get(), token));
    EXPECT_FALSE(exists(scratch / ("run-" + token + ".lock")));
}

TEST(Leftovers, AGoneRunsAreRemovedAndALiveRunsKept) {
    const ScratchFolder scratch;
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
    writeFile(scratch / ("out/.mfcc39/.mfcc39_corpus.records." + gone + ".4444444444444444.part"),
              "");
    // A run lock under its pending name: left by a run killed while taking it, two minutes ago,
    // or being taken by a run now.
    const std::string killed = scratch / ("out/.mfcc39/run-" + gone + ".lock.new");
    const std::string starting = scratch / ("out/.mfcc39/run-" + missing + ".lock.new");
    writeFile(killed, "pid 1\n");
    writeFile(starting, "pid 1\n");
    const struct timespec twoMinutesAgo[2] = {{0, UTIME_OMIT}, {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, killed.c_str(), twoMinutesAgo, 0), 0);
    // Listed after another listing of the same folder, as a run lists them.
    removeLeftovers(state.get(), state.get());
    removeLeftovers(out.get(), state.get());
    removeLeftovers(state.get(), state.get());
    EXPECT_TRUE(exists(scratch / ("out/" + names[0]))) << "a live run's work stays";
    EXPECT_FALSE(exists(scratch / ("out/" + names[1])));
    EXPECT_FALSE(exists(scratch / ("out/" + names[2])));
    EXPECT_TRUE(exists(scratch / ("out/" + names[3]))) << "not the engine's";
    EXPECT_FALSE(exists(scratch / ("out/.mfcc39/run-" + gone + ".lock")));
    EXPECT_FALSE(exists(scratch /
                        ("out/.mfcc39/.mfcc39_corpus.records." + gone + ".4444444444444444.part")));
    EXPECT_TRUE(exists(scratch / ("out/.mfcc39/run-" + live.token() + ".lock")));
    EXPECT_TRUE(exists(scratch / "out/.mfcc39/keep"));
    EXPECT_FALSE(exists(killed));
    EXPECT_TRUE(exists(starting)) << "a run lock being taken stays";
}

// Runs of other plans whose outputs overlap a live run's are refused; those that do not, and any
// once the live run is gone, go on.
TEST(RunLock, ARunThatClaimsALiveRunsOutputIsRefused) {
    const ScratchFolder scratch;
    const Descriptor state = openFolder(scratch.path());
    std::string error;
    auto full = std::make_unique<RunLock>();
    ASSERT_TRUE(full->acquire(state.get(), "mfcc39_corpus", error, {"a.npy", "sub/b\nc.npy"}))
        << error;
    RunLock overlapping;
    EXPECT_FALSE(overlapping.acquire(state.get(), "mfcc39_corpus_shard_1_of_2", error,
                                     {"x.npy", "sub/b\nc.npy"}));
    EXPECT_NE(error.find("another run (pid " + std::to_string(getpid()) + ") writes 1 of"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("'sub/b\nc.npy'"), std::string::npos) << error;
    RunLock apart;
    EXPECT_TRUE(apart.acquire(state.get(), "mfcc39_corpus_shard_2_of_2", error, {"x.npy"}))
        << error;
    full.reset();
    RunLock after;
    EXPECT_TRUE(
        after.acquire(state.get(), "mfcc39_corpus_shard_1_of_2", error, {"a.npy", "sub/b\nc.npy"}))
        << error;
}

// A child forked while a run holds its locks (a Python worker, say) lives on without them: the
// parent's next run of the same plan is not refused, and a child of the next run's finds it held.
TEST(RunLock, AForkedChildHoldsNoLockOfItsParents) {
    const ScratchFolder scratch;
    const Descriptor state = openFolder(scratch.path());
    auto first = std::make_unique<RunLock>();
    std::string error;
    ASSERT_TRUE(first->acquire(state.get(), "mfcc39_corpus", error)) << error;
    const std::string token = first->token();
    int fromChild[2];
    int toChild[2];
    ASSERT_EQ(pipe(fromChild), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's run is live: its lock is held, by the parent alone.
        char byte = runIsGone(state.get(), token) ? 'g' : 'l';
        if (write(fromChild[1], &byte, 1) != 1 || read(toChild[0], &byte, 1) != 1) {
            _exit(2);
        }
        _exit(runIsGone(state.get(), token) ? 0 : 1);  // and gone once the parent's run is
    }
    char seen = 0;
    ASSERT_EQ(read(fromChild[0], &seen, 1), 1);
    EXPECT_EQ(seen, 'l') << "the child sees the parent's run live";
    first.reset();  // the parent's run ends while the child lives
    EXPECT_TRUE(runIsGone(state.get(), token));
    RunLock next;
    EXPECT_TRUE(next.acquire(state.get(), "mfcc39_corpus", error)) << error;
    const char go = 'x';
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const int fd : {fromChild[0], fromChild[1], toChild[0], toChild[1]}) {
        close(fd);
    }
}

}  // namespace
