#pragma once

#include "platform/BackgroundThread.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <cstdio>

// A fresh standard defaults store on a file of its own for the test's lifetime.
class ScopedDefaults {
public:
    ScopedDefaults() : store_(dir_.filePath(QStringLiteral("defaults.json"))) {
        UserDefaults::setStandardForTesting(&store_);
    }
    // Work the test started on the pool (opening a history reads its retention setting, for one) may
    // still read these settings: it ends before they go.
    ~ScopedDefaults() {
        if (!BackgroundThread::waitForPools(120000))
            std::fprintf(stderr, "ScopedDefaults: work on the thread pool outlived the test by two minutes\n");
        UserDefaults::setStandardForTesting(nullptr);
    }
    ScopedDefaults(const ScopedDefaults&) = delete;
    ScopedDefaults& operator=(const ScopedDefaults&) = delete;
    UserDefaults& store() { return store_; }

private:
    QTemporaryDir dir_;
    UserDefaults store_;
};
