#include "../history/HistoryTestSupport.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "HeldPool.h"
#include "ScopedDefaults.h"
#include "ThreadSignal.h"

#include "ai/chat/ChatDisplayHelpers.h"
#include "history/HistoryDatabase.h"
#include "history/HistorySearchIndex.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryDetailPage.h"
#include "library/HistoryFilterChip.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "platform/BackgroundThread.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

class RecordingClipboard final : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>& e) override { entries = e; }
    void setText(const QString& t) override { text = t; }
    QList<ClipboardEntry> entries;
    QString text;
};

// A library on its own temporary history, shown so that it loads as in the window.
struct LibraryFixture {
    ScopedDefaults defaults;
    HistoryFixture history;
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::unique_ptr<HistoryBrowserView> browser;
    QStringList events;
    int beeps = 0;
    QStringList errors;
    QList<CaptureSession> opened;

    CaptureSession add(const QString& title, qint64 secondsAgo, const std::optional<QString>& text = QString(),
                       bool withImage = true) {
        CaptureSession s = history.session(now.addSecs(-secondsAgo), title, withImage);
        s.ocrText = text;
        history.store->insertSession(s);
        return s;
    }
    void open(QTimeZone zone = QTimeZone::systemTimeZone()) {
        open(std::make_unique<HistoryBrowserView>(HistoryStore(history.dbPath)), zone);
    }
    void open(std::unique_ptr<HistoryBrowserView> made, QTimeZone zone = QTimeZone::systemTimeZone()) {
        browser = std::move(made);
        browser->timeZone = zone;
        browser->now = [this] { return now; };
        browser->track = [this](const QString& e, const QVariantMap& p) {
            events << e + QLatin1Char(':') + p.values().value(0).toString();
        };
        browser->beep = [this] { ++beeps; };
        browser->presentError = [this](const QString& e) { errors << e; };
        browser->openInEditorHandler = [this](const CaptureSession& s) { opened << s; };
        browser->resize(960, 680);
        QSignalSpy loaded(browser.get(), &HistoryBrowserView::loadFinished);
        browser->show();
        EXPECT_TRUE(loaded.wait(5000));
    }
    void reloadAndWait() {
        QSignalSpy loaded(browser.get(), &HistoryBrowserView::loadFinished);
        browser->reload();
        EXPECT_TRUE(loaded.wait(5000));
    }
    void search(const QString& query) {
        QSignalSpy done(browser.get(), &HistoryBrowserView::searchFinished);
        browser->setQuery(query);
        EXPECT_TRUE(done.wait(5000)) << query.toStdString();
    }
    QStringList titles() const {
        QStringList out;
        for (const QString& id : browser->visibleSessionIDs())
            out << history.store->fetchSession(id)->title;
        return out;
    }
};

} // namespace

TEST(HistoryBrowserTest, CountsAndEmptyStates) {
    LibraryFixture f;
    f.open();
    EXPECT_EQ(f.browser->countText(), "0 screenshots");
    EXPECT_EQ(f.browser->emptyStateTitle(), "No screenshots yet");
    EXPECT_FALSE(f.browser->isClearEnabled());

    f.add("Invoice from Acme", 60, QString("total amount due"));
    f.add("Build log", 120, std::nullopt); // not recognised yet
    f.add("Weather", 3 * 86400, QString("sunny amount"));
    f.reloadAndWait();
    EXPECT_EQ(f.browser->countText(), "3 screenshots");
    EXPECT_TRUE(f.browser->emptyStateTitle().isEmpty());
    EXPECT_TRUE(f.browser->isClearEnabled());

    f.search("amount due"); // two words: both must occur
    EXPECT_EQ(f.titles(), QStringList{"Invoice from Acme"});
    EXPECT_EQ(f.browser->countText(), "1 of 3 · Indexing 1…");
    EXPECT_TRUE(f.browser->gridView()->showsSnippet());

    f.search("amount");
    EXPECT_EQ(f.titles(), (QStringList{"Invoice from Acme", "Weather"}));
    f.browser->setFilter(HistoryBrowserView::Filter::today); // filter and query together
    EXPECT_EQ(f.titles(), QStringList{"Invoice from Acme"});
    EXPECT_EQ(f.browser->countText(), "1 of 3 · Indexing 1…");

    f.search("zebra");
    EXPECT_EQ(f.browser->emptyStateTitle(), "No screenshots match “zebra”");
    EXPECT_EQ(f.browser->emptyStateMessage(), "Some screenshots are still being indexed. Try again in a moment.");

    f.search("   ");
    EXPECT_FALSE(f.browser->gridView()->showsSnippet());
    f.browser->setFilter(HistoryBrowserView::Filter::withAI);
    EXPECT_EQ(f.browser->countText(), "0 of 3");
    EXPECT_EQ(f.browser->emptyStateTitle(), "Nothing in this filter");
}

