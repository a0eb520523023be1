// How long the UI thread stops answering while a user opens an 8000 × 8000 PNG from Home (until the
// editor shows it with its file size) and while the editor saves it after an edit (until the file is
// written and the window closes). A timer ticking every 2 ms on the UI thread measures the longest gap
// between two ticks; the baseline is the same watch over an idle event loop in the same run. The goal
// is a longest stall of 50 ms or less. Copy and Save of a noise photo of that size (which no encoder can
// shrink: the worst case for encoding, writing and the clipboard), the second time with the history
// held locked by another connection, must keep the UI thread's longest single step (what it computes at
// a time, longest_ui_step_ms) at 16 ms or less, a frame, while the work runs; the same commands on a
// 2000 × 2000 noise photo, in the same run, show what part of a step or a stall comes with the size.
#include "ScratchHome.h"
#include "ScreenshotLikeImage.h"
#include "StepTimingApplication.h"
#include "app/AppServices.h"
#include "app/HomeView.h"
#include "app/RoomWiring.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "history/HistoryService.h"
#include "platform/BackgroundThread.h"
#include "platform/UserDefaults.h"
#include "ui/HomeClosureButton.h"
#include "ui/HomeImageDropZone.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>

namespace {

constexpr int kSide = 8000;
constexpr int kSmallSide = 2000;

QImage noiseImage(int side, quint32 seed) {
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), side);
    return image;
}

// The longest time between two ticks of a 2 ms timer on the UI thread while it runs.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    double longestMs() {
        tick();
        return double(longest_) / 1e6;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Counts the paints a widget receives.
