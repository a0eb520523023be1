// The chat window's sidebar on a history of 5,000 saved chats: one keystroke in its search field (the
// key pressed and released, the rows filtered, the list laid out and the sidebar painted), next to the
// bare string match of the same query over the 5,000 titles in the same run.
#include "ChatWindowDriver.h"
#include "ScratchHome.h"
#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatWindowController.h"
#include "history/HistoryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {
constexpr int kChats = 5000;

const QStringList kWords = {"invoice", "totals", "march",   "screenshot", "error",  "terminal", "build",
                            "résumé",  "layout", "meeting", "agenda",     "Straße", "network",  "button",
                            "report",  "design", "colours", "translate",  "recipe", "python",   "kernel"};

QString words(QRandomGenerator& rng, int count) {
    QStringList picked;
    for (int i = 0; i < count; ++i)
        picked.append(kWords.at(rng.bounded(int(kWords.size()))));
    QString text = picked.join(QLatin1Char(' '));
    text[0] = text[0].toUpper();
    return text;
}

// The keystrokes of typing "invoice ma" and deleting it again, then a word that is nowhere.
QStringList keystrokes() {
    const QString typed = QStringLiteral("invoice ma");
    QStringList queries;
    for (int i = 1; i <= typed.size(); ++i)
        queries.append(typed.left(i));
    for (int i = int(typed.size()) - 1; i >= 0; --i)
        queries.append(typed.left(i));
    for (const QString& q : {QStringLiteral("q"), QStringLiteral("qu"), QStringLiteral("quo"), QStringLiteral("qu"),
                             QStringLiteral("q"), QString()})
        queries.append(q);
    return queries;
}

// A history file of 5,000 chats spread over the last four months, written through the store as the
// program writes them (each with its question and answer).
struct SavedChats {
    QTemporaryDir dir;
    std::optional<HistoryStore> store;
    QStringList titles;
    SavedChats() {
        store.emplace(dir.filePath(QStringLiteral("history.sqlite")));
        QRandomGenerator rng(7);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kChats; ++i) {
            AIChatSession session;
            session.id = QStringLiteral("chat-%1").arg(i);
            session.title = words(rng, 3 + rng.bounded(4));
            session.preview = words(rng, 8);
            session.actionName = QStringLiteral("New Chat");
            session.actionIcon = QStringLiteral("sparkles");
            session.providerID = QStringLiteral("openrouter");
            session.model = QStringLiteral("vendor/model");
            session.updatedAt = now.addSecs(-qint64(i) * 2000);
            session.createdAt = session.updatedAt.addSecs(-300);
            AIChatMessage question;
            question.role = AIChatRole::user;
            question.text = session.title + QLatin1Char('?');
            question.createdAt = session.createdAt;
            AIChatMessage answer;
            answer.role = AIChatRole::assistant;
            answer.text = session.preview;
            answer.createdAt = session.updatedAt;
            store->saveChat(session, {question, answer});
            titles.append(session.title);
        }
    }
};

SavedChats& savedChats() {
    static SavedChats chats;
    return chats;
}

// Types the difference between the field's text and the query: one character or one Backspace.
void typeInto(QLineEdit* field, const QString& query) {
    const bool erase = query.size() < field->text().size();
    const int key = erase ? int(Qt::Key_Backspace) : int(query.back().toUpper().unicode());
    const QString text = erase ? QString() : QString(query.back());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

void BM_SidebarFilterPerKeystroke(benchmark::State& state) {
    ChatWindowDriver chat(*savedChats().store);
    AIChatSidebarView* sidebar = chat.window.sidebar();
    QLineEdit* field = sidebar->searchField();
    field->setFocus();
    const QStringList queries = keystrokes();
    std::vector<double> times;
    int q = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        typeInto(field, queries.at(q++ % queries.size()));
        QCoreApplication::processEvents();
        const QPixmap frame = sidebar->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["worst_keystroke_ms"] = times.back();
    state.counters["rows_listed"] = sidebar->model()->rowCount();
    state.SetLabel(field->text() == queries.at((q - 1) % queries.size()) ? "typed as queried" : "TYPING WENT WRONG");
}
BENCHMARK(BM_SidebarFilterPerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(int(2 * keystrokes().size()));

// Choosing a chat in the sidebar of 5,000 (a question and its answer), until the window is painted
// with it, next to painting the same window unchanged.
void BM_SidebarChooseChat(benchmark::State& state) {
    ChatWindowDriver chat(*savedChats().store);
    int pick = 0;
    for (auto _ : state) {
        // The first rows in turn: clicking the one shown already would change nothing.
        chat.clickRow(chat.window.sidebar()->model()->index(1 + pick++ % 6));
        const QPixmap frame = chat.settleAndPaint();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_SidebarChooseChat)->Unit(benchmark::kMillisecond);

void BM_ChatWindowPaintBaseline(benchmark::State& state) {
    ChatWindowDriver chat(*savedChats().store);
    for (auto _ : state) {
        const QPixmap frame = chat.settleAndPaint();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_ChatWindowPaintBaseline)->Unit(benchmark::kMillisecond);

// The baseline: the bare case-insensitive match of the same query over the 5,000 titles.
void BM_TitleMatchBaseline(benchmark::State& state) {
    const QStringList& titles = savedChats().titles;
    const QStringList queries = keystrokes();
    int q = 0;
    for (auto _ : state) {
        const QString& query = queries.at(q++ % queries.size());
        int hits = 0;
        for (const QString& title : titles)
            hits += title.contains(query, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_TitleMatchBaseline)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return runBenchmarksInScratchHome(argc, argv);
}
