// A run's presence in OUTDIR/.mfcc39. A run's temporary files carry its token, and the run holds a
// lock on .mfcc39/run-TOKEN.lock for as long as it lives, so that another run can tell a killed
// run's leftovers from a live one's work and remove only those. The lock file names the run's
// process and the outputs it claims: a run whose outputs overlap those of a live run is refused,
// so that whatever runs at once, each report matches what is on disk.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files.h"

// A descriptor through which a lock is held, that a child of fork() does not keep: a lock taken
// with flock belongs to the open file, which a child shares, so that a child that lives on (a
// Python worker forked while a corpus runs) would hold its parent's locks. In the child, each one
// is replaced by /dev/null at once; the parent alone holds the lock, until it closes it. Every
// descriptor that this process takes a lock through is one, a probe's shared lock too.
class HeldLock {
  public:
    HeldLock() = default;
    HeldLock(HeldLock&&) = delete;
    ~HeldLock();
    // Opens `name` in `folder` as openOwnFile does and holds it from now on, closing the one held
    // before; invalid with `cause` and errno set when the open fails. No fork() comes between
    // the open and the record that a child replaces it.
    void open(int folder, const std::string& name, int flags, std::string& cause);
    // Closes it now.
    void reset();
    int get() const { return file_.get(); }
    explicit operator bool() const { return static_cast<bool>(file_); }

  private:
    Descriptor file_;
};

// A run's presence in OUTDIR/.mfcc39: its lock, held until it goes, and the lock of its plan's
// name, which no two runs hold at once.
class RunLock {
  public:
    RunLock() = default;
    RunLock(RunLock&&) = delete;
    ~RunLock();
    // Takes both locks, claiming `claims` (outputs below OUTDIR, as foldedName gives them); false
    // with `error` set (another run holds the plan's name or claims one of them, or the folder
    // cannot be written).
    bool acquire(int stateFolder, const std::string& planName, std::string& error,
                 const std::vector<std::string>& claims = {});
    const std::string& token() const { return token_; }
    // Calls act(i) for each of `claims` (as foldedName gives them) that no other live run
    // claims, under the claims lock, so that no run starting meanwhile claims it.
    void forUnclaimed(const std::vector<std::string>& claims,
                      const std::function<void(std::size_t i)>& act) const;
    // Calls act() when no live run holds plan `planName`'s name (or where locks do not work),
    // holding it meanwhile, so that no run of that plan starts before act() returns.
    void whilePlanIdle(const std::string& planName, const std::function<void()>& act) const;
    // Whether file locks work in this folder; where they do not, no leftover of another run is
    // ever removed.
    bool locksWork() const { return locksWork_; }

  private:
    bool take(int stateFolder, const std::string& planName, std::string& error,
              const std::vector<std::string>& claims);

    int stateFolder_ = -1;
    std::string token_;
    HeldLock runLock_;
    HeldLock nameLock_;
    bool locksWork_ = true;
};

// Whether the run of `runToken` is gone: its lock is missing, or nobody holds it.
bool runIsGone(int stateFolder, const std::string& runToken);

// Removes the temporary files of runs that are gone from the open folder, and their run locks
// from the state folder, also one that a run killed while taking it left under its pending name.
void removeLeftovers(int folder, int stateFolder);

// The state folder's name below OUTDIR.
constexpr const char* kStateFolder = ".mfcc39";
