// Opening the Settings window from cold: a new window controller shown on General and painted once
// (BM_OpenSettingsWindow), and the first showing of each other tab in a freshly opened window, painted
// (BM_FirstShowOfTab). The baseline, BM_PaintBareSettingsPane, paints an empty settings page of the same
// size in the same run, so the difference is the cost of building and laying out the controls.
// BM_FirstPaintOfProvidersWithKeyring shows Providers over a keyring that answers at once and over one
// that takes 200 ms per read: the pane reads its keys on a worker thread, so both paint alike.
#include "platform/BackgroundThread.h"
#include "platform/SecretStore.h"
#include "settings/SettingsWindowController.h"
#include "ui/SettingsPane.h"

#include <QApplication>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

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

// One round per iteration: a fresh window painted on General (untimed), then the tab's first showing,
// painted (timed). afterRound runs untimed once the window is gone.
void timeFirstShowOfTab(benchmark::State& state, SettingsTab tab, const std::function<void()>& afterRound = {}) {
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
        if (afterRound)
            afterRound();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_FirstShowOfTab(benchmark::State& state) {
    const auto tab = static_cast<SettingsTab>(state.range(0));
    state.SetLabel(SettingsTabs::rawValue(tab).toStdString());
    timeFirstShowOfTab(state, tab);
}
BENCHMARK(BM_FirstShowOfTab)
    ->Arg(int(SettingsTab::capture))
    ->Arg(int(SettingsTab::shortcuts))
    ->Arg(int(SettingsTab::aiActions))
    ->Arg(int(SettingsTab::providers))
    ->Arg(int(SettingsTab::about))
    ->Unit(benchmark::kMillisecond);

// A keyring that holds keys and takes its time over every read, as a Secret Service busy with an
// unlock prompt or a slow D-Bus peer does.
class DelayedSecretStore final : public SecretStore {
public:
    explicit DelayedSecretStore(int delayMs) : delayMs_(delayMs) {
        items_.insert(QStringLiteral("openai_key"), QStringLiteral("sk-bench"));
        items_.insert(QStringLiteral("anthropic_key"), QStringLiteral("sk-ant-bench"));
    }
    std::optional<QString> read(const QString& account) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        const QMutexLocker lock(&mutex_);
        if (!items_.contains(account))
            return std::nullopt;
        return items_.value(account);
    }
    std::optional<SecretStoreFailure> save(const QString& account, const QString& secret) override {
        const QMutexLocker lock(&mutex_);
        items_.insert(account, secret);
        return std::nullopt;
    }
    void remove(const QString& account) override {
        const QMutexLocker lock(&mutex_);
        items_.remove(account);
    }

private:
    int delayMs_;
    QMutex mutex_;
    QMap<QString, QString> items_;
};

void BM_FirstPaintOfProvidersWithKeyring(benchmark::State& state) {
    const int delayMs = int(state.range(0));
    state.SetLabel(delayMs ? "keyring answers after 200 ms" : "keyring answers at once");
    DelayedSecretStore store(delayMs);
    SecretStore::setSharedForTesting(&store);
    // The reads still under way finish before the next round (and before the store goes).
    timeFirstShowOfTab(state, SettingsTab::providers, [] { BackgroundThread::waitForPools(60000); });
    SecretStore::setSharedForTesting(nullptr);
}
BENCHMARK(BM_FirstPaintOfProvidersWithKeyring)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond);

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