// The empty state's explanation shows whole, on one line or wrapped onto several, never cut off.
TEST(HistoryBrowserTest, EmptyStateMessagesShowWhole) {
    auto showsWhole = [](const HistoryBrowserView& browser) {
        QCoreApplication::processEvents();
        const auto* message = browser.findChild<QLabel*>(QStringLiteral("libraryEmptyMessage"));
        if (!message)
            return testing::AssertionFailure() << "no message label";
        const QRect box = message->contentsRect();
        const QRect needed =
            QFontMetrics(message->font())
                .boundingRect(QRect(0, 0, box.width(), 10000), Qt::AlignCenter | Qt::TextWordWrap, message->text());
        if (needed.height() > box.height() || needed.width() > box.width())
            return testing::AssertionFailure() << "needs " << needed.width() << "x" << needed.height() << ", has "
                                               << box.width() << "x" << box.height();
        const int middle = message->mapTo(&browser, message->rect().center()).x();
        if (std::abs(middle - browser.width() / 2) > 2)
            return testing::AssertionFailure() << "centred at " << middle << " of " << browser.width();
        return testing::AssertionSuccess();
    };
    LibraryFixture empty;
    empty.open();
    ASSERT_EQ(empty.browser->emptyStateMessage(), "Your next capture will appear here.");
    EXPECT_TRUE(showsWhole(*empty.browser));

    LibraryFixture searched;
    searched.add("Pending", 60, std::nullopt); // not read yet: a search that finds nothing says why
    searched.open();
    searched.search("zebra");
    ASSERT_EQ(searched.browser->emptyStateMessage(),
              "Some screenshots are still being indexed. Try again in a moment.");
    EXPECT_TRUE(showsWhole(*searched.browser));
}

TEST(HistoryBrowserTest, AnUnreadableHistoryShowsAnErrorNotAnEmptyLibrary) {
    LibraryFixture f;
    f.add("Kept", 60);
    f.open();
    // The table the library reads is gone: a read error, not "No screenshots yet".
    f.history.store->database().write([](const HistoryConnection& db) { db.execute("DROP TABLE captureAction"); });
    f.reloadAndWait();
    EXPECT_EQ(f.browser->emptyStateTitle(), "Couldn't read your screenshot history");
    EXPECT_FALSE(f.browser->emptyStateMessage().isEmpty());
    EXPECT_EQ(f.browser->countText(), "");
    EXPECT_FALSE(f.browser->isClearEnabled());

    HistoryBrowserView noStore(
        []() -> HistoryStore { throw HistoryStoreError(QStringLiteral("The history database can't be opened.")); });
    QSignalSpy failed(&noStore, &HistoryBrowserView::loadFinished);
    noStore.show();
    EXPECT_TRUE(failed.wait(5000));
    EXPECT_EQ(noStore.emptyStateTitle(), "Couldn't read your screenshot history");
    EXPECT_EQ(noStore.emptyStateMessage(), "The history database can't be opened.");
}

// The history is opened on the pool; until it has been read the library claims nothing about it.
// A file that is not a database gives the error and "Try Again", which opens it anew once it is fixed.
TEST(HistoryBrowserTest, TheHistoryOpensOffTheUIThreadAndTryAgainOpensItAnew) {
    LibraryFixture f;
    f.add("Receipt", 60, QString("coffee"));
    const QString path = f.history.dir.filePath("elsewhere.sqlite");
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    QList<QThread*> openedOn;
    auto browser = std::make_unique<HistoryBrowserView>([&openedOn, path] {
        openedOn << QThread::currentThread();
        return HistoryStore(path);
    });
    QSignalSpy loaded(browser.get(), &HistoryBrowserView::loadFinished);
    browser->resize(960, 680);
    browser->show();
    EXPECT_TRUE(browser->isLoading());
    EXPECT_EQ(browser->countText(), "");
    EXPECT_EQ(browser->emptyStateTitle(), ""); // not "No screenshots yet"
    EXPECT_FALSE(browser->isClearEnabled());
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(browser->isLoading());
    EXPECT_EQ(browser->emptyStateTitle(), "Couldn't read your screenshot history");
    EXPECT_FALSE(browser->emptyStateMessage().isEmpty());
    QPushButton* tryAgain = browser->findChild<QPushButton*>("libraryRetry");
    ASSERT_TRUE(tryAgain && tryAgain->isVisible());

    // Fixed: the file is now the history with its capture.
    f.history.store.reset(); // the last connection goes: everything is in the main file
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + suffix);
    ASSERT_TRUE(QFile::copy(f.history.dbPath, path));
    tryAgain->click();
    EXPECT_TRUE(browser->isLoading());
    EXPECT_EQ(browser->emptyStateTitle(), "");
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(browser->isLoading());
    EXPECT_EQ(browser->countText(), "1 screenshot");
    EXPECT_EQ(browser->visibleSessionIDs().size(), 1);
    ASSERT_EQ(openedOn.size(), 2);
    EXPECT_NE(openedOn.at(0), QCoreApplication::instance()->thread());
    EXPECT_NE(openedOn.at(1), QCoreApplication::instance()->thread());
}

