/*
 * Opens the history store at most once at a time, shares it between threads and runs long
 * maintenance on a worker of its own. Callers that open now, on the pool or from a maintenance job
 * all end in openWith, which publishes the store or the error in the shared state and then signals
 * on the main thread. Jobs hold that state and a guarded pointer to the service, so they may
 * outlive the service.
 */
#include "history/HistoryService.h"

#include "platform/BackgroundThread.h"
#include "platform/TraceLog.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {
// One thread: jobs run in the order they were asked for (a clear, then the retention chosen after it).
QThreadPool& maintenanceThread() {
    return BackgroundThread::namedPool("HistoryMaintenance", 1);
}
} // namespace

HistoryService::HistoryService(Opener opener, QObject* parent) : QObject(parent), state_(std::make_shared<State>()) {
    // An empty opener stands for the default files. Nothing is opened here; the opener runs in
    // openWith.
    state_->opener = opener ? std::move(opener) : Opener([] { return HistoryStore(); });
}

std::unique_ptr<HistoryService> HistoryService::atPath(const QString& databasePath) {
    return std::make_unique<HistoryService>([databasePath] { return HistoryStore(databasePath); });
}

// A job still running keeps its own share of the state, so nothing has to be waited for here.
HistoryService::~HistoryService() = default;

std::shared_ptr<const HistoryStore> HistoryService::store() const {
    std::lock_guard lock(state_->mutex);
    return state_->store;
}

QString HistoryService::lastError() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastError;
}

std::shared_ptr<const HistoryStore> HistoryService::openNow() {
    return openWith(state_, QPointer<HistoryService>(this));
}

std::shared_ptr<const HistoryStore> HistoryService::openWith(const std::shared_ptr<State>& state,
                                                             QPointer<HistoryService> service) {
    auto current = [&state] {
        std::lock_guard lock(state->mutex);
        return state->store;
    };
    if (std::shared_ptr<const HistoryStore> open = current())
        return open;
    // Two locks: this one is held for the whole slow open, the other only for moments, so store()
    // and lastError() don't wait for an open to end.
    std::lock_guard attempt(state->openMutex);
    // Another caller may have opened it while this one waited for its turn.
    if (std::shared_ptr<const HistoryStore> open = current())
        return open;
    std::shared_ptr<const HistoryStore> opened;
    QString error;
    try {
        opened = std::make_shared<const HistoryStore>(state->opener());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("The history could not be opened.");
    }
    {
        // Store and error change under one lock. A success writes an empty error and so clears the
        // reason of an earlier failure.
        std::lock_guard lock(state->mutex);
        state->store = opened;
        state->lastError = error;
    }
    if (opened)
        debugTrace(QStringLiteral("[Glintframe] history opened"));
    else
        debugTrace(QStringLiteral("[Glintframe] history unavailable: %1").arg(error));
    auto announce = [service, success = opened != nullptr, error] {
        // The service may be gone by the time a queued call runs, so the check belongs here and
        // not where the call is posted.
        if (!service)
            return;
        if (success)
            Q_EMIT service->opened();
        else
            Q_EMIT service->openFailed(error);
    };
    QCoreApplication* app = QCoreApplication::instance();
    // Signals go out on the application's thread: directly when already there, otherwise through
    // its event loop. Without an application object none is sent.
    if (app && QThread::currentThread() == app->thread())
        announce();
    else if (app)
        QMetaObject::invokeMethod(app, announce, Qt::QueuedConnection);
    return opened;
}

std::function<HistoryService::Opened()> HistoryService::opening() const {
    return [state = state_, service = QPointer<HistoryService>(const_cast<HistoryService*>(this))] {
        Opened opened{openWith(state, service), {}};
        if (!opened.store) {
            std::lock_guard lock(state->mutex);
            opened.error = state->lastError;
        }
        return opened;
    };
}

void HistoryService::openInBackground() {
    {
        std::lock_guard lock(state_->mutex);
        // The flag stops a second background open from being queued. It doesn't cover openNow();
        // such an overlap is settled by openMutex.
        if (state_->store || state_->opening)
            return;
        state_->opening = true;
    }
    [[maybe_unused]] QFuture<void> running =
        QtConcurrent::run(&BackgroundThread::pool(), [state = state_, service = QPointer<HistoryService>(this)] {
            openWith(state, service);
            std::lock_guard lock(state->mutex);
            // Cleared after a failure too, so that a later call can try again.
            state->opening = false;
        });
}

QFuture<QString> HistoryService::inBackground(std::function<void(const HistoryStore&)> work) const {
    // The job captures opening() and not this. The store it gets is held until the work has ended.
    return QtConcurrent::run(&maintenanceThread(), [opening = opening(), work = std::move(work)]() -> QString {
        // Its own thread, serving this work alone: the UI and the user's programs come first.
        BackgroundThread::lowerCurrentThreadPriority();
        const Opened opened = opening();
        if (!opened.store)
            return opened.error;
        try {
            work(*opened.store);
        } catch (const std::exception& e) {
            const QString reason = QString::fromUtf8(e.what());
            // An empty answer means success, so an exception without text needs words of its own.
            return reason.isEmpty() ? QStringLiteral("The history could not be changed.") : reason;
        }
        return {};
    });
}

QFuture<QString> HistoryService::clearAll(const QDateTime& createdAtOrBefore) const {
    // The time is fixed by the caller, so captures made later, while the job waits its turn, are
    // kept.
    return inBackground([createdAtOrBefore](const HistoryStore& store) { store.clearAll(createdAtOrBefore); });
}

QFuture<QString> HistoryService::applyImageRetention(const QDateTime& now, HistoryRetention retention) const {
    return inBackground([now, retention](const HistoryStore& store) { store.applyImageRetention(now, retention); });
}
