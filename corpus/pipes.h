// The commands of a data directory's wav.scp ("REC COMMAND |"): each run as a recipe runs it, by
// /bin/sh -c, its standard output the recording's audio. A command never outlives its recording:
// it runs in a process group of its own, which is killed once the command has ended, and at once
// when the run stops.
#pragma once

#include <atomic>
#include <string>

// How a command went.
struct PipeOutcome {
    bool ok = false;       // it exited with status 0
    bool stopped = false;  // the run stopped first: it was killed
    // For a failure, what became of it ("exited with status 2", "was killed by signal 9") and
    // the last lines of its standard error.
    std::string message;
};

// Runs `command` with /bin/sh -c, standard input from /dev/null, standard output into the open
// file `output`, standard error kept for the message; polls `stop` while it runs.
PipeOutcome runPipe(const std::string& command, int output, const std::atomic<bool>& stop);