// A short query matches almost everything; only the cards painted get a snippet, and it is the one the
// full search of every hit gave.
TEST(HistoryBrowserTest, SnippetsAreBuiltForThePaintedCardsOnly) {
    LibraryFixture f;
    for (int i = 0; i < 60; ++i) {
        const QString filler = QString("word ").repeated(i % 7 * 30);
        f.add(QString("Capture %1").arg(i), 60 * (i + 1),
              i % 10 == 9 ? QString("nothing here") : filler + QString("invoice %1 total").arg(i));
    }
    f.open();
    f.search("inv tot");
    const QStringList terms = historySearchTerms("inv tot");
    const HistorySearchIndex everything(f.history.store->searchDocuments());
    QStringList expected; // what building every hit's snippet showed: the hits, in library order
    for (const HistorySessionSummary& s : f.browser->summaries()) {
        if (everything.match(s.session.id, terms))
            expected << s.session.id;
    }
    EXPECT_EQ(f.browser->visibleSessionIDs(), expected);
    EXPECT_EQ(f.browser->countText(), "54 of 60");

    HistoryGridView* grid = f.browser->gridView();
    HistoryGridModel* model = f.browser->gridModel();
    auto paintedIDs = [&] {
        grid->viewport()->repaint();
        QSet<QString> painted;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (grid->visualRect(model->index(row)).intersects(grid->viewport()->rect()))
                painted << model->sessionID(model->index(row));
        }
        return painted;
    };
    QSet<QString> painted = paintedIDs();
    QStringList built = model->snippetSessionIDs();
    EXPECT_FALSE(built.isEmpty());
    EXPECT_EQ(QSet<QString>(built.begin(), built.end()), painted);
    EXPECT_LT(painted.size(), 54);
    for (const QString& id : built) {
        const QModelIndex index = model->indexOfSession(id);
        EXPECT_EQ(model->match(index.row()), everything.match(id, terms)) << id.toStdString();
        EXPECT_EQ(index.data(HistoryGridModel::SnippetRole).toString(), everything.match(id, terms)->snippet);
    }
    // Scrolling to the end builds the cards that come into view, and keeps the ones built.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    painted += paintedIDs();
    built = model->snippetSessionIDs();
    EXPECT_EQ(QSet<QString>(built.begin(), built.end()), painted);
    EXPECT_LT(painted.size(), 54);
}

// What the grid showed the first time it painted captures. The rest of the history is held back from
// the moment the first screenful is shown until that paint (the pool that would read it is held), as a slow
// disk holds it: on a busy machine the rest can otherwise be read before the window first gets to paint.
struct FirstPaintedGrid final : QObject {
    HistoryBrowserView* browser = nullptr;
    std::optional<HeldPool> rest;
    bool seen = false;
    QStringList ids;
    QString count;
    bool clearEnabled = true;
    void watch(HistoryBrowserView* view) {
        browser = view;
        view->gridView()->viewport()->installEventFilter(this);
        connect(view->gridModel(), &QAbstractItemModel::modelReset, this, [this] {
            if (!rest && browser->isReadingRest() && browser->gridModel()->rowCount() > 0)
                rest.emplace(BackgroundThread::pool());
        });
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (!seen && event->type() == QEvent::Paint && browser->gridModel()->rowCount() > 0) {
            seen = true;
            ids = browser->visibleSessionIDs();
            count = browser->countText();
            clearEnabled = browser->isClearEnabled();
            if (rest)
                rest->release();
        }
        return false;
    }
};

TEST(HistoryBrowserTest, ALargeHistoryPaintsItsNewestCapturesFirstThenTheRest) {
    LibraryFixture f;
    const int total = HistoryBrowserView::firstScreenful + 30;
    QStringList newestFirst;
    for (int i = 0; i < total; ++i)
        newestFirst << f.add(QString("Capture %1").arg(i), 60 * (i + 1), QString("text"), false).id;
    auto browser = std::make_unique<HistoryBrowserView>(HistoryStore(f.history.dbPath));
    FirstPaintedGrid first;
    first.watch(browser.get());
    f.open(std::move(browser)); // until the whole history is read

    ASSERT_TRUE(first.seen);
    EXPECT_TRUE(first.rest.has_value()) << "the first screenful was never shown while the rest was read";
    EXPECT_EQ(first.ids, newestFirst.mid(0, HistoryBrowserView::firstScreenful));
    EXPECT_EQ(first.count, ""); // no count and no clearing from a part of the history
    EXPECT_FALSE(first.clearEnabled);
    EXPECT_FALSE(f.browser->isReadingRest());
    EXPECT_EQ(f.browser->visibleSessionIDs(), newestFirst);
    EXPECT_EQ(f.browser->countText(), QString("%1 screenshots").arg(total));
    EXPECT_TRUE(f.browser->isClearEnabled());
    f.browser->gridView()->viewport()->removeEventFilter(&first);
}

