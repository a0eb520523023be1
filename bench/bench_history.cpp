// History hot paths: search per keystroke, the library's summaries, text recognition and the
// background indexer, each next to a baseline measured in the same run.
#include "SyntheticScreens.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryOCRIndexer.h"
#include "history/HistorySearchIndex.h"
#include "history/HistoryStore.h"
#include "platform/TextRecognitionWorker.h"
#include "platform/TextRecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <map>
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
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
