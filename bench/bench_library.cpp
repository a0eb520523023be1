// The capture library over a large history, at 10,000 and at 100,000 captures: the Library window's
// open command to its first painted grid, one search keystroke until the grid has painted its hits, and
// scrolling the whole grid (the worst frame and what the thumbnails hold), each next to a baseline in the
// same run.
#include "ScopedDefaults.h"
#include "ScreenshotLikeImage.h"
#include "core/AppPreferences.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecordMapping.h"
#include "history/HistoryStore.h"
#include "history/HistoryThumbnailLoader.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/ScreenshotsWindowController.h"
#include "platform/BackgroundThread.h"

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
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {
constexpr auto ms = benchmark::kMillisecond;
const QStringList kWords = {"invoice", "total", "amount", "window", "settings", "download", "résumé", "Café",
                            "report",  "march", "status", "error",  "Straße",   "naïve",    "2024",   "terminal"};

QString recognisedText(QRandomGenerator& rng, int bytes) {
    QString text;
    while (text.size() < bytes)
        text += kWords.at(rng.bounded(int(kWords.size()))) + QLatin1Char(rng.bounded(12) == 0 ? '\n' : ' ');
    return text;
}

// One history per size for the whole process: captures five minutes apart with 2 KB of recognised
// text, every fifth with an AI run, each with a PNG file of its own name (hard links to a few distinct
// screenshots), all rows inserted in one transaction. The store is opened once, as the application
// opens its history at launch, and every Library window is handed that open store.
struct LibraryHistory {
    QTemporaryDir dir;
    std::optional<HistoryStore> store;

    explicit LibraryHistory(int count) {
        store.emplace(dir.filePath(QStringLiteral("history.sqlite")));
        const QString images = store->imagesDirectoryPath();
        QDir().mkpath(images);
        QStringList pngs;
        for (int i = 0; i < 8; ++i)
            screenshotLike(240 + 8 * i, 150).save(pngs.emplace_back(dir.filePath(QStringLiteral("%1.png").arg(i))));
        QRandomGenerator rng(7);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store->database().write([&](const HistoryConnection& c) {
            for (int i = 0; i < count; ++i) {
                CaptureSession s;
                s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                s.title = QStringLiteral("Copied Screenshot");
                s.mode = QStringLiteral("copy");
                s.imagePath = images + QLatin1Char('/') + s.id + QStringLiteral(".png");
                s.width = 1920;
                s.height = 1080;
                s.scale = 2.0;
                s.createdAt = s.updatedAt = now.addSecs(-300ll * i);
                s.ocrText = recognisedText(rng, 2000);
                const QByteArray from = QFile::encodeName(pngs.at(i % pngs.size()));
                if (::link(from.constData(), QFile::encodeName(s.imagePath).constData()) != 0 &&
                    !QFile::copy(pngs.at(i % pngs.size()), s.imagePath))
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
};

std::map<int, std::unique_ptr<LibraryHistory>>& histories() {
    static std::map<int, std::unique_ptr<LibraryHistory>> made;
    return made;
}
const HistoryStore& history(int count) {
    auto& slot = histories()[count];
    if (!slot)
        slot = std::make_unique<LibraryHistory>(count);
    return *slot->store;
}

// Lets thumbnail loads and their notifications finish.
void settle() {
    BackgroundThread::waitForPools(60000);
    QCoreApplication::processEvents();
}

// Ends its loop just after the first paint of the watched widget that satisfies `ready`.
struct PaintWatch final : QObject {
    explicit PaintWatch(std::function<bool()> ready) : ready(std::move(ready)) {}
    std::function<bool()> ready;
    QEventLoop loop;
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (!seen && event->type() == QEvent::Paint && ready()) {
            seen = true;
            QTimer::singleShot(0, &loop, &QEventLoop::quit); // once this paint is done
        }
        return false;
    }
    void wait() {
        if (seen)
            return;
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!seen)
            qFatal("never painted");
    }
};

// The longest the UI thread went without coming back to its event loop, while it is watched.
struct StallWatch {
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    StallWatch() {
        sinceTick.start();
        QObject::connect(&ticker, &QTimer::timeout, [this] { longest = std::max(longest, sinceTick.restart()); });
        ticker.start(1);
    }
};

// The Library's open command (a new window, never shown before, over the history the application has
// open) until the grid has painted captures.
void BM_LibraryOpenToFirstPaintedGrid(benchmark::State& state) {
    const HistoryStore& store = history(int(state.range(0))); // generated before anything is timed
    double longest = 0, command = 0, worst = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto controller = std::make_unique<ScreenshotsWindowController>([store] { return store; });
        HistoryGridView* grid = controller->browser()->gridView();
        PaintWatch painted([grid] { return grid->model()->rowCount() > 0; });
        grid->viewport()->installEventFilter(&painted);
        controller->showWindow();
        const double commandMs = double(clock.nsecsElapsed()) / 1e6;
        StallWatch stalls;
        painted.wait();
        const double toGrid = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(toGrid / 1e3);
        worst = std::max(worst, toGrid);
        command = std::max(command, commandMs);
        longest = std::max({longest, commandMs, double(stalls.longest)});
        grid->viewport()->removeEventFilter(&painted);
        // Until everything is read the UI thread keeps working: its longest step counts too.
        const qsizetype count = state.range(0);
        QEventLoop rest;
        QObject::connect(controller->browser(), &HistoryBrowserView::loadFinished, &rest, [&] {
            if (controller->browser()->summaries().size() == count)
                rest.quit();
        });
        QTimer::singleShot(0, &rest, [&] {
            if (controller->browser()->summaries().size() == count)
                rest.quit();
        });
        QTimer::singleShot(60000, &rest, &QEventLoop::quit);
        rest.exec();
        longest = std::max(longest, double(stalls.longest));
        controller.reset();
        settle();
    }
    state.counters["worst_ms"] = worst;
    state.counters["open_command_ms"] = command;
    state.counters["ui_longest_step_ms"] = longest;
}
BENCHMARK(BM_LibraryOpenToFirstPaintedGrid)->Arg(10000)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(ms);

// Baseline: an empty window of the same size, shown until its first frame.
void BM_EmptyWindowFirstFrameBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QMainWindow window;
        auto* field = new QLineEdit;
        window.setCentralWidget(field);
        window.resize(960, 680);
        PaintWatch painted([] { return true; });
        field->installEventFilter(&painted);
        window.show();
        painted.wait();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        field->removeEventFilter(&painted);
    }
}
BENCHMARK(BM_EmptyWindowFirstFrameBaseline)->Iterations(5)->UseManualTime()->Unit(ms);

