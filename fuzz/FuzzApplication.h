#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

// The Qt application a target needs, made once for the whole run, and a private home so that nothing a
// target writes (settings, traces) reaches the user's own.
template <typename App> App& fuzzApplication() {
    static QTemporaryDir home;
    static std::unique_ptr<App> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return std::make_unique<App>(argc, argv);
    }();
    return *app;
}

// A target's own check: a broken promise is a finding like a memory error.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            __builtin_trap();                                                                                          \
    } while (0)