TEST(HistoryBrowserTest, ASearchTypedWhileTheRestIsReadGivesTheWholeAnswer) {
    LibraryFixture f;
    const int total = HistoryBrowserView::firstScreenful + 30;
    QStringList expected{f.add("Newest", 1, QString("quokka"), false).id}; // on the first screen
    for (int i = 0; i < total; ++i) {
        const bool oldest = i >= total - 10; // beyond the first screen
        const QString id =
            f.add(QString("Capture %1").arg(i), 60 * (i + 1), QString(oldest ? "quokka" : "invoice"), false).id;
        if (oldest)
            expected << id;
    }
    auto browser = std::make_unique<HistoryBrowserView>(HistoryStore(f.history.dbPath));
    HistoryBrowserView* view = browser.get();
    bool typed = false;
    QObject::connect(view->gridModel(), &QAbstractItemModel::modelReset, view, [&] {
        if (!typed && view->isReadingRest()) { // the first screen is up: the user starts typing
            typed = true;
            QTest::keyClicks(view->searchField(), "quok");
        }
    });
    f.open(std::move(browser));
    ASSERT_TRUE(typed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->visibleSessionIDs() == expected; }, 30000));
    EXPECT_EQ(view->visibleSessionIDs(), expected);
    EXPECT_EQ(view->countText(), QString("11 of %1").arg(total + 1));
}

TEST(HistoryBrowserTest, MidnightSplitsTwoSections) {
    LibraryFixture f;
    const QTimeZone zone("Europe/Berlin");
    f.now = QDateTime(QDate(2026, 6, 10), QTime(12, 0), zone);
    CaptureSession late = f.history.session(QDateTime(QDate(2026, 6, 9), QTime(23, 59), zone), "Late");
    CaptureSession early = f.history.session(QDateTime(QDate(2026, 6, 10), QTime(0, 1), zone), "Early");
    f.history.store->insertSession(late);
    f.history.store->insertSession(early);
    f.open(zone);
    HistoryGridModel* model = f.browser->gridModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0).data().toString(), "Early"); // the later day first
    EXPECT_EQ(model->day(0), QDate(2026, 6, 10));
    EXPECT_EQ(model->day(1), QDate(2026, 6, 9));
    // Two header rows: the second card starts a new section below the first.
    const QRect first = f.browser->gridView()->visualRect(model->index(0));
    const QRect second = f.browser->gridView()->visualRect(model->index(1));
    EXPECT_GT(second.top(), first.bottom() + HistoryGridLayout::headerHeight);
}

TEST(HistoryBrowserTest, DeletingTheShownCaptureReturnsToTheList) {
    LibraryFixture f;
    const CaptureSession shown = f.add("Receipt", 60, QString("coffee"));
    f.open();
    int hostCalls = 0;
    f.browser->onDetailNavigationChange = [&] { ++hostCalls; };
    f.browser->showDetail(shown.id);
    EXPECT_EQ(f.browser->detailNavigationTitle(), "Receipt");
    EXPECT_EQ(hostCalls, 1);
    EXPECT_EQ(f.events, QStringList{"history item opened:false"});

    f.defaults.store().setValue("history_delete_confirmation_enabled", false);
    int asked = 0;
    ChatDisplayHelpers::setDeletionAlertRunnerForTesting([&](const ChatDisplayHelpers::DeletionAlert&) {
        ++asked;
        return ChatDisplayHelpers::DeletionAnswer{true, false};
    });
    QSignalSpy loaded(f.browser.get(), &HistoryBrowserView::loadFinished);
    f.browser->detailPage()->deleteButton()->click();
    EXPECT_TRUE(loaded.wait(5000));
    ChatDisplayHelpers::setDeletionAlertRunnerForTesting({});
    EXPECT_EQ(asked, 0); // confirmation off: nothing is asked
    EXPECT_FALSE(f.history.store->fetchSession(shown.id));
    EXPECT_FALSE(f.browser->isShowingDetail());
    EXPECT_EQ(hostCalls, 2);
}

TEST(HistoryBrowserTest, DeleteConfirmationTickedBoxAndCancel) {
    LibraryFixture f;
    const CaptureSession a = f.add("A", 60);
    f.open();
    ChatDisplayHelpers::setDeletionAlertRunnerForTesting([](const ChatDisplayHelpers::DeletionAlert& alert) {
        EXPECT_EQ(alert.message, "Delete This History Item?");
        EXPECT_TRUE(alert.allowsSuppression);
        return ChatDisplayHelpers::DeletionAnswer{false, true};
    });
    f.browser->confirmAndDelete(a.id);
    EXPECT_TRUE(f.history.store->fetchSession(a.id)); // Cancel deletes nothing and stores nothing
    EXPECT_FALSE(f.defaults.store().object("history_delete_confirmation_enabled").isValid());
    ChatDisplayHelpers::setDeletionAlertRunnerForTesting([](const ChatDisplayHelpers::DeletionAlert&) {
        return ChatDisplayHelpers::DeletionAnswer{true, true};
    });
    f.browser->confirmAndDelete(a.id);
    ChatDisplayHelpers::setDeletionAlertRunnerForTesting({});
    // The delete runs on a worker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.history.store->fetchSession(a.id); }, 30000));
    EXPECT_EQ(f.defaults.store().object("history_delete_confirmation_enabled"), QVariant(false));
}

