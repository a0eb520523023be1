/*
 * Runs the real library window against a history on disk and checks its title, back action,
 * remembered frame, drawing and loading state. Each test empties the store at the default place
 * and fills it before the controller opens that same history through its own HistoryStore. The
 * controller loads on another thread, so the tests wait for the summaries before they rely on the
 * captures. The picture test checks that its images are saved, not what they look like.
 */
#include "ScopedDefaults.h"

#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryDetailPage.h"
#include "library/HistoryGridModel.h"
#include "library/ScreenshotsWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <QToolBar>
#include <QtTest/QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <semaphore>

namespace {
// The history at the temp home's default place, as the program opens it.
HistoryStore openHistory() {
    // The controller calls this away from the GUI thread, so it builds a store of its own and
    // touches nothing that belongs to the test.
    return HistoryStore();
}

// A capture with a real picture and some text, in the program's default history.
CaptureSession addCapture(const HistoryStore& store, const QString& title, qint64 secondsAgo, const QString& text,
                          const QColor& colour) {
    CaptureSession s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    s.title = title;
    s.mode = QStringLiteral("copy");
    s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
    QImage image(1200, 760, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(80, 80, 700, 60, Qt::white);
    p.fillRect(80, 180, 1040, 500, colour.lighter(130));
    // The painter has to let go of the image before it is saved.
    p.end();
    // QImage::save does not create folders, so on a fresh home the picture could not be written
    // without this.
    QDir().mkpath(store.imagesDirectoryPath());
    image.save(s.imagePath);
    s.width = image.width();
    s.height = image.height();
    s.createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    s.updatedAt = s.createdAt;
    s.ocrText = text;
    // The row goes in after the file is written, so whoever finds the capture also finds its
    // picture. The caller needs the returned copy for the generated id.
    store.insertSession(s);
    return s;
}

QString picturePath(const QString& name) {
    // GF_TEST_PICTURES chooses the folder; when it is unset, the pictures go to a folder under the
    // system's temp directory.
    const QString dir =
        qEnvironmentVariable("GF_TEST_PICTURES", QDir::tempPath() + QStringLiteral("/gf-library-pictures"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

QPalette darkPalette() {
    QPalette p;
    // Set without a colour group, a role gets the same colour in active, inactive and disabled
    // state.
    p.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0xff, 0x95, 0x00));
    return p;
}
} // namespace

TEST(LibraryWindowTest, TitleAndBackFollowThePageAndTheFrameIsRemembered) {
    ScopedDefaults defaults;
    const HistoryStore store;
    // The count of 2 awaited below holds only if captures left by earlier tests are gone.
    store.clearAll();
    const CaptureSession shot = addCapture(store, "Quarterly report", 60, "revenue grew", Qt::darkCyan);
    const CaptureSession untitled = addCapture(store, "", 120, "", Qt::darkMagenta);
    {
        // The inner block destroys this controller before the second one is built, so whatever it
        // saves on closing or destruction is there to be read.
        ScreenshotsWindowController controller(openHistory);
        controller.showWindow();
        QMainWindow* window = qobject_cast<QMainWindow*>(controller.window());
        EXPECT_EQ(window->windowTitle(), "Library");
        EXPECT_EQ(window->minimumSize(), QSize(680, 480));
        EXPECT_FALSE(controller.toolbar()->actions().contains(controller.backAction()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.browser()->summaries().size() == 2; }, 30000));

        controller.browser()->showDetail(shot.id);
        EXPECT_EQ(window->windowTitle(), "Quarterly report");
        EXPECT_TRUE(controller.toolbar()->actions().contains(controller.backAction()));
        EXPECT_EQ(controller.backAction()->toolTip(), "Back to Library");
        // This goes straight from one detail page to another. A single back action then leads to
        // the library, not to the first capture.
        controller.browser()->showDetail(untitled.id);
        EXPECT_EQ(window->windowTitle(), ""); // an untitled capture, not "Library"
        controller.backAction()->trigger();
        EXPECT_EQ(window->windowTitle(), "Library");
        EXPECT_FALSE(controller.toolbar()->actions().contains(controller.backAction()));

        // The size is above the minimum of 680 by 480, so the window does not enlarge it and the
        // same numbers can be expected back.
        window->setGeometry(40, 50, 900, 640);
        window->close();
    }
    ScreenshotsWindowController again(openHistory);
    // The second window is never shown: its frame must already be restored once the controller is
    // constructed.
    EXPECT_EQ(again.window()->geometry(), QRect(40, 50, 900, 640));
}

TEST(LibraryWindowTest, PicturesLightAndDark) {
    ScopedDefaults defaults;
    const HistoryStore store;
    store.clearAll();
    const CaptureSession first =
        addCapture(store, "Invoice from Acme", 60, "total amount due 420 EUR", QColor(0x2d, 0x6c, 0xdf));
    addCapture(store, "Build log", 600, "linking gf_library", QColor(0x3a, 0x8f, 0x5c));
    // 26 and 27 hours ago fall on an earlier calendar day at any time of day, so the grid holds
    // both recent and older captures.
    addCapture(store, "Weather map", 26 * 3600, "sunny", QColor(0xd9, 0x8c, 0x2b));
    addCapture(store, "Flight times", 27 * 3600, "gate B12", QColor(0x8e, 0x44, 0xad));
    CaptureActionRecord record;
    record.id = "R1";
    // The action belongs to the first capture through this id, and that is the capture whose
    // detail page is drawn below.
    record.sessionID = first.id;
    record.actionName = "Explain";
    record.providerID = "openai";
    record.model = "gpt-test";
    record.prompt = "Explain this invoice";
    record.result = "It is an invoice for 420 EUR due on Friday.";
    record.inputTokens = 1200;
    record.outputTokens = 80;
    record.costUSD = 0.0042;
    record.createdAt = QDateTime::currentDateTimeUtc();
    store.addAction(record);

    for (const bool dark : {false, true}) {
        // The palette belongs to the whole application. It is changed before the window is built
        // and put back after both pictures are taken, so that later tests do not run dark.
        const QPalette saved = QApplication::palette();
        if (dark)
            QApplication::setPalette(darkPalette());
        ScreenshotsWindowController controller(openHistory);
        controller.showWindow();
        HistoryBrowserView* browser = controller.browser();
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser->summaries().size() == 4; }, 30000));
        // The pictures are taken once every card's thumbnail has landed.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // An empty model would pass this loop at once, which is why the wait for four
                // summaries comes first.
                for (int row = 0; row < browser->gridModel()->rowCount(); ++row)
                    if (!browser->gridModel()->index(row).data(HistoryGridModel::ThumbnailRole).isValid())
                        return false;
                return true;
            },
            30000));
        const QString suffix = dark ? "dark" : "light";
        EXPECT_TRUE(controller.window()->grab().save(picturePath("library-grid-" + suffix + ".png")));
        browser->showDetail(first.id);
        // The preview loads its image in the background; grabbed too early, the page would show
        // the loading state.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !browser->detailPage()->preview()->isLoading(); }, 30000));
        EXPECT_TRUE(controller.window()->grab().save(picturePath("library-detail-" + suffix + ".png")));
        QApplication::setPalette(saved);
    }
}

