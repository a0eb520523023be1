/*
 * Keeps time by hand: a sleep waits on a single-shot QTimer that stays stopped until advance()
 * reaches its deadline, its token is cancelled or the clock is destroyed. The timer then starts
 * with 0 ms, so the coroutine resumes from the event loop, not inside the caller.
 */
#include "FakeClock.h"

#include <qcorosignal.h>

FakeClock::FakeClock(QDateTime start) : now_(std::move(start)) {
    Clock::setSharedForTesting(this);
}

FakeClock::~FakeClock() {
    Clock::setSharedForTesting(nullptr);
    for (const auto& s : *sleepers_) {
        s->drained = true;
        if (s->wake && !s->wake->isActive())
            s->wake->start(0);
    }
}

QCoro::Task<bool> FakeClock::sleep(qint64 ms, CancellationToken token) {
    requested_.append(ms);
    if (token.isCancelled())
        co_return false;
    QTimer wake;
    wake.setSingleShot(true);
    auto sleeper = std::make_shared<Sleeper>(Sleeper{monotonic_ + ms, QPointer<QTimer>(&wake)});
    // The coroutine's own reference keeps the list alive if the clock is destroyed during the
    // wait.
    const std::shared_ptr<Sleepers> sleepers = sleepers_;
    sleepers->append(sleeper);
    QPointer<QTimer> guard(&wake);
    token.onCancel([guard] {
        // A QTimer must be started from its own thread, so the start is passed there in case the
        // cancel comes from another.
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [guard] {
                if (guard)
                    guard->start(0);
            });
    });
    co_await qCoro(&wake, &QTimer::timeout);
    // Only locals from here on: the clock may be gone.
    sleepers->removeAll(sleeper);
    co_return !token.isCancelled() && !sleeper->drained;
}

void FakeClock::advance(qint64 ms) {
    monotonic_ += ms;
    now_ = now_.addMSecs(ms);
    for (const auto& s : *sleepers_) {
        if (s->deadline <= monotonic_ && s->wake && !s->wake->isActive())
            s->wake->start(0);
    }
}

int FakeClock::pendingSleeps() const {
    return int(sleepers_->size());
}