TEST(HistoryBrowserTest, ABurstOfIndexChangesGivesOneReload) {
    LibraryFixture f;
    f.add("A", 60, std::nullopt);
    f.open();
    FakeClock clock;
    const int before = f.browser->loadCount();
    for (int i = 0; i < 5; ++i) {
        HistoryStore::notifySearchIndexDidChange();
        QCoreApplication::processEvents();
        clock.advance(100);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(f.browser->loadCount(), before);
    clock.advance(600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.browser->loadCount() == before + 1; }, 30000));
    // The load has landed and everything it handed on has run; only the clock could start another.
    ASSERT_TRUE(Eventually::poolWorkSettled());
    EXPECT_EQ(f.browser->loadCount(), before + 1);
}

TEST(HistoryBrowserTest, ASearchOvertakenByANewerOneIsDropped) {
    LibraryFixture f;
    f.add("Alpha", 60, QString("apple"));
    f.add("Beta", 70, QString("banana"));
    f.open();
    QSignalSpy done(f.browser.get(), &HistoryBrowserView::searchFinished);
    f.browser->setQuery("apple");
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.browser->searchGeneration() >= 1; }, 30000)); // the first search starts
    f.browser->setQuery("banana");
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.titles() == QStringList{"Beta"}; }, 30000));
    // Both searches have ended on the pool and handed back what they found.
    ASSERT_TRUE(Eventually::poolWorkSettled());
    EXPECT_EQ(f.titles(), QStringList{"Beta"});
    EXPECT_GE(f.browser->searchGeneration(), 2);
}

TEST(HistoryBrowserTest, ClearingRemovesExactlyWhatWasCounted) {
    LibraryFixture f;
    const CaptureSession recent = f.add("Recent", 600);
    const CaptureSession old = f.add("Old", 3 * 3600);
    // A capture whose image lies outside the images folder: its rows go, the file never.
    CaptureSession outside = f.history.session(f.now.addSecs(-300), "Outside");
    const QString foreign = f.history.dir.filePath("elsewhere.png");
    QFile(foreign).open(QIODevice::WriteOnly);
    outside.imagePath = foreign;
    f.history.store->insertSession(outside);
    const AIChatSession chat = HistoryFixture::chat("About it", f.now);
    f.history.store->saveChat(chat, {}, recent.id);
    f.history.store->addAction(HistoryFixture::action(recent, f.now));
    f.open();

    // Counted when the popover opened; then a capture arrives before the user confirms.
    const QStringList counted = HistoryClearRanges::sessionIDs(HistoryClearRange::lastHour, f.browser->summaries(),
                                                               f.now, QTimeZone::systemTimeZone());
    EXPECT_EQ(counted.size(), 2);
    const CaptureSession meanwhile = f.add("Meanwhile", 1);
    QSignalSpy loaded(f.browser.get(), &HistoryBrowserView::loadFinished);
    EXPECT_TRUE(f.browser->clearSessions(HistoryClearRange::lastHour, counted));
    EXPECT_TRUE(loaded.wait(5000));

    EXPECT_FALSE(f.history.store->fetchSession(recent.id));
    EXPECT_FALSE(f.history.store->fetchSession(outside.id));
    EXPECT_FALSE(QFile::exists(recent.imagePath));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(f.history.store->actions(recent.id).isEmpty());
    EXPECT_TRUE(f.history.store->chatSessionsLinkedToCapture(recent.id).isEmpty());
    EXPECT_TRUE(f.history.store->chatSession(chat.id)); // the chat itself stays
    EXPECT_TRUE(f.history.store->fetchSession(old.id));
    EXPECT_TRUE(f.history.store->fetchSession(meanwhile.id));
    EXPECT_TRUE(QFile::exists(old.imagePath));
    EXPECT_EQ(f.events, QStringList{"history cleared:lastHour"});
    EXPECT_EQ(f.browser->countText(), "2 screenshots");

    // A failed clear records nothing and says why, once it has run.
    f.events.clear();
    f.history.store->database().write([](const HistoryConnection& db) { db.execute("DROP TABLE captureAction"); });
    EXPECT_TRUE(f.browser->clearSessions(HistoryClearRange::all, {old.id}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.errors.isEmpty(); }, 30000));
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.errors.size(), 1);
    EXPECT_TRUE(f.browser->clearButton()->isEnabled()) << "Clear is offered again";
}

