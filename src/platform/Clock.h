#pragma once

#include "platform/CancellationToken.h"

#include <QDateTime>
#include <QtGlobal>
#include <qcorotask.h>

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
