#pragma once

#include "platform/CancellationToken.h"

#include <exception>
#include <memory>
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
            finished_ = std::move(other.finished_);
        }
        return *this;
    }
    ~TaskHandle() { cancel(); }

    // Starts makeTask(token) and keeps its token. Any task started before is cancelled.
    template <typename MakeTask> void start(MakeTask&& makeTask) {
        cancel();
        token_ = CancellationToken();
        auto finished = std::make_shared<bool>(false);
        finished_ = finished;
        // Dropping a running task detaches it: its frame frees itself when it finishes, and the token
        // tells it to finish early. The wrapper marks the end, however the task ends.
        [[maybe_unused]] QCoro::Task<> task = markWhenFinished(std::forward<MakeTask>(makeTask)(*token_), finished);
    }

    void cancel() {
        if (token_)
            token_->cancel();
        finished_.reset();
    }
    // True from start() until the task has finished or was cancelled.
    bool isActive() const { return finished_ && !*finished_ && token_ && !token_->isCancelled(); }
    std::optional<CancellationToken> token() const { return token_; }

private:
    template <typename Task> static QCoro::Task<> markWhenFinished(Task task, std::shared_ptr<bool> finished) {
        try {
            co_await std::move(task);
        } catch (...) {
            // A detached task's failure has nobody to go to; it only ends the task.
        }
        *finished = true;
    }

    std::optional<CancellationToken> token_;
    std::shared_ptr<bool> finished_;
};
