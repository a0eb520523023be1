#pragma once

#include "ThreadSignal.h"
#include <QThreadPool>
#include <QTest>
#include <atomic>
#include <chrono>

// Every thread of a pool held by the test until release() (or the end of the scope, whatever the
// test's outcome), so that work handed to the pool visibly waits: what a window shows meanwhile was
// made without it.
class HeldPool {
public:
    explicit HeldPool(QThreadPool& pool) : pool_(pool) {
        for (int i = 0; i < pool_.maxThreadCount(); ++i)
            pool_.start([this] {
                ++held_;
                release_.waitFor(std::chrono::seconds(60));
            });
    }
    ~HeldPool() {
        release();
        pool_.waitForDone();
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    // True once every thread is held (false when the bound passed first).
    bool allHeld(int ms = 30000) {
        return QTest::qWaitFor([this] { return held_.load() == pool_.maxThreadCount(); }, ms);
    }
    void release() { release_.raise(); }

private:
    QThreadPool& pool_;
    ThreadSignal release_;
    std::atomic<int> held_{0};
};