// The window comes up and paints while the history is still being opened on the pool; the grid follows.
TEST(LibraryWindowTest, ShowsItsLoadingStateWhileTheHistoryOpens) {
    ScopedDefaults defaults;
    const HistoryStore store;
    store.clearAll();
    const CaptureSession shot = addCapture(store, "Receipt", 60, "coffee", Qt::darkCyan);
    struct Gate { // held shut until the test has looked; opened at the latest when the test ends
        // Starting at 0, the semaphore blocks the first acquire until open() releases it. Both the
        // test and the scope guard call open(), and a binary semaphore must not be released above
        // 1, so the once flag lets a single release through.
        std::binary_semaphore shut{0};
        std::atomic<QThread*> openedOn = nullptr;
        std::once_flag once;
        void open() {
            std::call_once(once, [this] { shut.release(); });
        }
    };
    // The opener runs on another thread and holds its own reference, so the gate outlives the
    // test's variables if need be.
    auto gate = std::make_shared<Gate>();
    const auto release = qScopeGuard([gate] { gate->open(); });
    ScreenshotsWindowController controller([gate] {
        // The thread is recorded before the opener blocks. Once the test sees it, the history is
        // sure to be still unopened, because nothing has released the gate yet.
        gate->openedOn = QThread::currentThread();
        gate->shut.acquire();
        return HistoryStore();
    });
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    HistoryBrowserView* browser = controller.browser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->openedOn.load() != nullptr; }, 30000));
    EXPECT_NE(gate->openedOn.load(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(browser->isLoading());
    EXPECT_TRUE(browser->visibleSessionIDs().isEmpty());
    EXPECT_EQ(browser->emptyStateTitle(), "");
    // While loading, the count stays empty and does not read "0 screenshots", which would claim
    // that the history has no captures.
    EXPECT_EQ(browser->countText(), "");

    gate->open();
    // The wait also runs the event loop, which lets the window take in the result from the other
    // thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->visibleSessionIDs() == QStringList{shot.id}; }, 30000));
    EXPECT_FALSE(browser->isLoading());
    EXPECT_EQ(browser->countText(), "1 screenshot");
}
