// History hot paths: search per keystroke, the library's summaries, and text recognition, each next to
// a baseline measured in the same run.
#include "history/HistoryDatabase.h"
#include "history/HistorySearch.h"
#include "history/HistoryStore.h"
#include "history/VisionOCRService.h"
#include "platform/TextRecognizer.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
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

QList<HistorySearchDocument> makeDocuments(int count, bool prepared) {
    QRandomGenerator rng(42);
    QList<HistorySearchDocument> docs;
    for (int i = 0; i < count; ++i) {
        docs.append(HistorySearchDocument(QStringLiteral("Copied Screenshot"), recognisedText(rng, 2000),
                                          i % 3 ? QString() : recognisedText(rng, 300)));
        if (prepared)
            docs.last().prepareForSearch();
    }
    return docs;
}

// The keystrokes of typing "invoice mar": one full pass over the history per keystroke.
const QStringList kQueries = {"i",      "in",      "inv",       "invo",       "invoi",
                              "invoic", "invoice", "invoice m", "invoice ma", "invoice mar"};

// One keystroke per iteration over 10k documents, prepared for search once or folded every time.
void searchPerKeystroke(benchmark::State& state, bool prepared, const char* label) {
    const auto docs = makeDocuments(10000, prepared);
    int q = 0, hits = 0;
    for (auto _ : state) {
        const QStringList terms = historySearchTerms(kQueries.at(q++ % kQueries.size()));
        for (const auto& d : docs)
            hits += d.match(terms).has_value();
    }
    benchmark::DoNotOptimize(hits);
    state.SetLabel(label);
}

void BM_SearchPerKeystroke(benchmark::State& state) {
    searchPerKeystroke(state, true, "10k documents, ~2 KB each, folded + snippets");
}
BENCHMARK(BM_SearchPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_SearchPerKeystrokeUnprepared(benchmark::State& state) {
    searchPerKeystroke(state, false, "folding every document on every keystroke");
}
BENCHMARK(BM_SearchPerKeystrokeUnprepared)->Unit(benchmark::kMillisecond);

// Baseline: Qt's case-insensitive contains of each term, no diacritic/width folding, no snippet.
void BM_SearchBaselineQtContains(benchmark::State& state) {
    const auto docs = makeDocuments(10000, false);
    int q = 0, hits = 0;
    for (auto _ : state) {
        const QStringList terms = historySearchTerms(kQueries.at(q++ % kQueries.size()));
        for (const auto& d : docs) {
            const QString joined = d.ocrText + QLatin1Char('\n') + d.aiText + QLatin1Char('\n') + d.title;
            bool all = true;
            for (const QString& t : terms)
                all = all && joined.contains(t, Qt::CaseInsensitive);
            hits += all;
        }
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_SearchBaselineQtContains)->Unit(benchmark::kMillisecond);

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

QImage screenshot1080p() {
    static QImage image = [] {
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        QFont font(QFontDatabase::applicationFontFamilies(id).value(0, QStringLiteral("DejaVu Sans")));
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(QColor(248, 248, 248));
        QPainter p(&img);
        p.fillRect(0, 0, 1920, 32, QColor(40, 44, 52));
        p.fillRect(0, 32, 280, 1048, QColor(232, 234, 238));
        QRandomGenerator rng(7);
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(QColor(235, 235, 235));
        p.drawText(QPoint(12, 21), QStringLiteral("File   Edit   View   Go   Window   Help"));
        p.setPen(QColor(30, 30, 30));
        for (int y = 60; y < 1060; y += 26)
            p.drawText(QPoint(16, y), recognisedText(rng, 24).simplified());
        for (int y = 70; y < 1060; y += 22) {
            font.setPixelSize(12 + (y / 22) % 3);
            p.setFont(font);
            p.drawText(QPoint(310, y), recognisedText(rng, 110).simplified());
            p.drawText(QPoint(1120, y), recognisedText(rng, 90).simplified());
        }
        return img;
    }();
    return image;
}

void BM_OCRFast(benchmark::State& state) {
    const QImage image = screenshot1080p();
    TextRecognizer::recognize(image, TextRecognizer::Mode::fast); // loads the engine outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRecognizer::recognize(image, TextRecognizer::Mode::fast));
}
BENCHMARK(BM_OCRFast)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OCRAccurate(benchmark::State& state) {
    const QImage image = screenshot1080p();
    VisionOCRService::recognizeTextAccurately(image);
    for (auto _ : state)
        benchmark::DoNotOptimize(VisionOCRService::recognizeTextAccurately(image));
}
BENCHMARK(BM_OCRAccurate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Baseline: the tesseract command-line tool on the same image (process start and model load included).
void BM_OCRBaselineTesseractCLI(benchmark::State& state) {
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        state.SkipWithError("the tesseract command-line tool is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    screenshot1080p().save(png, "PNG");
    for (auto _ : state) {
        QProcess process;
        process.start(tesseract, {png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
        process.waitForFinished(120000);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}
BENCHMARK(BM_OCRBaselineTesseractCLI)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
