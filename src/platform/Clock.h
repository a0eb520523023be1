#pragma once

#include "platform/CancellationToken.h"

#include <QDateTime>
#include <QtGlobal>
#include <coroutine>
#include <qcorotask.h>

class QTimer;

// Wall and monotonic time, and sleeping, behind one interface so that tests can drive time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monotonicMs() const = 0;
    // Completes after ms milliseconds, or soon after token is cancelled. Answers false when cancelled.
    virtual QCoro::Task<bool> sleep(qint64 ms, CancellationToken token) = 0;

    // The clock the program uses; tests install a fake one (nullptr restores the system clock).
    static Clock& shared();
    static void setSharedForTesting(Clock* clock);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    QCoro::Task<bool> sleep(qint64 ms, CancellationToken token) override;
};

// `co_await TimerTimeout{timer}` resumes when the timer next fires. (Awaiting QTimer::timeout through
// QCoro's signal awaiter hands Qt's private-signal tag on as a null reference: the sanitized build
// reports it, and looking up its suppression stalls the first timer for a tenth of a second.)
struct TimerTimeout {
    QTimer& timer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const;
    void await_resume() const noexcept {}
};

// `co_await NextTurn{}` resumes on the next turn of this thread's event loop.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const;
    void await_resume() const noexcept {}
};
