// wav.scp's commands, run for real by /bin/sh: the output where it is asked for, a failure's
// status and last lines of standard error, a signal, and no process of the command's group left
// once it has ended or the run has stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "files.h"
#include "pipes.h"
#include "scratch_folder.h"

namespace {
// Whether the process `pid` still runs: a zombie that waits for another parent to reap it
// counts as gone, and so does one that ends while its state is read (the read fails, ESRCH).
bool alive(pid_t pid) {
    const Descriptor file(
        open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[4096];
    const ssize_t size = file ? read(file.get(), bytes, sizeof bytes) : -1;
    const std::string stat(bytes, size > 0 ? static_cast<std::size_t>(size) : 0);
    const std::size_t state = stat.rfind(") ");
    return state != std::string::npos && stat[state + 2] != 'Z';
}

pid_t pidIn(const std::string& path) {
    const std::string text = readFile(path);
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

TEST(Pipes, TheOutputGoesWhereItIsAsked) {
    const ScratchFolder scratch;
    const Descriptor output(open((scratch / "out").c_str(), O_RDWR | O_CREAT, 0600));
    const std::atomic<bool> stop{false};
    const PipeOutcome outcome = runPipe("printf 'RIFF'; printf 'x' >&2", output.get(), stop);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(readFile(scratch / "out"), "RIFF");
}

TEST(Pipes, AFailureSaysItsStatusAndTheLastLinesOfStandardError) {
    const ScratchFolder scratch;
    const Descriptor output(open((scratch / "out").c_str(), O_RDWR | O_CREAT, 0600));
    const std::atomic<bool> stop{false};
    const struct {
        const char* command;
        const char* said;
    } cases[] = {
        {"for i in 1 2 3 4 5 6 7; do echo line $i >&2; done; exit 4",
         "exited with status 4: line 3 | line 4 | line 5 | line 6 | line 7"},
        {"kill -TERM $$", "was killed by signal 15"},
        {"exec /nonexistent/tool", "exited with status 127"},
    };
    for (const auto& c : cases) {
        const PipeOutcome outcome = runPipe(c.command, output.get(), stop);
        EXPECT_FALSE(outcome.ok) << c.command;
        EXPECT_NE(outcome.message.find(c.said), std::string::npos) << outcome.message;
    }
}

TEST(Pipes, NothingOfTheCommandOutlivesIt) {
    const ScratchFolder scratch;
    const Descriptor output(open((scratch / "out").c_str(), O_RDWR | O_CREAT, 0600));
    const std::atomic<bool> stop{false};
    // A child left in the background, its standard error closed so that only the group's end
    // tells.
    const PipeOutcome outcome =
        runPipe("sleep 300 2>&- & echo $! > '" + scratch / "pid" + "'", output.get(), stop);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    const pid_t left = pidIn(scratch / "pid");
    ASSERT_GT(left, 0);
    for (int i = 0; i < 1000 && alive(left); ++i) {
        usleep(1000);  // the kill is sent; its delivery takes the scheduler's time
    }
    EXPECT_FALSE(alive(left));
}

TEST(Pipes, AStopKillsTheCommandAndItsGroup) {
    const ScratchFolder scratch;
    const Descriptor output(open((scratch / "out").c_str(), O_RDWR | O_CREAT, 0600));
    std::atomic<bool> stop{false};
    const std::string pid = scratch / "pid";
    std::thread stopper([&]() {
        while (readFile(pid).empty()) {
            usleep(1000);
        }
        stop.store(true);
    });
    const PipeOutcome outcome =
        runPipe("sleep 300 & echo $! > '" + pid + ".tmp'; mv '" + pid + ".tmp' '" + pid + "'; wait",
                output.get(), stop);
    stopper.join();
    EXPECT_TRUE(outcome.stopped);
    const pid_t left = pidIn(pid);
    for (int i = 0; i < 1000 && alive(left); ++i) {
        usleep(1000);
    }
    EXPECT_FALSE(alive(left));
}
}  // namespace
