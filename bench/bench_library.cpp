// The capture library over a large history: opening to the first painted grid, the Library window's
// first frame, scrolling the grid, one search keystroke, and what the thumbnail cache holds, each next
// to a baseline in the same run.
#include "ScopedDefaults.h"
#include "ScreenshotLikeImage.h"
#include "core/AppPreferences.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/ScreenshotsWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {
constexpr auto ms = benchmark::kMillisecond;
const QStringList kWords = {"invoice", "total", "amount", "window", "settings", "download", "résumé", "Café",
                            "report",  "march", "status", "error",  "Straße",   "naïve",    "2024",   "terminal"};

QString recognisedText(QRandomGenerator& rng, int bytes) {
    QString text;
    while (text.size() < bytes) {
        text += kWords.at(rng.bounded(int(kWords.size()))) + QLatin1Char(rng.bounded(12) == 0 ? '\n' : ' ');
    }
    return text;
}

// One history for the whole process: 10,000 captures five minutes apart with 2 KB of recognised text,
// every fifth with an AI run, each with a real PNG file of its own. It lies at the default place of a
// data folder of its own, so that the Library window opens it as it opens the user's.
struct LibraryHistory {
    ScopedDefaults defaults;
    QTemporaryDir dir;
    QString path;

    LibraryHistory() {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        path = HistoryStore::defaultDatabasePath();
        // The open applies image retention; the generated captures span five weeks and must all stay.
        AppPreferences::setHistoryImageRetention(HistoryRetention::forever);
        const HistoryStore store;
        QDir().mkpath(store.imagesDirectoryPath());
        QStringList pngs;
        for (int i = 0; i < 8; ++i)
            screenshotLike(240 + 8 * i, 150).save(pngs.emplace_back(dir.filePath(QStringLiteral("%1.png").arg(i))));
        QRandomGenerator rng(7);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.database().write([&](const HistoryConnection& c) {
            for (int i = 0; i < 10000; ++i) {
                CaptureSession s;
                s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                s.title = QStringLiteral("Copied Screenshot");
                s.mode = QStringLiteral("copy");
                s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
                s.width = 1920;
                s.height = 1080;
                s.scale = 2.0;
                s.createdAt = s.updatedAt = now.addSecs(-300ll * i);
                s.ocrText = recognisedText(rng, 2000);
                if (!QFile::copy(pngs.at(i % pngs.size()), s.imagePath))
                    qFatal("cannot write %s", qPrintable(s.imagePath));
                c.insert(HistoryTables::captureSession, HistoryRecordMapping::values(s));
                if (i % 5 == 0) {
                    // clang-format off
                    CaptureActionRecord r{QUuid::createUuid().toString(), s.id, "explain", "Explain", "sparkles",
                                          "openai", "gpt", "Explain this", recognisedText(rng, 300)};
                    // clang-format on
                    r.createdAt = s.createdAt;
                    c.insert(HistoryTables::captureAction, HistoryRecordMapping::values(r));
                }
            }
        });
    }
    // Asks the kernel to forget the database's cached pages, so the next read comes from the disk.
    void dropFileCache() const {
        for (const QString& p : QStringList{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            QFile file(p);
            if (file.open(QIODevice::ReadOnly) && ::fdatasync(file.handle()) == 0)
                ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
        }
    }
};

// CPU time of the calling thread: what the UI thread itself spent, whatever else the machine runs.
double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

LibraryHistory& history() {
    static LibraryHistory made;
    return made;
}

// Ends its loop just after the grid's first paint that shows captures.
struct FirstPaint final : QObject {
    QEventLoop loop;
    bool seen = false;
    bool eventFilter(QObject* viewport, QEvent* event) override {
        const QAbstractItemModel* model = static_cast<QAbstractItemView*>(viewport->parent())->model();
        if (!seen && event->type() == QEvent::Paint && model->rowCount() > 0) {
            seen = true;
            QTimer::singleShot(0, &loop, &QEventLoop::quit); // once this paint is done
        }
        return false;
    }
};

struct OpenedLibrary {
    std::unique_ptr<HistoryBrowserView> view;
    double toFirstPaintMs = 0;
    double synchronousMs = 0; // construction and show(), before the event loop runs again
    double synchronousCpuMs = 0;
    double longestStepMs = 0; // the longest the UI thread went without returning to its loop
};

// Shows a library on the history and returns once its grid has painted captures for the first time.
OpenedLibrary openLibrary() {
    OpenedLibrary opened;
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuMs();
    // As the Library window does: the history is opened on the pool while the view shows its loading state.
    opened.view = std::make_unique<HistoryBrowserView>([] { return HistoryStore(); });
    opened.view->resize(960, 680);
    FirstPaint first;
    opened.view->gridView()->viewport()->installEventFilter(&first);
    opened.view->show();
    opened.synchronousMs = double(clock.nsecsElapsed()) / 1e6;
    opened.synchronousCpuMs = threadCpuMs() - cpuStart;
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0; // ms
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    ticker.start(1);
    QTimer::singleShot(60000, &first.loop, &QEventLoop::quit);
    first.loop.exec();
    opened.toFirstPaintMs = double(clock.nsecsElapsed()) / 1e6;
    opened.longestStepMs = std::max(opened.synchronousMs, double(longest));
    if (!first.seen)
        qFatal("the library grid never painted");
    return opened;
}

// Lets thumbnail loads and their notifications finish.
void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    double sync = 0, syncCpu = 0, longest = 0;
    for (auto _ : state) {
        if (state.range(0) == 1)
            history().dropFileCache();
        OpenedLibrary opened = openLibrary();
        state.SetIterationTime(opened.toFirstPaintMs / 1e3);
        sync = std::max(sync, opened.synchronousMs);
        syncCpu = std::max(syncCpu, opened.synchronousCpuMs);
        longest = std::max(longest, opened.longestStepMs);
        opened.view.reset();
        settle();
    }
    state.counters["open_sync_ms"] = sync;
    state.counters["open_sync_cpu_ms"] = syncCpu;
    state.counters["ui_longest_step_ms"] = longest;
    state.SetLabel(state.range(0) == 1 ? "first window of the process, database not in the file cache" : "warm");
}
// Registered first so the cold run is the first window this process shows.
BENCHMARK(BM_OpenToFirstPaint)->Arg(1)->Iterations(1)->UseManualTime()->Unit(ms);
BENCHMARK(BM_OpenToFirstPaint)->Arg(0)->Iterations(5)->UseManualTime()->Unit(ms);

