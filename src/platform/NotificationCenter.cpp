/*
 * Keeps a list of observers and calls the matching ones for each post. A post from another thread
 * than the application's is queued with its own copy of the notification, then takes the same path
 * through deliver().
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter& NotificationCenter::defaultCenter() {
    // Created on first use and never destroyed, so it can still be reached during exit. It moves
    // to the application's thread because queued posts run on the thread this object lives in.
    static NotificationCenter* center = [] {
        auto* c = new NotificationCenter;
        if (QCoreApplication::instance())
            c->moveToThread(QCoreApplication::instance()->thread());
        return c;
    }();
    return *center;
}

quint64 NotificationCenter::addObserver(const QString& name, QObject* context, Handler handler,
                                        const QObject* sender) {
    const quint64 id = nextId_++;
    // A QPointer is null both when no context was given and when the context has gone; the
    // separate flag tells the two apart.
    observers_.push_back(Observer{id, name, QPointer<QObject>(context), context != nullptr, sender, std::move(handler)});
    return id;
}

void NotificationCenter::removeObserver(quint64 id) {
    std::erase_if(observers_, [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::removeObservers(QObject* context) {
    std::erase_if(observers_, [context](const Observer& o) { return o.hasContext && o.context == context; });
}

void NotificationCenter::post(const QString& name, const QObject* sender, const QVariantMap& userInfo) {
    Notification n{name, sender, userInfo};
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(this, [this, n] { deliver(n); }, Qt::QueuedConnection);
        return;
    }
    deliver(n);
}

void NotificationCenter::deliver(const Notification& notification) {
    // Drop observers whose context has gone, then call a snapshot: a handler may add or remove observers.
    std::erase_if(observers_, [](const Observer& o) { return o.hasContext && o.context.isNull(); });
    std::vector<std::pair<quint64, Handler>> targets;
    for (const Observer& o : observers_) {
        if (o.name != notification.name)
            continue;
        // An observer registered without a sender accepts posts from all senders.
        if (o.sender && o.sender != notification.sender)
            continue;
        targets.emplace_back(o.id, o.handler);
    }
    for (auto& [id, handler] : targets) {
        // An earlier handler in this round may have removed this observer or destroyed its
        // context, so the current list is asked again before the call.
        const bool stillObserving = std::any_of(observers_.begin(), observers_.end(), [&](const Observer& o) {
            return o.id == id && (!o.hasContext || !o.context.isNull());
        });
        if (stillObserving)
            handler(notification);
    }
}