// Clearing runs on a worker: while another writer holds the history, the Library keeps answering,
// with Clear unavailable until the clear is done.
TEST(HistoryBrowserTest, ClearingWaitsForTheHistoryOnAWorkerNotOnTheWindow) {
    LibraryFixture f;
    const CaptureSession capture = f.add("Recent", 600);
    f.open();
    ThreadSignal holding, asked;
    std::atomic<bool> gaveUp{false};
    std::thread writer([&] {
        f.history.store->database().write([&](const HistoryConnection&) {
            holding.raise();
            // Held until the test asks: a clear that waited for it on this thread would see it given up
            // only after the bound.
            if (!asked.waitFor(std::chrono::seconds(30)))
                gaveUp = true;
        });
    });
    ASSERT_TRUE(holding.waitFor(std::chrono::seconds(30))) << "the writer never took the history";

    QSignalSpy loaded(f.browser.get(), &HistoryBrowserView::loadFinished);
    EXPECT_TRUE(f.browser->clearSessions(HistoryClearRange::all, {capture.id}));
    EXPECT_FALSE(gaveUp.load()) << "the window waited for the history";
    asked.raise();
    EXPECT_FALSE(f.browser->clearButton()->isEnabled()) << "Clear offered while a clear runs";
    EXPECT_FALSE(f.browser->clearSessions(HistoryClearRange::all, {capture.id})) << "a second clear started";
    writer.join();
    EXPECT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(f.history.store->fetchSession(capture.id));
    EXPECT_EQ(f.events, QStringList{"history cleared:all"});
}

// The program's one history is shared: while a capture's record waits for the lock (here a write that
// waits for this test, on the same connection), opening a card and deleting it never wait on the window.
TEST(HistoryBrowserTest, AHeldHistoryNeverHoldsTheDetailPageOrItsDelete) {
    LibraryFixture f;
    const CaptureSession capture = f.add("Receipt", 60, QString("coffee"));
    f.history.store->addAction(HistoryFixture::action(capture, f.now));
    f.open(std::make_unique<HistoryBrowserView>(*f.history.store));
    f.defaults.store().setValue("history_delete_confirmation_enabled", false);
    std::atomic<bool> windowWaited = false;
    std::unique_ptr<ThreadSignal> holding, release;
    const auto hold = [&] {
        holding = std::make_unique<ThreadSignal>();
        release = std::make_unique<ThreadSignal>();
        return std::thread([&, held = holding.get(), letGo = release.get()] {
            f.history.store->database().write([&](const HistoryConnection&) {
                held->raise();
                // The window never came back to let go within the bound: it waited for the history.
                if (!letGo->waitFor(std::chrono::seconds(15)))
                    windowWaited = true;
            });
        });
    };
    std::thread writer = hold();
    ASSERT_TRUE(holding->waitFor(std::chrono::seconds(30))) << "the writer never took the history";
    f.browser->showDetail(capture.id);
    EXPECT_TRUE(f.browser->detailPage()->isLoadingRelated());
    release->raise();
    writer.join();
    EXPECT_FALSE(windowWaited) << "opening the card waited for the history";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.browser->detailPage()->isLoadingRelated(); }, 30000));
    EXPECT_TRUE(f.browser->detailPage()->findChild<QWidget*>("historyActionCard"));

    writer = hold();
    ASSERT_TRUE(holding->waitFor(std::chrono::seconds(30))) << "the writer never took the history";
    f.browser->detailPage()->deleteButton()->click();
    release->raise();
    writer.join();
    EXPECT_FALSE(windowWaited) << "Delete waited for the history";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.browser->isShowingDetail(); }, 30000));
    EXPECT_FALSE(f.history.store->fetchSession(capture.id));
    EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join('\n').toStdString();
}

// Another program keeps the history past the wait: the capture stays, and the user reads that it was
// not deleted and why.
TEST(HistoryBrowserTest, ADeleteTheHistoryCannotTakeSaysItWasNotDeleted) {
    LibraryFixture f;
    const CaptureSession capture = f.add("Receipt", 60);
    f.open();
    f.defaults.store().setValue("history_delete_confirmation_enabled", false);
    f.browser->showDetail(capture.id);
    ThreadSignal holding, told;
    std::thread otherProgram([&] {
        const std::shared_ptr<HistoryDatabase> other = HistoryDatabase::open(f.history.dbPath);
        other->write([&](const HistoryConnection&) {
            holding.raise();
            told.waitFor(std::chrono::seconds(30));
        });
    });
    ASSERT_TRUE(holding.waitFor(std::chrono::seconds(30))) << "the other program never took the history";
    f.browser->detailPage()->deleteButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.errors.isEmpty(); }, 30000));
    told.raise();
    otherProgram.join();
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_TRUE(f.errors.first().contains("not deleted")) << f.errors.first().toStdString();
    EXPECT_TRUE(f.history.store->fetchSession(capture.id));
}

