// Opening the Settings window from cold: a new window controller shown on General and painted once
// (BM_OpenSettingsWindow), and the first showing of each other tab in a freshly opened window, painted
// (BM_FirstShowOfTab). The baseline, BM_PaintBareSettingsPane, paints an empty settings page of the same
// size in the same run, so the difference is the cost of building and laying out the controls.
#include "settings/SettingsWindowController.h"
#include "ui/SettingsPane.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
void paint(QWidget* widget) {
    QApplication::processEvents();
    benchmark::DoNotOptimize(widget->grab());
}

void BM_OpenSettingsWindow(benchmark::State& state) {
    for (auto _ : state) {
        auto controller = std::make_unique<SettingsWindowController>();
        controller->showWindow();
        controller->select(SettingsTab::general, false);
        paint(controller->window());
        state.PauseTiming();
        controller.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond);

void BM_FirstShowOfTab(benchmark::State& state) {
    const auto tab = static_cast<SettingsTab>(state.range(0));
    state.SetLabel(SettingsTabs::rawValue(tab).toStdString());
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = std::make_unique<SettingsWindowController>();
        controller->showWindow();
        controller->select(SettingsTab::general, false);
        paint(controller->window());
        state.ResumeTiming();
        controller->select(tab, false);
        paint(controller->window());
        state.PauseTiming();
        controller.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShowOfTab)
    ->Arg(int(SettingsTab::capture))
    ->Arg(int(SettingsTab::shortcuts))
    ->Arg(int(SettingsTab::aiActions))
    ->Arg(int(SettingsTab::providers))
    ->Arg(int(SettingsTab::about))
    ->Unit(benchmark::kMillisecond);

void BM_PaintBareSettingsPane(benchmark::State& state) {
    QSize size;
    {
        SettingsWindowController controller;
        controller.showWindow();
        size = controller.window()->size();
    }
    for (auto _ : state) {
        SettingsPane pane;
        pane.resize(size);
        pane.show();
        paint(&pane);
    }
}
BENCHMARK(BM_PaintBareSettingsPane)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own, so the run neither reads nor changes the user's settings.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
