#pragma once

// The answer stream that every AI provider returns and every AI feature reads.
//
// This header depends on Qt Core, the coroutine library and UserFacingError only, and so does
// AIStreamEvent.h: they are plain values that the cloud client (which sits below the providers) fills
// from its relay, and they move to the low "core" room together. Nothing here knows a provider.
//
// Properties a consumer can rely on:
// - events are buffered without limit and delivered in the order they were written; a writer never
//   waits for the reader;
// - the stream ends exactly once: normally, with an error (the one the writer gave, rethrown by
//   next()), or with AnswerStreamCancelled when the reader stopped it;
// - the termination hook that the writer installs runs exactly once when the stream ends for any
//   reason, including the reader calling cancel(), its cancellation token firing, or the reader
//   dropping the stream before its end. Providers cancel their request or task from that hook;
// - a stopped stream never reports a provider error: once the reader has stopped, whatever the
//   writer still writes (events, an error) is dropped;
// - the last writer going away without ending the stream ends it with an error, so a reader never
//   waits for ever.
//
// Writers may write from any thread. The reader resumes on the thread it awaits from, through that
// thread's event loop (never inside the writer's call), so it is never re-entered by a write.

#include "platform/CancellationToken.h"
#include "platform/UserFacingError.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// How a stream that its reader stopped ends: the reader's own decision, not a failure to show.
class AnswerStreamCancelled : public UserFacingError {
public:
    AnswerStreamCancelled() : UserFacingError(QStringLiteral("The answer was stopped.")) {}
};

template <typename T> class AnswerStream {
    enum class Phase { open, finished, failed, cancelled };

    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        Phase phase = Phase::open;
        std::exception_ptr error;
        std::function<void()> onTermination;
        bool hookRan = false;
        std::coroutine_handle<> waiting;
        QPointer<QObject> waker; // lives on the thread of the waiting reader

        ~State() {
            if (waker)
                waker->deleteLater();
        }

        // Ends the stream (when still open) and returns the hook to run outside the lock.
        std::function<void()> endLocked(Phase how, std::exception_ptr why, std::coroutine_handle<>& wake) {
            if (phase != Phase::open)
                return {};
            phase = how;
            error = std::move(why);
            if (how == Phase::cancelled)
                buffer.clear();
            wake = std::exchange(waiting, {});
            hookRan = true;
            return std::exchange(onTermination, {});
        }

        void resume(std::coroutine_handle<> handle) {
            if (!handle)
                return;
            QObject* target = waker.data();
            if (!target) {
                handle.resume();
                return;
            }
            QMetaObject::invokeMethod(
                target, [handle] { handle.resume(); }, Qt::QueuedConnection);
        }

        void end(Phase how, std::exception_ptr why = {}) {
            std::coroutine_handle<> wake;
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex);
                hook = endLocked(how, std::move(why), wake);
            }
            resume(wake);
            if (hook)
                hook();
        }
    };

    // Ends the stream with an error when the last writer copy is dropped while it is still open.
    struct WriterLife {
        explicit WriterLife(std::shared_ptr<State> s) : state(std::move(s)) {}
        WriterLife(const WriterLife&) = delete;
        WriterLife& operator=(const WriterLife&) = delete;
        std::shared_ptr<State> state;
        ~WriterLife() {
            state->end(Phase::failed,
                       std::make_exception_ptr(UserFacingError(QStringLiteral("The answer ended unexpectedly."))));
        }
    };

