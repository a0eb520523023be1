#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <memory>

// A clock that moves only when the test says so. sleep() completes when advance() passes its deadline
// or its token is cancelled. Installs itself as the shared clock for its lifetime; when it goes, the
// sleeps still pending end as cancelled (the next time the event loop runs), and a sleep that resumes
// after that never touches the clock.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override { return now_; }
    qint64 monotonicMs() const override { return monotonic_; }
    QCoro::Task<bool> sleep(qint64 ms, CancellationToken token) override;

    // Moves time forward and wakes the sleepers whose deadline has passed (their code resumes when the
    // event loop next runs).
    void advance(qint64 ms);
    int pendingSleeps() const;
    QList<qint64> requestedSleeps() const { return requested_; }

private:
    struct Sleeper {
        qint64 deadline;
        QPointer<QTimer> wake;
        bool drained = false;
    };
    using Sleepers = QList<std::shared_ptr<Sleeper>>;
    QDateTime now_;
    qint64 monotonic_ = 0;
    // Shared with the sleeping coroutines, which may outlive the clock.
    std::shared_ptr<Sleepers> sleepers_ = std::make_shared<Sleepers>();
    QList<qint64> requested_;
};
