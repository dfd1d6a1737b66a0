// googletest's port for MinGW's win32 threads, which have no std::mutex: googletest takes one for
// its Notification alone, which only googletest's own tests use. This one waits by yielding.
#pragma once

#include <atomic>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
  public:
    void Notify() { notified_ = true; }
    void WaitForNotification() {
        while (!notified_) {
            std::this_thread::yield();
        }
    }

  private:
    std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