public:
    // The write end. Copies share one stream.
    class Writer {
    public:
        // False when the stream has already ended (the reader stopped): the writer should stop too.
        bool yield(T value) const {
            std::coroutine_handle<> wake;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->phase != Phase::open)
                    return false;
                state_->buffer.push_back(std::move(value));
                wake = std::exchange(state_->waiting, {});
            }
            state_->resume(wake);
            return true;
        }
        void finish() const { state_->end(Phase::finished); }
        void fail(std::exception_ptr error) const { state_->end(Phase::failed, std::move(error)); }
        template <typename E> void fail(const E& error) const { fail(std::make_exception_ptr(error)); }
        // Runs once when the stream ends for any reason; at once when it has already ended.
        void setOnTermination(std::function<void()> hook) const {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->hookRan) {
                    state_->onTermination = std::move(hook);
                    return;
                }
            }
            if (hook)
                hook();
        }
        bool isEnded() const {
            std::lock_guard lock(state_->mutex);
            return state_->phase != Phase::open;
        }

    private:
        friend class AnswerStream;
        explicit Writer(std::shared_ptr<State> state)
            : state_(state), life_(std::make_shared<WriterLife>(std::move(state))) {}
        std::shared_ptr<State> state_;
        std::shared_ptr<WriterLife> life_;
    };

    static std::pair<AnswerStream, Writer> create() {
        auto state = std::make_shared<State>();
        return {AnswerStream(state), Writer(state)};
    }

    // A stream that has already failed with the given error (for a provider that cannot answer at all).
    template <typename E> static AnswerStream failed(const E& error) {
        auto [stream, writer] = create();
        writer.fail(error);
        return std::move(stream);
    }

    AnswerStream(AnswerStream&& other) noexcept = default;
    AnswerStream& operator=(AnswerStream&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;
    // Dropping a stream before its end stops it.
    ~AnswerStream() { cancel(); }

    // The reader stops: buffered events are dropped, the termination hook runs, and a pending or later
    // next() throws AnswerStreamCancelled. Safe from any thread; nothing happens after the stream ended.
    void cancel() {
        if (state_)
            state_->end(Phase::cancelled);
    }

    // Stops the stream when the token is cancelled (the reader's task giving up).
    void cancelWhen(const CancellationToken& token) {
        std::weak_ptr<State> weak = state_;
        token.onCancel([weak] {
            if (auto state = weak.lock())
                state->end(Phase::cancelled);
        });
    }

    // Awaitable: the next event, none at the normal end; rethrows the error the stream ended with, or
    // throws AnswerStreamCancelled once the reader stopped it. Events written before an error are
    // delivered before it.
    auto next() {
        struct Awaiter : Waiting {
            std::optional<T> await_resume() {
                std::lock_guard lock(this->state->mutex);
                if (!this->state->buffer.empty()) {
                    T value = std::move(this->state->buffer.front());
                    this->state->buffer.pop_front();
                    return value;
                }
                this->throwUnlessFinishedLocked();
                return std::nullopt;
            }
        };
        return Awaiter{{state_}};
    }

    // Awaitable: every event written and not read yet, in order and at least one; an empty batch at the
    // normal end. Ends as next() does. A reader behind a fast writer takes what piled up in one step
    // instead of one step per event.
    auto nextBatch() {
        struct Awaiter : Waiting {
            std::deque<T> await_resume() {
                std::lock_guard lock(this->state->mutex);
                if (!this->state->buffer.empty())
                    return std::exchange(this->state->buffer, {});
                this->throwUnlessFinishedLocked();
                return {};
            }
        };
        return Awaiter{{state_}};
    }

    // Whether the stream ended and everything written has been read.
    bool isDrained() const {
        std::lock_guard lock(state_->mutex);
        return state_->phase != Phase::open && state_->buffer.empty();
    }

private:
    // What next() and nextBatch() share: waiting until there is something to read or the stream ended,
    // and how a stream with nothing left to read ended.
    struct Waiting {
        std::shared_ptr<State> state;
        bool await_ready() {
            std::lock_guard lock(state->mutex);
            return !state->buffer.empty() || state->phase != Phase::open;
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(state->mutex);
            if (!state->buffer.empty() || state->phase != Phase::open)
                return false;
            if (!state->waker || state->waker->thread() != QThread::currentThread()) {
                // A small receiver on the reading thread; parented to the application when there is
                // one on this thread so that it is freed with it.
                auto* waker = new QObject;
                if (auto* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
                    waker->setParent(app);
                QObject* old = state->waker.data();
                state->waker = waker;
                if (old)
                    old->deleteLater();
            }
            state->waiting = handle;
            return true;
        }
        // Called with the lock held and the buffer empty.
        void throwUnlessFinishedLocked() const {
            switch (state->phase) {
            case Phase::finished:
                return;
            case Phase::failed:
                std::rethrow_exception(state->error);
            case Phase::cancelled:
            case Phase::open:
                break;
            }
            throw AnswerStreamCancelled();
        }
    };

    explicit AnswerStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};
