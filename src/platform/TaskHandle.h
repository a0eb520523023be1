#pragma once

#include "platform/CancellationToken.h"

#include <optional>
#include <qcorotask.h>
#include <utility>

// Owns one running coroutine and its cancellation token. Cancelling (or destroying the handle) sets the
// token; the coroutine checks it after every co_await and ends quietly. The coroutine frame itself
// lives until it finishes, so nothing it holds is freed under it.
//
// GCC 12: never put a string literal or a braced list straight inside a co_await expression; bind it
// to a named variable first, and bind the result of a co_await to a named variable before testing it
// (a co_await inside an if condition can resume into a freed frame).
class TaskHandle {
public:
    TaskHandle() = default;
    TaskHandle(TaskHandle&& other) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = std::move(other.token_);
            running_ = std::exchange(other.running_, false);
        }
        return *this;
    }
    ~TaskHandle() { cancel(); }

    // Starts makeTask(token) and keeps its token. Any task started before is cancelled.
    template <typename MakeTask> void start(MakeTask&& makeTask) {
        cancel();
        token_ = CancellationToken();
        running_ = true;
        // Dropping a running task detaches it: its frame frees itself when it finishes, and the token
        // tells it to finish early.
        [[maybe_unused]] QCoro::Task<> task = std::forward<MakeTask>(makeTask)(*token_);
    }

    void cancel() {
        if (token_)
            token_->cancel();
        running_ = false;
    }
    bool isActive() const { return running_ && token_ && !token_->isCancelled(); }
    std::optional<CancellationToken> token() const { return token_; }

private:
    std::optional<CancellationToken> token_;
    bool running_ = false;
};
