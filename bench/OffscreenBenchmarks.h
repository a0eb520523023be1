#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// Runs the benchmarks in an application made here.
inline int runBenchmarksInApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the benchmarks in an application that draws off screen, whatever display the shell has.
inline int runBenchmarksOffscreen(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarksInApplication(argc, argv);
}

// Runs the benchmarks off screen unless QT_QPA_PLATFORM names the platform to draw on.
inline int runBenchmarksOffscreenUnlessTold(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarksInApplication(argc, argv);
}