// Baseline: the summaries the library shows, read on a fresh store without any UI.
void BM_SessionSummariesBaseline(benchmark::State& state) {
    for (auto _ : state) {
        if (state.range(0) == 1)
            history().dropFileCache(); // well under a millisecond: the file was synced already
        const HistoryStore store;
        benchmark::DoNotOptimize(store.sessionSummaries());
    }
    state.SetLabel(state.range(0) == 1 ? "database not in the file cache" : "warm");
}
BENCHMARK(BM_SessionSummariesBaseline)->Arg(1)->Arg(0)->Iterations(5)->Unit(ms);

// Ends its loop just after the first paint of a widget, whatever it shows.
struct AnyPaint final : QObject {
    QEventLoop loop;
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (!seen && event->type() == QEvent::Paint) {
            seen = true;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
        return false;
    }
};

// The Library window as the application opens it: construction and showWindow(), then its first
// painted frame (the search field is the first thing the user sees) and the grid with captures.
void BM_LibraryWindowFirstFrame(benchmark::State& state) {
    double sync = 0, syncCpu = 0, frame = 0, frameCpu = 0, grid = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        auto controller = std::make_unique<ScreenshotsWindowController>();
        AnyPaint painted;
        controller->browser()->searchField()->installEventFilter(&painted);
        FirstPaint first;
        controller->browser()->gridView()->viewport()->installEventFilter(&first);
        controller->showWindow();
        sync = std::max(sync, double(clock.nsecsElapsed()) / 1e6);
        syncCpu = std::max(syncCpu, threadCpuMs() - cpuStart);
        QTimer::singleShot(60000, &painted.loop, &QEventLoop::quit);
        if (!painted.seen)
            painted.loop.exec();
        frame = std::max(frame, double(clock.nsecsElapsed()) / 1e6);
        frameCpu = std::max(frameCpu, threadCpuMs() - cpuStart);
        QTimer::singleShot(60000, &first.loop, &QEventLoop::quit);
        if (!first.seen)
            first.loop.exec();
        const double toGrid = double(clock.nsecsElapsed()) / 1e6;
        grid = std::max(grid, toGrid);
        state.SetIterationTime(toGrid / 1e3);
        controller->browser()->searchField()->removeEventFilter(&painted);
        controller->browser()->gridView()->viewport()->removeEventFilter(&first);
        controller.reset();
        settle();
    }
    state.counters["window_sync_ms"] = sync;
    state.counters["window_sync_cpu_ms"] = syncCpu;
    state.counters["first_frame_ms"] = frame;
    state.counters["first_frame_cpu_ms"] = frameCpu;
    state.counters["grid_painted_ms"] = grid;
}
BENCHMARK(BM_LibraryWindowFirstFrame)->Iterations(5)->UseManualTime()->Unit(ms);

// Baseline: an empty main window of the same size with a line edit, shown until its first frame.
void BM_EmptyWindowFirstFrameBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QMainWindow window;
        auto* field = new QLineEdit;
        window.setCentralWidget(field);
        window.resize(960, 680);
        AnyPaint painted;
        field->installEventFilter(&painted);
        window.show();
        QTimer::singleShot(60000, &painted.loop, &QEventLoop::quit);
        if (!painted.seen)
            painted.loop.exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        field->removeEventFilter(&painted);
    }
}
BENCHMARK(BM_EmptyWindowFirstFrameBaseline)->Iterations(5)->UseManualTime()->Unit(ms);

