#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A one-shot signal between a test and a thread of its own (a writer holding the history, a render held
// on the pool): raised once, waited for with a bound, so that a wait that never ends fails instead of
// hanging and nothing polls a flag on a guessed interval.
class ThreadSignal {
public:
    void raise() {
        {
            const std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    bool isRaised() const {
        const std::lock_guard lock(mutex_);
        return raised_;
    }
    // True once raised; false when the bound passed first.
    bool waitFor(std::chrono::milliseconds bound) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return raised_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool raised_ = false;
};