TEST(HistoryBrowserTest, DetailFileStatesAndActions) {
    LibraryFixture f;
    RecordingClipboard clipboard;
    Clipboard::setSharedForTesting(&clipboard);
    const CaptureSession none = f.add("No file", 60, QString(), false);
    const CaptureSession broken = f.add("Broken", 70); // the fixture's file holds "png", no image
    CaptureSession exported = f.history.session(f.now.addSecs(-80), "Exported only", false);
    const QString exportedFile = f.history.dir.filePath("saved.png");
    QImage(40, 20, QImage::Format_RGB32).save(exportedFile);
    exported.exportedPath = exportedFile;
    f.history.store->insertSession(exported);
    f.open();

    f.browser->showDetail(none.id);
    HistoryDetailPage* page = f.browser->detailPage();
    EXPECT_FALSE(page->openButton()->isEnabled());
    EXPECT_FALSE(page->copyButton()->isEnabled());
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    EXPECT_EQ(page->preview()->messageText(), HistoryScreenshotPreview::missingMessage());
    EXPECT_EQ(page->findChild<QLabel*>("recognizedTextNote")->text(), "No text was found in this screenshot.");
    f.browser->copyImage(none.id);
    EXPECT_EQ(f.beeps, 1);

    f.browser->showDetail(broken.id);
    page = f.browser->detailPage();
    EXPECT_TRUE(page->copyButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->preview()->isLoading(); }, 30000));
    EXPECT_EQ(page->preview()->messageText(), "This image could not be read.");
    page->copyButton()->click(); // not an image: a beep, the clipboard untouched
    EXPECT_EQ(f.beeps, 2);
    EXPECT_TRUE(clipboard.entries.isEmpty());

    f.browser->showDetail(exported.id);
    page = f.browser->detailPage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->preview()->isLoading(); }, 30000));
    EXPECT_TRUE(page->preview()->hasImage());
    EXPECT_EQ(page->findChild<QWidget*>("historyCopyRow")->findChild<QLabel*>("fileName")->text(),
              "Cleared by retention setting");
    EXPECT_EQ(page->findChild<QWidget*>("exportedRow")->findChild<QLabel*>("fileName")->text(), "saved.png");
    page->copyButton()->click();
    ASSERT_EQ(clipboard.entries.size(), 1);
    EXPECT_EQ(clipboard.entries.first().mimeType, "image/png");
    page->openButton()->click();
    ASSERT_EQ(f.opened.size(), 1);
    EXPECT_EQ(f.opened.first().id, exported.id);
    Clipboard::setSharedForTesting(nullptr);

    // An exported file that is gone still shows its row.
    QFile::remove(exportedFile);
    f.browser->showDetail(exported.id);
    EXPECT_EQ(f.browser->detailPage()->findChild<QWidget*>("exportedRow")->findChild<QLabel*>("fileName")->text(),
              "saved.png");
    EXPECT_FALSE(f.browser->detailPage()->openButton()->isEnabled());
}

TEST(HistoryBrowserTest, ContextMenuWithoutAFile) {
    LibraryFixture f;
    const CaptureSession none = f.add("No file", 60, QString(), false);
    f.open();
    std::unique_ptr<QMenu> menu(f.browser->contextMenu(none.id));
    ASSERT_TRUE(menu);
    QStringList enabled, disabled;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            (action->isEnabled() ? enabled : disabled) << action->text();
    }
    EXPECT_EQ(enabled, (QStringList{"Open", "Delete…"}));
    EXPECT_EQ(disabled, (QStringList{"Open in Editor", "Copy Image", "Show in Files"}));
    EXPECT_EQ(f.browser->contextMenu("nothing"), nullptr);
}

namespace {
// Counts its calls and gives a small red picture, after delayMs when given.
// Counts its calls; a picture takes delayMs, and none is done before *gate opens (when one is given).
// Counts its calls, and in `landed` the pictures it has handed back.
HistoryGridModel::ThumbnailLoader countingLoader(int& calls, int delayMs = 0, const bool* gate = nullptr,
                                                 int* landed = nullptr) {
    return [&calls, delayMs, gate, landed](CaptureSession) -> QCoro::Task<QImage> {
        ++calls;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (bool first = true; first || (gate && !*gate); first = false) {
            if (const int ms = first ? delayMs : 10; ms > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(ms);
                co_await TimerTimeout{timer};
            }
        }
        if (landed)
            ++*landed;
        co_return image;
    };
}

HistorySessionSummary summaryOf(const char* id, qint64 updated) {
    HistorySessionSummary s;
    s.session.id = id;
    s.session.updatedAt = QDateTime::fromSecsSinceEpoch(updated);
    return s;
}
} // namespace

TEST(HistoryGridModelTest, ALateThumbnailForAChangedRowIsDropped) {
    HistoryGridModel model;
    int calls = 0;
    int landed = 0;
    model.setThumbnailLoader(countingLoader(calls, 50, nullptr, &landed));
    model.setEntries({summaryOf("A", 1)}, "");
    model.requestThumbnail(0);
    // Before the picture lands, row 0 shows another capture.
    model.setEntries({summaryOf("B", 2)}, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return landed == 1; }, 30000)) << "the first picture never came back";
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.index(0).data(HistoryGridModel::ThumbnailRole).isValid());
    model.requestThumbnail(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.index(0).data(HistoryGridModel::ThumbnailRole).isValid(); }, 30000));
    EXPECT_EQ(calls, 2);
}

