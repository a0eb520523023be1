#pragma once

#include "StepTimingApplication.h"
#include "platform/BackgroundThread.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Runs the program's benchmarks with HOME and the XDG folders in a temporary folder, so a run that
// opens program windows neither reads nor changes the user's settings and history.
inline int runBenchmarksInScratchHome(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(folder, (home.path() + QLatin1Char('/') + QString::fromLatin1(folder)).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// HOME and the XDG folders all at one temporary folder while it lives, and Qt drawing off screen unless
// QT_QPA_PLATFORM names the platform (xcb in an X session: the clipboard is then the program's own X
// selection, as users meet it): settings, history and trace of a run stay out of the user's own folders.
struct OffscreenScratchHome {
    QTemporaryDir home;
    OffscreenScratchHome() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(variable, home.path().toUtf8());
    }
};

// Runs the benchmarks in an OffscreenScratchHome with a Workspace made once the application exists and
// reachable at `current` for the run; `tidy` runs after the run, while the workspace still stands.
template <typename Workspace, typename Tidy>
int runBenchmarksInWorkspace(int argc, char** argv, Workspace*& current, Tidy tidy) {
    OffscreenScratchHome home;
    // Step timing for the benches that report the UI thread's longest step (application()).
    StepTimingApplication app(argc, argv);
    // As the program does at launch: its pool's threads run below the UI thread.
    BackgroundThread::lowerPoolPriority(BackgroundThread::pool());
    Workspace workspace;
    current = &workspace;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    current = nullptr;
    tidy();
    return 0;
}