// One library kept open for scrolling and searching.
std::optional<OpenedLibrary> shared; // closed in main, before the application goes
HistoryBrowserView& sharedLibrary() {
    if (!shared)
        shared = openLibrary();
    return *shared->view;
}

// Frames of `painted`, each after `step`; what arrived meanwhile (thumbnails) is taken in between, untimed.
void measureFrames(benchmark::State& state, QWidget* painted, const std::function<void()>& step) {
    for (auto _ : state) {
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        step();
        painted->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// One frame: scroll by a viewport and paint it now, wrapping to the top at the end.
void BM_GridScrollFrame(benchmark::State& state) {
    HistoryGridView* grid = sharedLibrary().gridView();
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setValue(0);
    measureFrames(state, grid->viewport(), [&] {
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + grid->viewport()->height());
    });
}
BENCHMARK(BM_GridScrollFrame)->UseManualTime()->Unit(ms);

// Baseline: painting an empty widget of the grid's viewport size.
void BM_EmptyWidgetFrameBaseline(benchmark::State& state) {
    QWidget empty;
    empty.resize(sharedLibrary().gridView()->viewport()->size());
    empty.show();
    measureFrames(state, &empty, [] {});
}
BENCHMARK(BM_EmptyWidgetFrameBaseline)->UseManualTime()->Unit(ms);

// Scrolls through every capture, letting each screen's thumbnails load, then counts what the cache holds.
void BM_ThumbnailCacheAfterFullScroll(benchmark::State& state) {
    HistoryGridView* grid = sharedLibrary().gridView();
    HistoryGridModel* model = sharedLibrary().gridModel();
    QScrollBar* bar = grid->verticalScrollBar();
    qint64 bytes = 0, cached = 0;
    for (auto _ : state) {
        for (int y = 0;; y += grid->viewport()->height()) {
            bar->setValue(std::min(y, bar->maximum()));
            grid->viewport()->repaint();
            settle();
            if (y >= bar->maximum())
                break;
        }
        for (int row = 0; row < model->rowCount(); ++row) {
            const QImage image = model->data(model->index(row), HistoryGridModel::ThumbnailRole).value<QImage>();
            bytes += image.sizeInBytes();
            cached += !image.isNull();
        }
    }
    state.counters["thumb_cache_MiB"] = double(bytes) / (1024 * 1024);
    state.counters["budget_MiB"] = double(HistoryGridModel::thumbnailBudgetBytes) / (1024 * 1024);
    state.counters["thumbs_cached"] = double(cached);
}
BENCHMARK(BM_ThumbnailCacheAfterFullScroll)->Iterations(1)->Unit(ms);

// The keystrokes of typing "invoice mar", then a word that is nowhere.
const QStringList kQueries = {"i",       "in",        "inv",        "invo",        "invoi", "invoic",
                              "invoice", "invoice m", "invoice ma", "invoice mar", "quokka"};

// One keystroke, from the text change until the grid has painted the hits of the browser's cached index.
void BM_SearchKeystroke(benchmark::State& state) {
    HistoryBrowserView& view = sharedLibrary();
    for (QTimer* timer : view.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) { // no typing pause
        if (timer->isSingleShot() && timer->interval() == 150)
            timer->setInterval(0);
    }
    QEventLoop loop;
    QObject::connect(&view, &HistoryBrowserView::searchFinished, &loop, &QEventLoop::quit);
    view.setQuery(QStringLiteral("warm the index"));
    loop.exec();
    qint64 snippets = 0;
    for (int q = 0; auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view.setQuery(kQueries.at(q++ % kQueries.size()));
        loop.exec();
        view.gridView()->viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        snippets += view.gridModel()->snippetSessionIDs().size();
    }
    state.counters["snippets_built_per_key"] = double(snippets) / double(state.iterations());
}
BENCHMARK(BM_SearchKeystroke)->Iterations(2 * 11)->UseManualTime()->Unit(ms);

// Baseline: the bare match rule run over the same documents, one thread.
void BM_SearchBareMatchLoopBaseline(benchmark::State& state) {
    const QHash<QString, HistorySearchDocument> docs = HistoryStore().searchDocuments();
    qint64 hits = 0;
    for (int q = 0; auto _ : state) {
        const QStringList terms = historySearchTerms(kQueries.at(q++ % kQueries.size()));
        for (const HistorySearchDocument& d : docs)
            hits += d.match(terms).has_value();
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_SearchBareMatchLoopBaseline)->Iterations(2 * 11)->Unit(ms);
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    history(); // generated before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    settle();
    return 0;
}