// New entries keep the thumbnails of captures still shown in the same version, and only those.
TEST(HistoryGridModelTest, NewEntriesKeepOnlyTheThumbnailsStillShown) {
    HistoryGridModel model;
    int calls = 0;
    model.setThumbnailLoader(countingLoader(calls));
    model.setEntries({summaryOf("A", 1), summaryOf("B", 1), summaryOf("C", 1)}, "");
    for (int row = 0; row < 3; ++row)
        model.requestThumbnail(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.index(2).data(HistoryGridModel::ThumbnailRole).isValid(); }, 30000));
    ASSERT_EQ(calls, 3);
    // B changed, C is no longer shown: A keeps its picture, B loads anew.
    model.setEntries({summaryOf("B", 2), summaryOf("A", 1)}, "inv");
    EXPECT_FALSE(model.index(0).data(HistoryGridModel::ThumbnailRole).isValid());
    EXPECT_TRUE(model.index(1).data(HistoryGridModel::ThumbnailRole).isValid());
    model.requestThumbnail(1);
    model.requestThumbnail(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.index(0).data(HistoryGridModel::ThumbnailRole).isValid(); }, 30000));
    EXPECT_EQ(calls, 4);
    // C comes back: its picture was let go and is loaded again.
    model.setEntries({summaryOf("C", 1)}, "");
    EXPECT_FALSE(model.index(0).data(HistoryGridModel::ThumbnailRole).isValid());
}

TEST(HistoryBrowserTest, AFastScrollDecodesTheThumbnailsWhereItStopsNotEveryCardItPassed) {
    LibraryFixture f;
    for (int i = 0; i < 120; ++i)
        f.add(QString("Capture %1").arg(i), 60 * (i + 1), QString("text"), false);
    auto browser = std::make_unique<HistoryBrowserView>(HistoryStore(f.history.dbPath));
    int calls = 0;
    bool flown = false; // no picture is done while the grid flies past, however slow its frames are
    browser->gridModel()->setThumbnailLoader(countingLoader(calls, 30, &flown));
    f.open(std::move(browser));
    HistoryGridView* grid = f.browser->gridView();
    HistoryGridModel* model = f.browser->gridModel();
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 4 * grid->viewport()->height()); // several screens to fly past
    int passed = 0;
    while (bar->value() < bar->maximum()) { // a screen a frame, faster than pictures decode
        bar->setValue(bar->value() + grid->viewport()->height());
        grid->viewport()->repaint();
        QCoreApplication::processEvents();
        ++passed;
    }
    flown = true;
    QList<QModelIndex> shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (grid->visualRect(model->index(row)).intersects(grid->viewport()->rect()))
            shown << model->index(row);
    }
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(shown.begin(), shown.end(),
                               [](const QModelIndex& i) { return i.data(HistoryGridModel::ThumbnailRole).isValid(); });
        },
        30000));
    // Nothing is loading or waiting to load any more: no further picture can be asked of the loader.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->thumbnailLoadsPending() == 0; }, 30000));
    EXPECT_GT(passed, 3);
    // The first screen's, those under way while flying past, and the last screen's.
    EXPECT_LE(calls, int(shown.size()) + 3 * HistoryGridModel::maxThumbnailLoads) << "of " << model->rowCount();
}

TEST(HistoryBrowserTest, TheSearchTextIsReadWhileTheLibraryIsOpenSoTheFirstKeystrokeOnlySearches) {
    LibraryFixture f;
    f.add("Invoice", 60, QString("total amount"), false);
    f.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.browser->isSearchReady(); }, 30000)); // nothing typed yet
    f.search("amo");
    EXPECT_EQ(f.titles(), QStringList{"Invoice"});

    // A capture another writer added without a word is found after the next load.
    f.add("Receipt", 30, QString("amount paid"), false);
    f.reloadAndWait();
    f.search("amount");
    EXPECT_EQ(f.titles(), (QStringList{"Receipt", "Invoice"}));
}

// The related groups are on the page the moment it stops saying they are loading: a page that is already
// shown when the read lands does not leave them for a later turn of the event loop.
TEST(HistoryBrowserTest, TheRelatedGroupsShowTheMomentThePageStopsLoading) {
    CaptureSession capture;
    capture.id = QStringLiteral("related-groups");
    capture.title = QStringLiteral("Roadmap review");
    capture.createdAt = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    capture.updatedAt = capture.createdAt;
    CaptureActionRecord run = HistoryFixture::action(capture, capture.createdAt.addSecs(20));
    run.actionName = QStringLiteral("Translate to German");
    AIChatSession chat;
    chat.id = QStringLiteral("chat-1");
    chat.title = QStringLiteral("Which team owns the payments milestones?");
    chat.createdAt = chat.updatedAt = capture.createdAt.addSecs(40);
    HistoryDetailPage page(capture);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(page.isLoadingRelated());
    page.showRelated({run}, {chat});
    EXPECT_FALSE(page.isLoadingRelated());
    QStringList shown;
    for (const QLabel* label : page.findChildren<QLabel*>())
        if (label->isVisibleTo(&page))
            shown << label->text();
    for (const QString& expected : {run.actionName, chat.title})
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.contains(expected); }))
            << expected.toStdString() << " is not shown; the page shows: " << shown.join(" | ").toStdString();
}
