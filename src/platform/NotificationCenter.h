#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

// One posted notification: its name, the object that posted it (may be null) and extra values.
struct Notification {
    QString name;
    const QObject* sender = nullptr;
    QVariantMap userInfo;
};

// Named notifications between the program's parts. Observers are called on the main thread: a post
// made on the main thread is delivered before post() returns; a post from any other thread is queued
// to the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Calls handler for every post of name (from sender only, when sender is given) until context is
    // destroyed or the observation is removed. Returns an id for removeObserver.
    quint64 addObserver(const QString& name, QObject* context, Handler handler, const QObject* sender = nullptr);
    void removeObserver(quint64 id);
    void removeObservers(QObject* context);

    void post(const QString& name, const QObject* sender = nullptr, const QVariantMap& userInfo = {});

private:
    void deliver(const Notification& notification);

    struct Observer {
        quint64 id;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        const QObject* sender;
        Handler handler;
    };
    std::vector<Observer> observers_;
    quint64 nextId_ = 1;
};
