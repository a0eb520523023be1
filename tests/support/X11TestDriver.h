#pragma once

// What the tests that run under Xvfb share: waiting for the program to react, and driving the pointer
// and the keyboard like a user through xdotool (XTest).

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

// Spins the event loop until the condition holds; false when it still does not after `ms`.
template <typename Pred> bool waitUntil(Pred pred, int ms = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Runs xdotool with the arguments, then lets the events it caused reach this process.
inline void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(5000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QTest::qWait(60);
}
