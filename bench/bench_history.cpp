// History hot paths: search per keystroke, the library's summaries, text recognition and the
// background indexer, and what recording, indexing, retention and clearing cost the UI thread at
// 100,000 captures; each next to a baseline measured in the same run.
#include "ScratchHome.h"
#include "SyntheticScreens.h"
#include "capture/output/CaptureDelivery.h"
#include "core/AppPreferences.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryNotifications.h"
#include "history/HistoryOCRIndexer.h"
#include "history/HistorySearchIndex.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "platform/FutureWatch.h"
#include "platform/NotificationCenter.h"
#include "platform/TextRecognitionWorker.h"
#include "platform/TextRecognizer.h"
#include "platform/UserDefaults.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsConfirmation.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <ctime>
#include <map>
#include <qcorotask.h>
#include <sqlite3.h>

namespace {
const QStringList kWords = {"invoice", "total",  "amount", "window",  "settings", "download", "résumé", "Café",
                            "report",  "march",  "status", "network", "button",   "cancel",   "save",   "project",
                            "meeting", "agenda", "Straße", "naïve",   "2024",     "1,280.00", "error",  "terminal"};

QString recognisedText(QRandomGenerator& rng, int bytes) {
    QString text;
    while (text.size() < bytes) {
        text += kWords.at(rng.bounded(int(kWords.size())));
        text += rng.bounded(12) == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

QHash<QString, HistorySearchDocument> makeDocuments(int count) {
    QRandomGenerator rng(42);
    QHash<QString, HistorySearchDocument> docs;
    for (int i = 0; i < count; ++i)
        docs.insert(QStringLiteral("capture-%1").arg(i),
                    HistorySearchDocument(QStringLiteral("Copied Screenshot"), recognisedText(rng, 2000),
                                          i % 3 ? QString() : recognisedText(rng, 300)));
    return docs;
}

// The keystrokes of typing "invoice mar", then a word that is nowhere (every capture is read in full).
const QStringList kQueries = {"i",       "in",        "inv",        "invo",        "invoi", "invoic",
                              "invoice", "invoice m", "invoice ma", "invoice mar", "quokka"};
// The rows the library shows at once get their snippet on each keystroke.
constexpr int kVisibleRows = 24;

// One keystroke per iteration: the matching captures, and the snippets of the visible ones.
void BM_SearchPerKeystroke(benchmark::State& state) {
    const auto docs = makeDocuments(int(state.range(0)));
    const HistorySearchIndex index(docs);
    int q = 0;
    qint64 hits = 0;
    for (auto _ : state) {
        const QStringList terms = historySearchTerms(kQueries.at(q++ % kQueries.size()));
        const QStringList ids = index.matchingIDs(terms);
        for (int i = 0; i < std::min<int>(kVisibleRows, int(ids.size())); ++i)
            benchmark::DoNotOptimize(index.match(ids.at(i), terms));
        hits += ids.size();
    }
    benchmark::DoNotOptimize(hits);
    state.SetLabel("folded once per capture, exact rule, 24 snippets");
}
BENCHMARK(BM_SearchPerKeystroke)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Baseline: a plain case-sensitive contains of each term over text folded (lower-cased) beforehand,
// one thread, no snippets.
void BM_SearchBaselinePlainContains(benchmark::State& state) {
    const auto docs = makeDocuments(int(state.range(0)));
    QList<QString> folded;
    for (const HistorySearchDocument& d : docs)
        folded << (d.ocrText + QLatin1Char('\n') + d.aiText + QLatin1Char('\n') + d.title).toLower();
    int q = 0;
    qint64 hits = 0;
    for (auto _ : state) {
        QStringList terms = historySearchTerms(kQueries.at(q++ % kQueries.size()));
        for (QString& t : terms)
            t = t.toLower();
        for (const QString& text : folded) {
            bool all = true;
            for (const QString& t : terms)
                all = all && text.contains(t);
            hits += all;
        }
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_SearchBaselinePlainContains)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What a keystroke cost before: the exact rule run on every capture, folding each one again.
void BM_SearchExactRuleOnEveryCapture(benchmark::State& state) {
    const auto docs = makeDocuments(int(state.range(0)));
    int q = 0;
    qint64 hits = 0;
    for (auto _ : state) {
        const QStringList terms = historySearchTerms(kQueries.at(q++ % kQueries.size()));
        for (const HistorySearchDocument& d : docs)
            hits += d.match(terms).has_value();
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_SearchExactRuleOnEveryCapture)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- summaries ----

struct SummaryDatabase {
    QTemporaryDir dir;
    std::unique_ptr<HistoryStore> store;
};

SummaryDatabase& summaryDatabase(int sessions) {
    static std::map<int, std::unique_ptr<SummaryDatabase>> made;
    auto& slot = made[sessions];
    if (slot)
        return *slot;
    slot = std::make_unique<SummaryDatabase>();
    slot->store = std::make_unique<HistoryStore>(slot->dir.filePath(QStringLiteral("h.sqlite")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    slot->store->database().write([&](const HistoryConnection& c) {
        for (int i = 0; i < sessions; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const QString at = HistoryValue::dateText(now.addSecs(-i));
            c.execute(QStringLiteral("INSERT INTO captureSession VALUES (?, 'Explain', 'ai', ?, NULL, 1920, 1080, 2.0, "
                                     "?, ?, 'some recognised text')"),
                      {id, QString(QStringLiteral("/x/") + id + QStringLiteral(".png")), at, at});
            if (i % 2 == 0)
                c.execute(QStringLiteral("INSERT INTO captureAction VALUES (?, ?, 'explain', 'Explain', 'sparkles', "
                                         "'openai', 'gpt', 'prompt', 'result text', NULL, 100, 200, 0.01, NULL, ?)"),
                          {QUuid::createUuid().toString(), id, at});
            if (i % 10 == 0) {
                const QString chat = QUuid::createUuid().toString();
                c.execute(QStringLiteral("INSERT INTO chatSession VALUES (?, 't', 'p', 'a', 'i', 'anthropic', 'm', '', "
                                         "?, ?)"),
                          {chat, at, at});
                c.execute(QStringLiteral("INSERT INTO chatCaptureLink VALUES (?, ?)"), {chat, id});
                c.execute(QStringLiteral("INSERT INTO chatMessageUsage VALUES (?, ?, 'm', 1, 2, 0.1, NULL)"),
                          {QUuid::createUuid().toString(), chat});
            }
        }
    });
    return *slot;
}

void BM_SessionSummaries(benchmark::State& state) {
    const int n = int(state.range(0));
    HistoryStore& store = *summaryDatabase(n).store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.sessionSummaries());
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SessionSummaries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Baseline: the raw sqlite3 step loop over the same five tables, touching every column, no mapping.
void BM_SessionSummariesBaselineRawSQLite(benchmark::State& state) {
    const int n = int(state.range(0));
    const QByteArray path = QFile::encodeName(summaryDatabase(n).store->databasePath());
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const char* queries[] = {"SELECT * FROM captureSession ORDER BY createdAt DESC", "SELECT * FROM captureAction",
                             "SELECT * FROM chatSession", "SELECT * FROM chatCaptureLink",
                             "SELECT * FROM chatMessageUsage"};
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const char* sql : queries) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    bytes += sqlite3_column_bytes(st, i);
            }
            sqlite3_finalize(st);
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
    state.SetComplexityN(n);
}
BENCHMARK(BM_SessionSummariesBaselineRawSQLite)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// ---- text recognition ----

const QList<SyntheticScreens::Screen>& screens() {
    static const QList<SyntheticScreens::Screen> all = SyntheticScreens::all();
    return all;
}

void recognise(benchmark::State& state, TextRecognizer::Mode mode) {
    const SyntheticScreens::Screen& screen = screens().at(int(state.range(0)));
    TextRecognizer::recognize(screen.image, mode); // engines loaded outside the timing, as in a running program
    QString text;
    for (auto _ : state)
        text = TextRecognizer::recognize(screen.image, mode);
    state.counters["chars_right_pct"] = 100.0 * SyntheticScreens::characterScore(screen.lines, text);
    state.SetLabel(screen.name.toStdString());
}

void BM_OCRFast(benchmark::State& state) {
    recognise(state, TextRecognizer::Mode::fast);
}
BENCHMARK(BM_OCRFast)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OCRAccurate(benchmark::State& state) {
    recognise(state, TextRecognizer::Mode::accurate);
}
BENCHMARK(BM_OCRAccurate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Baseline: the tesseract command-line tool on the same PNG files (process start and model load
// included), on one core as it is usually measured: its OpenMP threads spin and collapse on a busy machine.
void BM_OCRBaselineTesseractCLI(benchmark::State& state) {
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        state.SkipWithError("the tesseract command-line tool is not installed");
        return;
    }
    const SyntheticScreens::Screen& screen = screens().at(int(state.range(0)));
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    screen.image.save(png, "PNG");
    QString text;
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(tesseract, {png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
        process.waitForFinished(300000);
        text = QString::fromUtf8(process.readAllStandardOutput());
    }
    state.counters["chars_right_pct"] = 100.0 * SyntheticScreens::characterScore(screen.lines, text);
    state.SetLabel(screen.name.toStdString());
}
BENCHMARK(BM_OCRBaselineTesseractCLI)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// ---- indexer ----

// The longest gap between the ticks of a 4 ms timer on this thread during ms milliseconds.
qint64 longestTimerGap(int ms) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    ticker.start(4);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
}

// Captures per minute read by the indexer from a history of screenshots stored as PNG files, and the
// longest the UI thread waited meanwhile for a 4 ms timer of its own (its longest stall). Read in this
// process, or as the program reads them: in a child of the program (GLINTFRAME_BINARY).
void indexerThroughput(benchmark::State& state, bool inChild) {
    const int captures = int(state.range(0));
    if (inChild)
        TextRecognitionWorker::setProgram(
            QFileInfo(qEnvironmentVariable("GLINTFRAME_BINARY", QStringLiteral("build/RelWithDebInfo/src/glintframe")))
                .absoluteFilePath(),
            {QString::fromLatin1(TextRecognitionWorker::kOption)});
    double perMinute = 0, longestStallMs = 0, idleStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const HistoryStore store(dir.filePath(QStringLiteral("h.sqlite")));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < captures; ++i) {
            CaptureSession s;
            s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            s.title = QStringLiteral("Copied Screenshot");
            s.mode = QStringLiteral("copy");
            s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
            screens().at(i % screens().size()).image.save(s.imagePath, "PNG");
            s.width = 1920;
            s.height = 1080;
            s.createdAt = s.updatedAt = now.addSecs(i);
            store.insertSession(s);
        }
        // The same timer with nothing but this machine's other work running: the stall baseline.
        idleStallMs = double(longestTimerGap(5000));
        state.ResumeTiming();
        QElapsedTimer wall, sinceTick;
        wall.start();
        sinceTick.start();
        qint64 longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        ticker.start(4);
        HistoryOCRIndexer indexer{HistoryStore(store.databasePath())};
        QEventLoop loop;
        QObject::connect(&indexer, &HistoryOCRIndexer::passFinished, &loop, &QEventLoop::quit);
        indexer.start();
        loop.exec();
        perMinute = captures * 60000.0 / std::max<qint64>(1, wall.elapsed());
        longestStallMs = double(longest);
    }
    state.counters["captures_per_min"] = perMinute;
    state.counters["ui_longest_stall_ms"] = longestStallMs;
    state.counters["ui_longest_stall_idle_ms"] = idleStallMs;
    state.SetLabel(inChild ? "accurate mode, 1080p screens, in a child process" : "accurate mode, 1080p screens");
    TextRecognitionWorker::setProgram({}, {});
}
void BM_IndexerThroughput(benchmark::State& state) {
    indexerThroughput(state, false);
}
BENCHMARK(BM_IndexerThroughput)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
void BM_IndexerThroughputInChild(benchmark::State& state) {
    indexerThroughput(state, true);
}
BENCHMARK(BM_IndexerThroughputInChild)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// ---- 100,000 captures: what the UI thread pays ----

constexpr int kLargeHistory = 100000;
constexpr int kOldCaptures = 50000; // older than thirty days: retention and clearing take these

// CPU time of the calling thread, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// What one operation cost the UI thread: its CPU time, and its longest stall (the longest gap between
// the ticks of a 4 ms timer of its own while the operation ran, end included).
struct UiCost {
    double cpuMs = 0;
    double stallMs = 0;
    double wallMs = 0;
};

// Starts the operation from the event loop and runs the loop until it calls done().
UiCost onUiThread(const std::function<void(std::function<void()> done)>& operation) {
    QEventLoop loop;
    bool finished = false;
    QElapsedTimer sinceTick, wall;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    double cpuStart = 0;
    QTimer::singleShot(0, &loop, [&] {
        sinceTick.start();
        ticker.start(4);
        wall.start();
        cpuStart = threadCpuMs();
        operation([&] {
            finished = true;
            loop.quit();
        });
    });
    if (!finished)
        loop.exec();
    UiCost cost;
    cost.cpuMs = threadCpuMs() - cpuStart;
    cost.wallMs = double(wall.elapsed());
    cost.stallMs = double(std::max(longest, sinceTick.elapsed()));
    return cost;
}

// The UI thread with nothing to do for ms milliseconds: its longest stall is what this machine's other
// work alone costs it, its CPU time what the 4 ms probe itself costs; to read the figures above against.
UiCost idleUiThread(int ms) {
    return onUiThread([ms](std::function<void()> done) { QTimer::singleShot(ms, done); });
}

// The figures of the iterations: means and the worst.
struct UiCosts {
    double cpuSum = 0, cpuMax = 0, stallMax = 0, wallSum = 0;
    int count = 0;
    void add(const UiCost& c) {
        cpuSum += c.cpuMs;
        cpuMax = std::max(cpuMax, c.cpuMs);
        stallMax = std::max(stallMax, c.stallMs);
        wallSum += c.wallMs;
        ++count;
    }
    void report(benchmark::State& state) const {
        state.counters["ui_cpu_ms"] = cpuSum / std::max(1, count);
        state.counters["ui_cpu_max_ms"] = cpuMax;
        state.counters["ui_longest_stall_ms"] = stallMax;
        state.counters["wall_ms"] = wallSum / std::max(1, count);
        const double wall = wallSum / std::max(1, count);
        const UiCost idle = idleUiThread(int(std::min(3000.0, wall)));
        state.counters["ui_longest_stall_idle_ms"] = idle.stallMs;
        // The probe's own cost over the operation's time, taken off: what the operation cost the UI thread.
        state.counters["ui_cpu_ms_less_probe"] =
            std::max(0.0, cpuSum / std::max(1, count) - idle.cpuMs * wall / std::max(1.0, idle.wallMs));
    }
};

// A history of `captures` captures with 2 KB of recognised text each and an AI record on every fifth:
// the newer half within the last day, the older half 60 days back. The older half's images exist in
// the images folder (3 bytes each); the newer half's are not on disk.
struct LargeHistory {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList oldImages;

    explicit LargeHistory(int captures = kLargeHistory) {
        const HistoryStore store(path);
        QRandomGenerator rng(7);
        QStringList texts;
        for (int i = 0; i < 64; ++i)
            texts << recognisedText(rng, 2000);
        store.database().write([&](const HistoryConnection& c) {
            for (int i = 0; i < captures; ++i) {
                const bool old = i >= captures - captures * kOldCaptures / kLargeHistory;
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                const QString at = HistoryValue::dateText(old ? now.addDays(-60).addSecs(-i) : now.addSecs(-i));
                const QString image = store.imagesDirectoryPath() + QLatin1Char('/') + id + QStringLiteral(".png");
                if (old)
                    oldImages << image;
                c.execute(QStringLiteral("INSERT INTO captureSession VALUES (?, 'Copied Screenshot', 'copy', ?, NULL, "
                                         "1920, 1080, 2.0, ?, ?, ?)"),
                          {id, image, at, at, texts.at(i % texts.size())});
                if (i % 5 == 0)
                    c.execute(QStringLiteral("INSERT INTO captureAction VALUES (?, ?, 'explain', 'Explain', "
                                             "'sparkles', 'openai', 'gpt', 'Explain this', ?, NULL, 100, 200, 0.01, "
                                             "NULL, ?)"),
                              {QUuid::createUuid().toString(QUuid::WithoutBraces), id, texts.at((i + 1) % 64), at});
            }
        });
        writeOldImages();
    }
    void writeOldImages() const {
        for (const QString& image : oldImages) {
            QFile file(image);
            if (file.open(QIODevice::WriteOnly))
                file.write("png");
        }
    }
    int oldImagesLeft() const {
        int left = 0;
        for (const QString& image : oldImages)
            left += QFileInfo::exists(image);
        return left;
    }
    std::unique_ptr<HistoryService> service() const {
        auto history = HistoryService::atPath(path);
        history->openNow();
        return history;
    }
};

// Kept between the benchmarks that do not destroy it.
LargeHistory& largeHistory() {
    static LargeHistory history;
    return history;
}

// What the check of every page costs each launch's open (on the history's worker, before the first read),
// against the same open without it, on the 100,000-capture history. Time = wall time of one open.
void openLargeHistory(benchmark::State& state, bool checkPages) {
    LargeHistory& history = largeHistory();
    const qint64 bytes = QFileInfo(history.path).size();
    HistoryOpenRules rules;
    rules.checkPages = checkPages;
    for (auto _ : state) {
        const std::shared_ptr<HistoryDatabase> database = HistoryDatabase::open(history.path, rules);
        benchmark::DoNotOptimize(database.get());
    }
    state.counters["db_megabytes"] = double(bytes) / (1024.0 * 1024.0);
}
void BM_Large_OpenWithPageCheck(benchmark::State& state) {
    openLargeHistory(state, true);
}
BENCHMARK(BM_Large_OpenWithPageCheck)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_Large_OpenBaselineWithoutPageCheck(benchmark::State& state) {
    openLargeHistory(state, false);
}
BENCHMARK(BM_Large_OpenBaselineWithoutPageCheck)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Recording one capture as the delivery does after a capture: the image file and the row are written on
// a worker, the UI thread only starts it and hears the id. Time = UI-thread CPU per capture.
void BM_Large_RecordCapture_UIThread(benchmark::State& state) {
    AppPreferences::setHistoryImageRetention(HistoryRetention::forever);
    const std::unique_ptr<HistoryService> history = largeHistory().service();
    CaptureDelivery::shared().setHistory(history.get());
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    UiCosts costs;
    int recorded = 0;
    for (auto _ : state) {
        const UiCost cost = onUiThread([&](std::function<void()> done) {
            QCoro::connect(CaptureDelivery::shared().recordInHistory(image, CaptureOutputMode::copy(), png, 1.0), qApp,
                           [&, done](const std::optional<QString>& id) {
                               recorded += id.has_value();
                               done();
                           });
        });
        costs.add(cost);
        state.SetIterationTime(cost.cpuMs / 1e3);
    }
    CaptureDelivery::shared().setHistory(nullptr);
    costs.report(state);
    state.counters["recorded"] = recorded;
    state.SetLabel("100,000 captures in the history; time = UI-thread CPU");
}
BENCHMARK(BM_Large_RecordCapture_UIThread)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Baseline: a bare SQLite insert of the same row on the calling thread (prepared once, WAL, one
// transaction per row), into the same 100,000-capture file. Time = wall time per insert.
void BM_Large_RecordCaptureBaselineBareSQLiteInsert(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(largeHistory().path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO captureSession (id, title, mode, imagePath, width, height, scale, createdAt, "
                       "updatedAt) VALUES (?, 'Copied Screenshot', 'copy', ?, 64, 64, 1.0, ?, ?)",
                       -1, &insert, nullptr);
    for (auto _ : state) {
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
        const QByteArray image = QByteArray("/tmp/") + id + ".png";
        const QByteArray at = HistoryValue::dateText(QDateTime::currentDateTimeUtc()).toUtf8();
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, image.constData(), int(image.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, at.constData(), int(at.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, at.constData(), int(at.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetLabel("100,000 captures in the history; time = wall");
}
BENCHMARK(BM_Large_RecordCaptureBaselineBareSQLiteInsert)->Iterations(200)->Unit(benchmark::kMillisecond);

// The indexer's pass over 256 new captures (recognition itself replaced by a ready text, so that the
// pass's own database work shows) in a history of 100,000. Arg 1: as the program runs it, on its
// worker; arg 0: the same pass without the index of captures awaiting text (as files were before).
// Time = UI-thread CPU per pass.
constexpr int kNewCaptures = 256;

struct PendingCaptures {
    QStringList ids;
    explicit PendingCaptures(const LargeHistory& history) {
        const HistoryStore store(history.path);
        // Only these are new to the indexer (the captures recorded by the benchmarks before count as read).
        store.database().write([](const HistoryConnection& c) {
            c.execute(QStringLiteral("UPDATE captureSession SET ocrText = '' WHERE ocrText IS NULL"));
        });
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kNewCaptures; ++i) {
            CaptureSession s;
            s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            s.title = QStringLiteral("Copied Screenshot");
            s.mode = QStringLiteral("copy");
            s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
            QFile file(s.imagePath);
            file.open(QIODevice::WriteOnly);
            file.write("png");
            s.width = s.height = 64;
            s.createdAt = s.updatedAt = now.addSecs(60 + i);
            store.insertSession(s);
            ids << s.id;
        }
    }
    void markUnread(const HistoryStore& store) const {
        store.database().write([&](const HistoryConnection& c) {
            for (const QString& id : ids)
                c.execute(QStringLiteral("UPDATE captureSession SET ocrText = NULL WHERE id = ?"), {id});
        });
    }
};

HistoryOCRIndexer::Reader readyTextReader() {
    HistoryOCRIndexer::Reader reader;
    static const QString text = [] {
        QRandomGenerator rng(3);
        return recognisedText(rng, 2000);
    }();
    reader.recognize = [](const QImage&) { return text; };
    reader.decode = [](const QString&, QString*) { return QImage(1, 1, QImage::Format_RGB32); };
    return reader;
}

void setAwaitingTextIndex(const HistoryStore& store, bool present) {
    store.database().write([&](const HistoryConnection& c) {
        c.execute(present ? QStringLiteral("CREATE INDEX IF NOT EXISTS captureSession_awaitingText ON "
                                           "captureSession(createdAt) WHERE ocrText IS NULL")
                          : QStringLiteral("DROP INDEX IF EXISTS captureSession_awaitingText"));
    });
}

void BM_Large_IndexerPass_UIThread(benchmark::State& state) {
    const bool withIndex = state.range(0) != 0;
    LargeHistory& history = largeHistory();
    static const PendingCaptures pending(history);
    const HistoryStore store(history.path);
    setAwaitingTextIndex(store, withIndex);
    const HistoryOCRIndexer::Reader reader = readyTextReader();
    UiCosts costs;
    for (auto _ : state) {
        pending.markUnread(store);
        HistoryOCRIndexer indexer(store, reader.recognize, reader.decode);
        const UiCost cost = onUiThread([&](std::function<void()> done) {
            QObject::connect(&indexer, &HistoryOCRIndexer::passFinished, done);
            indexer.start();
        });
        costs.add(cost);
        state.SetIterationTime(cost.cpuMs / 1e3);
    }
    setAwaitingTextIndex(store, true);
    costs.report(state);
    state.counters["ui_cpu_us_per_capture"] = 1e3 * costs.cpuSum / std::max(1, costs.count) / kNewCaptures;
    state.counters["captures_per_s_worker"] = kNewCaptures * 1e3 * costs.count / std::max(1.0, costs.wallSum);
    state.SetLabel(withIndex ? "256 new of 100,000; time = UI-thread CPU per pass"
                             : "256 new of 100,000, no index of captures awaiting text; time = UI-thread CPU per pass");
}
BENCHMARK(BM_Large_IndexerPass_UIThread)->Arg(1)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Baseline: the same pass run on the UI thread itself (with the index). Time = UI-thread CPU per pass.
void BM_Large_IndexerPassBaselineOnUIThread(benchmark::State& state) {
    LargeHistory& history = largeHistory();
    static const PendingCaptures pending(history);
    const HistoryStore store(history.path);
    const HistoryOCRIndexer::Reader reader = readyTextReader();
    const std::atomic<bool> cancelled = false;
    UiCosts costs;
    for (auto _ : state) {
        pending.markUnread(store);
        const UiCost cost = onUiThread([&](std::function<void()> done) {
            HistoryOCRIndexer::indexPendingSessions(store, reader, cancelled);
            done();
        });
        costs.add(cost);
        state.SetIterationTime(cost.cpuMs / 1e3);
    }
    costs.report(state);
    state.counters["ui_cpu_us_per_capture"] = 1e3 * costs.cpuSum / std::max(1, costs.count) / kNewCaptures;
}
BENCHMARK(BM_Large_IndexerPassBaselineOnUIThread)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Settings → General, "Keep screenshots for" shortened from Forever to 30 Days over 100,000 captures:
// 50,000 images go. Time = UI-thread CPU from the choice until the history is announced as changed.
void BM_Large_RetentionFromSettings_UIThread(benchmark::State& state) {
    LargeHistory& history = largeHistory();
    AppPreferences::setHistoryImageRetention(HistoryRetention::forever);
    const std::unique_ptr<HistoryService> service = history.service();
    GeneralSettingsView::history = service.get();
    SettingsConfirmation::setAnswerForTesting([](const QString&, const QString&) { return true; });
    UiCosts costs;
    int left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history.writeOldImages();
        AppPreferences::setHistoryImageRetention(HistoryRetention::forever);
        GeneralSettingsView pane;
        state.ResumeTiming();
        QObject context;
        const UiCost cost = onUiThread([&](std::function<void()> done) {
            NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(HistoryNotifications::historyDidChange),
                                                            &context, [done](const Notification&) { done(); });
            pane.retentionChanged(pane.retentionPopup()->findData(rawValue(HistoryRetention::thirtyDays)));
        });
        left = history.oldImagesLeft();
        costs.add(cost);
        state.SetIterationTime(cost.cpuMs / 1e3);
    }
    SettingsConfirmation::setAnswerForTesting({});
    GeneralSettingsView::history = nullptr;
    AppPreferences::setHistoryImageRetention(HistoryRetention::forever);
    costs.report(state);
    state.counters["old_images_left"] = left;
    state.SetLabel("50,000 of 100,000 images removed; time = UI-thread CPU");
}
BENCHMARK(BM_Large_RetentionFromSettings_UIThread)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Baseline: the same retention called on the UI thread (what the pane did before). Time = UI-thread CPU.
void BM_Large_RetentionBaselineOnUIThread(benchmark::State& state) {
    LargeHistory& history = largeHistory();
    const HistoryStore store(history.path);
    UiCosts costs;
    int removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history.writeOldImages();
        state.ResumeTiming();
        const UiCost cost = onUiThread([&](std::function<void()> done) {
            removed = store.applyImageRetention(QDateTime::currentDateTimeUtc(), HistoryRetention::thirtyDays);
            done();
        });
        costs.add(cost);
        state.SetIterationTime(cost.cpuMs / 1e3);
    }
    costs.report(state);
    state.counters["removed"] = removed;
}
BENCHMARK(BM_Large_RetentionBaselineOnUIThread)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Hears the button being enabled again (no polling, which would cost the UI thread itself).
struct ButtonComesBack : QObject {
    std::function<void()> done;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled() && done)
            std::exchange(done, nullptr)();
        return false;
    }
};

// Settings → General → Clear History… confirmed over 100,000 captures (50,000 image files). Time =
// UI-thread CPU from the click until the button comes back. Arg 1: through the pane; arg 0 (baseline):
// the clear called on the UI thread, as the pane did before.
void BM_Large_ClearHistory_UIThread(benchmark::State& state) {
    const bool throughPane = state.range(0) != 0;
    AppPreferences::setHistoryImageRetention(HistoryRetention::forever);
    SettingsConfirmation::setAnswerForTesting([](const QString&, const QString&) { return true; });
    UiCosts costs;
    int left = -1;
    for (auto _ : state) {
        state.PauseTiming();
        auto history = std::make_unique<LargeHistory>();
        const std::unique_ptr<HistoryService> service = history->service();
        GeneralSettingsView::history = service.get();
        GeneralSettingsView pane;
        ButtonComesBack buttonBack;
        state.ResumeTiming();
        const UiCost cost = onUiThread([&](std::function<void()> done) {
            if (!throughPane) {
                service->store()->clearAll(QDateTime::currentDateTimeUtc());
                done();
                return;
            }
            buttonBack.done = done;
            pane.clearHistoryButton()->installEventFilter(&buttonBack);
            pane.clearHistoryButton()->click();
        });
        left = int(service->store()->allSessions().size()) + history->oldImagesLeft();
        costs.add(cost);
        state.SetIterationTime(cost.cpuMs / 1e3);
        state.PauseTiming();
        GeneralSettingsView::history = nullptr;
        history.reset();
        state.ResumeTiming();
    }
    SettingsConfirmation::setAnswerForTesting({});
    costs.report(state);
    state.counters["captures_and_images_left"] = left;
    state.SetLabel(throughPane ? "through the pane; time = UI-thread CPU" : "on the UI thread; time = UI-thread CPU");
}
BENCHMARK(BM_Large_ClearHistory_UIThread)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Bytes per capture of the database file (WAL checkpointed): as stored, and without any index.
void BM_Large_DatabaseSizePerCapture(benchmark::State& state) {
    LargeHistory& history = largeHistory();
    auto bytesPerCapture = [](const QString& path) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM captureSession", -1, &count, nullptr);
        sqlite3_step(count);
        const double captures = double(sqlite3_column_int64(count, 0));
        sqlite3_finalize(count);
        sqlite3_close(db);
        return double(QFileInfo(path).size()) / std::max(1.0, captures);
    };
    double with = 0, without = 0, payload = 0, smallPages = 0;
    for (auto _ : state) {
        with = bytesPerCapture(history.path);
        // Baseline: the bytes of the text alone (recognised text, AI prompts and answers), the floor any
        // way of storing them starts from.
        sqlite3* text = nullptr;
        sqlite3_open_v2(QFile::encodeName(history.path).constData(), &text, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* sum = nullptr;
        sqlite3_prepare_v2(text,
                           "SELECT ((SELECT total(length(CAST(ocrText AS BLOB))) FROM captureSession) + (SELECT "
                           "total(length(CAST(prompt AS BLOB)) + length(CAST(result AS BLOB))) FROM captureAction)) / "
                           "(SELECT count(*) FROM captureSession)",
                           -1, &sum, nullptr);
        sqlite3_step(sum);
        payload = sqlite3_column_double(sum, 0);
        sqlite3_finalize(sum);
        sqlite3_close(text);
        const QString copy = history.dir.filePath(QStringLiteral("copy.sqlite"));
        QFile::remove(copy);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(history.path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const QByteArray into = QByteArray("VACUUM INTO '") + QFile::encodeName(copy) + "'";
        sqlite3_exec(db, into.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Every index the schema creates (the primary keys' own stay: they are what a row is found by).
        sqlite3_exec(db,
                     "CREATE TABLE drops AS SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* names = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM drops", -1, &names, nullptr);
        QStringList indexes;
        while (sqlite3_step(names) == SQLITE_ROW)
            indexes << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
        sqlite3_finalize(names);
        for (const QString& name : indexes) {
            const QByteArray drop = QByteArray("DROP INDEX \"") + name.toUtf8() + "\"";
            sqlite3_exec(db, drop.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "DROP TABLE drops", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        without = bytesPerCapture(copy);
        // The same rows in SQLite's default 4 KB pages, as files were written before.
        QFile::remove(copy);
        sqlite3_open_v2(QFile::encodeName(history.path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, into.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA page_size=4096; VACUUM;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        smallPages = bytesPerCapture(copy);
        QFile::remove(copy);
    }
    state.counters["db_bytes_per_capture"] = with;
    state.counters["db_bytes_per_capture_without_indexes"] = without;
    state.counters["text_bytes_per_capture"] = payload;
    state.counters["db_bytes_per_capture_4k_pages"] = smallPages;
    state.SetLabel("100,000 captures, 2 KB text each, every fifth with an AI record");
}
BENCHMARK(BM_Large_DatabaseSizePerCapture)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    OffscreenScratchHome home;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
