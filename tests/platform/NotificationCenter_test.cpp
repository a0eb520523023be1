/*
 * Checks how the shared NotificationCenter picks observers by name and sender, on which thread it
 * calls them, and when they stop being called. The center outlives each test, so observers are
 * removed by hand or end with their context object.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>

TEST(NotificationCenter, DeliversByNameAndSender) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QObject context;
    QObject a, b;
    QStringList seen;
    center.addObserver("n1", &context, [&](const Notification& n) { seen << "any:" + n.name; });
    center.addObserver("n1", &context, [&](const Notification&) { seen << "fromA"; }, &a);
    center.post("n1", &a);
    center.post("n1", &b);
    center.post("other", &a);
    // The post from a reaches both observers in the order they were added, the one from b only the
    // observer without a sender, and "other" neither. No events are processed first, so delivery
    // on the same thread is immediate.
    EXPECT_EQ(seen, (QStringList{"any:n1", "fromA", "any:n1"}));
    center.removeObservers(&context);
}

TEST(NotificationCenter, PostsFromAWorkerArriveOnTheMainThread) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QObject context;
    QThread* deliveredOn = nullptr;
    QVariantMap info;
    center.addObserver("worker", &context, [&](const Notification& n) {
        deliveredOn = QThread::currentThread();
        info = n.userInfo;
    });
    // Waiting here blocks the main thread without running its event loop, so the queued
    // notification can't arrive before processEvents.
    QtConcurrent::run([&] { center.post("worker", nullptr, {{"k", 7}}); }).waitForFinished();
    EXPECT_EQ(deliveredOn, nullptr); // queued, not yet delivered
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(info.value("k").toInt(), 7);
    center.removeObservers(&context);
}

TEST(NotificationCenter, ObserversEndWithTheirContext) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int calls = 0;
    {
        QObject context;
        center.addObserver("gone", &context, [&](const Notification&) { ++calls; });
        center.post("gone");
    }
    // The context is gone by now, so the count stays at 1.
    center.post("gone");
    EXPECT_EQ(calls, 1);
}
