/*
 * Supplies the program's time source and the awaitables that suspend a coroutine until a timer
 * fires or the event loop turns. A sleep ends through its timer's timeout both at the deadline and
 * on cancellation, so it resumes along a single path.
 */
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <limits>

namespace {
Clock* g_override = nullptr;
}

Clock& Clock::shared() {
    if (g_override)
        return *g_override;
    static SystemClock clock;
    return clock;
}

void Clock::setSharedForTesting(Clock* clock) {
    g_override = clock;
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::monotonicMs() const {
    // Started by the first call, so values count from then and only differences carry meaning.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QCoro::Task<bool> SystemClock::sleep(qint64 ms, CancellationToken token) {
    if (token.isCancelled())
        co_return false;
    // A timer that fires at the deadline, or at once when the token is cancelled.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(ms > 60'000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    QPointer<QTimer> guard(&timer);
    token.onCancel([guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [guard] {
                if (guard)
                    guard->start(0);
            });
    });
    // QTimer takes an int, so longer sleeps are cut to 2147483647 ms, about 24.8 days.
    timer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    co_await TimerTimeout{timer};
    // Asked again because the timeout alone does not tell which way it came.
    co_return !token.isCancelled();
}

void TimerTimeout::await_suspend(std::coroutine_handle<> waiting) const {
    QObject::connect(
        &timer, &QTimer::timeout, &timer, [waiting] { waiting.resume(); }, Qt::SingleShotConnection);
}

void NextTurn::await_suspend(std::coroutine_handle<> waiting) const {
    QTimer::singleShot(0, [waiting] { waiting.resume(); });
}
