#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A shared cancel flag. Copies share one state: cancelling any copy cancels them all. Coroutines check
// isCancelled() after every co_await and end quietly when it is set.
class CancellationToken {
public:
    CancellationToken() : state_(std::make_shared<State>()) {}

    void cancel() const {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->cancelled.exchange(true))
                return;
            callbacks.swap(state_->callbacks);
        }
        for (auto& cb : callbacks)
            cb();
    }
    bool isCancelled() const { return state_->cancelled.load(); }

    // Runs callback once when the token is cancelled (at once if it already is), on the cancelling thread.
    void onCancel(std::function<void()> callback) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->cancelled.load()) {
                state_->callbacks.push_back(std::move(callback));
                return;
            }
        }
        callback();
    }

    bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::vector<std::function<void()>> callbacks;
    };
    std::shared_ptr<State> state_;
};