struct PaintCount : QObject {
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

template <typename Pred> bool spinUntil(Pred pred, int timeoutMs = 120000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

ScreenshotEditorWindowController* newestEditor() {
    const QList<QObject*> editors = CaptureEngine::shared().editorWindows();
    return editors.isEmpty() ? nullptr : qobject_cast<ScreenshotEditorWindowController*>(editors.constLast());
}

bool sizeShown(ScreenshotEditorWindowController* editor) {
    return editor && editor->toolbarView()->resultFileSizeText != QStringLiteral("—");
}

void closeEditors() {
    for (QObject* e : CaptureEngine::shared().editorWindows())
        qobject_cast<ScreenshotEditorWindowController*>(e)->window()->close();
    spinUntil([] { return CaptureEngine::shared().editorWindows().isEmpty(); });
    QCoreApplication::processEvents();
}

struct Workspace {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppServices> services;
    QString picturePath;
    QImage picture;
    QImage noise;
    QImage smallNoise;

    Workspace() {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(defaults.get());
        QDir().mkpath(saveFolder());
        CaptureSaveLocationManager::setSaveDirectory(saveFolder());
        services =
            std::make_unique<AppServices>(HistoryService::atPath(dir.filePath(QStringLiteral("history.sqlite"))));
        RoomWiring::connect(*services);
        services->history().openInBackground();
        spinUntil([this] { return services->history().isOpen(); }, 10000);
        CaptureDelivery::shared().track = [](const QString&, const QVariantMap&) {};
        picture = screenshotLike(kSide, kSide);
        picturePath = dir.filePath(QStringLiteral("large.png"));
        picture.save(picturePath);
        noise = noiseImage(kSide, 52);
        smallNoise = noiseImage(kSmallSide, 53);
    }
    QString saveFolder() const { return dir.filePath(QStringLiteral("Saved")); }
};

Workspace* workspace = nullptr;

// Baseline: the same watch over an idle event loop for two seconds.
void BM_IdleEventLoop(benchmark::State& state) {
    for (auto _ : state) {
        StallWatch watch;
        QElapsedTimer t;
        t.start();
        spinUntil([&] { return t.elapsed() >= 2000; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["longest_stall_ms"] = watch.longestMs();
    }
}
BENCHMARK(BM_IdleEventLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Home → Open File with the 8000 × 8000 PNG, until the editor shows the picture and its file size.
void BM_OpenLargeImageFromHome(benchmark::State& state) {
    HomeView::setOpenFileChooserForTesting([] { return workspace->picturePath; });
    HomeView view;
    view.show();
    QCoreApplication::processEvents();
    HomeClosureButton* button = view.findChild<HomeImageDropZone*>()->openFileButton();
    for (auto _ : state) {
        StallWatch watch;
        QElapsedTimer t;
        t.start();
        button->click();
        if (!spinUntil([] { return sizeShown(newestEditor()); }))
            state.SkipWithError("the editor did not show the picture");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["longest_stall_ms"] = watch.longestMs();
        closeEditors();
    }
    HomeView::setOpenFileChooserForTesting(nullptr);
}
BENCHMARK(BM_OpenLargeImageFromHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Save right after an edit (a rotation), until the file is written and the editor closed.
void BM_SaveLargeImageAfterEdit(benchmark::State& state) {
    for (auto _ : state) {
        CaptureEngine::shared().openImageInEditor(workspace->picture); // opens once its history entry exists
        spinUntil([] { return sizeShown(newestEditor()); });
        ScreenshotEditorWindowController* editor = newestEditor();
        editor->canvasView()->rotate();
        QPointer<ScreenshotEditorWindowController> open(editor);
        StallWatch watch;
        QElapsedTimer t;
        t.start();
        editor->toolbarView()->saveButton()->click();
        if (!spinUntil([&] { return !open || open->isClosed(); }))
            state.SkipWithError("the save did not finish");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["longest_stall_ms"] = watch.longestMs();
        closeEditors();
    }
}
BENCHMARK(BM_SaveLargeImageAfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A noise photo of the given side opened and turned, then Copy (save 0) or Save (save 1); with locked 1
// the history is held EXCLUSIVE by another connection from before the command until the editor has
// closed. Timed from the command until the window has closed; three rounds, the longest stall of any,
// and the longest single step of the UI thread in its own processor time (what it computed at a time,
// whatever else the machine did meanwhile).
void BM_FinishNoisePhoto(benchmark::State& state) {
    const QImage& photo = state.range(0) == kSide ? workspace->noise : workspace->smallNoise;
    const bool save = state.range(1) == 1;
    const bool locked = state.range(2) == 1;
    const QString database = workspace->dir.filePath(QStringLiteral("history.sqlite"));
    double longest = 0;
    double longestStep = 0;
    QString longestStepWhat;
    for (auto _ : state) {
        const qsizetype before = CaptureEngine::shared().editorWindows().size();
        CaptureEngine::shared().openImageInEditor(photo);
        spinUntil([&] { return CaptureEngine::shared().editorWindows().size() > before; });
        ScreenshotEditorWindowController* editor = newestEditor();
        PaintCount painted(editor->canvasView());
        editor->canvasView()->rotate();
        // The user clicks once the editor has settled: the turned photo is on the screen, its reduced
        // copy for the screen and its size estimate are made. What is timed is the command's own work.
        spinUntil([&] { return painted.count > 0; });
        spinUntil([] {
            return BackgroundThread::pool().activeThreadCount() == 0 &&
                   QThreadPool::globalInstance()->activeThreadCount() == 0;
        });
        sqlite3* other = nullptr;
        if (locked) {
            sqlite3_open(QFile::encodeName(database).constData(), &other);
            sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
        }
        QPointer<ScreenshotEditorWindowController> open(editor);
        StallWatch watch;
        QElapsedTimer t;
        t.start();
        application().takeLongestMs();
        const StepClock click;
        if (save)
            editor->toolbarView()->saveButton()->click();
        else
            editor->toolbarView()->copyButton()->click();
        application().noteStep(click.elapsedMs(), QStringLiteral("the click"));
        if (!spinUntil([&] { return !open || open->isClosed(); }))
            state.SkipWithError("the command did not finish");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        longest = std::max(longest, watch.longestMs());
        const QString what = application().longestWhat();
        const double step = application().takeLongestMs();
        if (step > longestStep) {
            longestStep = step;
            longestStepWhat = what;
        }
        if (other) {
            sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
        // The history's copy is written once the lock is gone; the next round starts after it.
        spinUntil([] { return CaptureEngine::shared().runningFinishingOutputs() == 0; });
        closeEditors();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_ui_step_ms"] = longestStep;
    // 1: the step is the profiler's samples of the thread; 0: its processor clock (see StepClock).
    state.counters["ui_step_sampled"] = ThreadSamples::forThisThread() ? 1 : 0;
    state.SetLabel(longestStepWhat.toStdString());
}
BENCHMARK(BM_FinishNoisePhoto)
    ->ArgNames({"side", "save", "locked"})
    ->ArgsProduct({{kSmallSide, kSide}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksInWorkspace(argc, argv, workspace, [] {
        CaptureSaveLocationManager::reset();
        UserDefaults::setStandardForTesting(nullptr);
    });
}
