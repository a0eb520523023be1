#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// Runs the benchmarks in an application that draws off screen, whatever display the shell has.
inline int runBenchmarksOffscreen(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
