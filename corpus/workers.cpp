#include "workers.h"

#include <sched.h>

#include <system_error>
#include <thread>
#include <vector>

int32_t processorsAvailable() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

bool Workers::mayBegin(const std::function<void()>* tickHere) {
    // A signal came: no item is begun until the calling thread has decided whether it stops
    // the run (and cleared the flag to go on).
    while (!stopped_.load() && signalled_ != nullptr && signalled_->load()) {
        if (tickHere != nullptr) {
            (*tickHere)();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        woken_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kTick, [&]() { return stopped_.load() || !signalled_->load(); });
    }
    return !stopped_.load();
}

void Workers::run(std::size_t count, int32_t threads, const Work& work,
                  const std::function<void()>& tick) {
    std::atomic<std::size_t> next{0};
    const auto loop = [&](std::size_t thread, const std::function<void()>* tickHere) {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || !mayBegin(tickHere)) {
                break;
            }
            work(i, thread);
        }
        const std::lock_guard<std::mutex> guard(mutex_);
        --running_;
        changed_.notify_all();
    };
    std::vector<std::thread> pool;
    const auto wanted = static_cast<std::size_t>(threads > 0 ? threads : 1);
    for (std::size_t t = 0; t < wanted && t < count; ++t) {
        try {
            {
                const std::lock_guard<std::mutex> guard(mutex_);
                ++running_;
            }
            pool.emplace_back(loop, t, nullptr);
        } catch (const std::system_error&) {
            const std::lock_guard<std::mutex> guard(mutex_);
            --running_;  // fewer threads than asked for: the others share the work
            break;
        }
    }
    if (pool.empty()) {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            ++running_;
        }
        loop(0, &tick);  // no thread could be had: the calling thread works, and ticks itself
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (running_ > 0) {
            changed_.wait_for(lock, kTick, [&]() { return running_ == 0 || woken_; });
            woken_ = false;
            lock.unlock();
            tick();
            lock.lock();
            changed_.notify_all();  // threads that wait for the decision
        }
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
}
