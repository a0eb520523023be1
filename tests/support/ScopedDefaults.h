#pragma once

#include "platform/UserDefaults.h"

#include <QTemporaryDir>

// A fresh standard defaults store on a file of its own for the test's lifetime.
class ScopedDefaults {
public:
    ScopedDefaults() : store_(dir_.filePath(QStringLiteral("defaults.json"))) {
        UserDefaults::setStandardForTesting(&store_);
    }
    // Restoring the default waits for work still reading these settings.
    ~ScopedDefaults() { UserDefaults::setStandardForTesting(nullptr); }
    ScopedDefaults(const ScopedDefaults&) = delete;
    ScopedDefaults& operator=(const ScopedDefaults&) = delete;
    UserDefaults& store() { return store_; }

private:
    QTemporaryDir dir_;
    UserDefaults store_;
};