// One library per size kept open (and fully read) for searching and scrolling.
std::map<int, std::unique_ptr<ScreenshotsWindowController>> openLibraries; // closed in main
HistoryBrowserView& openLibrary(int count) {
    auto& slot = openLibraries[count];
    if (!slot) {
        slot = std::make_unique<ScreenshotsWindowController>([store = history(count)] { return store; });
        HistoryBrowserView* view = slot->browser();
        slot->showWindow();
        QEventLoop loop;
        QObject::connect(view, &HistoryBrowserView::loadFinished, &loop, [&] {
            if (view->summaries().size() == count)
                loop.quit();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        if (view->summaries().size() != count)
            qFatal("the library did not read the whole history");
    }
    return *slot->browser();
}

// The keystrokes of typing "invoice mar" (one and two letters included), then a word that is nowhere.
const QStringList kQueries = {"i",       "in",        "inv",        "invo",        "invoi", "invoic",
                              "invoice", "invoice m", "invoice ma", "invoice mar", "quokka"};

// One keystroke, from the text change until the grid has painted the hits (the search documents are
// read already: the first search of the window reads them).
void BM_SearchKeystroke(benchmark::State& state) {
    HistoryBrowserView& view = openLibrary(int(state.range(0)));
    for (QTimer* timer : view.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) { // no typing pause
        if (timer->isSingleShot() && timer->interval() == 150)
            timer->setInterval(0);
    }
    QEventLoop loop;
    QObject::connect(&view, &HistoryBrowserView::searchFinished, &loop, &QEventLoop::quit);
    view.setQuery(QStringLiteral("warm the index"));
    loop.exec();
    double worst = 0, answered = 0;
    for (int q = 0; auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view.setQuery(kQueries.at(q++ % kQueries.size()));
        loop.exec();
        answered += double(clock.nsecsElapsed()) / 1e6;
        view.gridView()->viewport()->repaint();
        const double key = double(clock.nsecsElapsed()) / 1e6;
        worst = std::max(worst, key);
        state.SetIterationTime(key / 1e3);
    }
    state.counters["worst_ms"] = worst;
    state.counters["mean_until_answer_ms"] = answered / double(state.iterations());
    view.setQuery(QString());
    loop.exec();
}
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Arg(100000)->Iterations(2 * 11)->UseManualTime()->Unit(ms);

// The first keystroke in a window just opened, once its search text is ready (the time that takes from
// the open command is reported too).
void BM_FirstSearchKeystroke(benchmark::State& state) {
    const int count = int(state.range(0));
    history(count); // generated before anything is timed
    double ready = 0;
    for (auto _ : state) {
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        auto controller = std::make_unique<ScreenshotsWindowController>([store = history(count)] { return store; });
        HistoryBrowserView* view = controller->browser();
        controller->showWindow();
        QEventLoop loaded;
        QObject::connect(view, &HistoryBrowserView::loadFinished, &loaded, [&] {
            if (view->summaries().size() == count)
                loaded.quit();
        });
        loaded.exec();
        while (!view->isSearchReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ready = std::max(ready, double(sinceOpen.nsecsElapsed()) / 1e6);
        for (QTimer* timer : view->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) { // no typing pause
            if (timer->isSingleShot() && timer->interval() == 150)
                timer->setInterval(0);
        }
        QEventLoop answered;
        QObject::connect(view, &HistoryBrowserView::searchFinished, &answered, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        view->setQuery(QStringLiteral("i"));
        answered.exec();
        view->gridView()->viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        controller.reset();
        settle();
    }
    state.counters["search_ready_after_open_ms"] = ready;
}
BENCHMARK(BM_FirstSearchKeystroke)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(ms);

// Baseline: the bare match of the same keystrokes over the pre-folded text, one thread.
void BM_SearchBareMatchBaseline(benchmark::State& state) {
    std::vector<QByteArray> folded;
    for (const HistorySearchDocument& d : history(int(state.range(0))).searchDocuments())
        folded.push_back(
            historySearchFoldedUtf8(d.ocrText + QLatin1Char('\n') + d.aiText + QLatin1Char('\n') + d.title));
    qint64 hits = 0;
    for (int q = 0; auto _ : state) {
        std::vector<QByteArray> terms;
        for (const QString& term : historySearchTerms(kQueries.at(q++ % kQueries.size())))
            terms.push_back(historySearchFoldedUtf8(term));
        for (const QByteArray& text : folded) {
            const std::string_view haystack(text.constData(), size_t(text.size()));
            hits += std::all_of(terms.begin(), terms.end(), [&](const QByteArray& t) {
                return haystack.find(std::string_view(t.constData(), size_t(t.size()))) != std::string_view::npos;
            });
        }
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_SearchBareMatchBaseline)->Arg(10000)->Arg(100000)->Iterations(2 * 11)->Unit(ms);

// Scrolls the whole grid a viewport at a time, painting each frame at once; what arrived meanwhile
// (thumbnails) is taken in between, untimed. Reports the worst frame and the mean, then lets every
// thumbnail land and weighs what the grid and the shared cache hold.
void BM_GridScrollWholeGrid(benchmark::State& state) {
    HistoryBrowserView& view = openLibrary(int(state.range(0)));
    HistoryGridView* grid = view.gridView();
    HistoryGridModel* model = view.gridModel();
    QScrollBar* bar = grid->verticalScrollBar();
    double worst = 0, total = 0;
    qint64 frames = 0, over8 = 0;
    for (auto _ : state) {
        bar->setValue(0);
        settle();
        for (;;) {
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            const bool atEnd = bar->value() >= bar->maximum();
            bar->setValue(atEnd ? 0 : bar->value() + grid->viewport()->height());
            grid->viewport()->repaint();
            const double frame = double(clock.nsecsElapsed()) / 1e6;
            worst = std::max(worst, frame);
            total += frame;
            over8 += frame > 8.0;
            ++frames;
            if (atEnd)
                break;
        }
        state.SetIterationTime(worst / 1e3);
    }
    settle();
    qint64 bytes = 0, held = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QImage image = model->data(model->index(row), HistoryGridModel::ThumbnailRole).value<QImage>();
        bytes += image.sizeInBytes();
        held += !image.isNull();
    }
    qint64 sharedBytes = 0;
    for (const QString& key : historyThumbnailCache().keys())
        sharedBytes += historyThumbnailCache().object(key)->sizeInBytes();
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = total / double(std::max<qint64>(1, frames));
    state.counters["frames"] = double(frames);
    state.counters["frames_over_8ms"] = double(over8);
    state.counters["grid_thumbs_MiB"] = double(bytes) / (1024 * 1024);
    state.counters["grid_thumbs"] = double(held);
    state.counters["grid_budget_MiB"] = double(HistoryGridModel::thumbnailBudgetBytes) / (1024 * 1024);
    state.counters["shared_cache_MiB"] = double(sharedBytes) / (1024 * 1024);
    state.counters["shared_budget_MiB"] = double(historyThumbnailCacheBudgetBytes) / (1024 * 1024);
}
BENCHMARK(BM_GridScrollWholeGrid)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(ms);

// Baseline: painting an empty widget of the grid's viewport size, frame by frame.
void BM_EmptyWidgetFrameBaseline(benchmark::State& state) {
    QWidget empty;
    empty.resize(960, 560);
    empty.show();
    for (auto _ : state) {
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        empty.repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_EmptyWidgetFrameBaseline)->UseManualTime()->Unit(ms);
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScopedDefaults defaults;
    // The generated captures span up to a year; image retention must keep them all.
    AppPreferences::setHistoryImageRetention(HistoryRetention::forever);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    openLibraries.clear();
    settle();
    histories().clear();
    return 0;
}
