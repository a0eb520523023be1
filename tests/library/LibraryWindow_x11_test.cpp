#include "ScopedDefaults.h"
#include "X11TestDriver.h"

#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/ScreenshotsWindowController.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QToolBar>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
// The history at the temp home's default place, as the program opens it.
HistoryStore openHistory() {
    return HistoryStore();
}

CaptureSession addCapture(const HistoryStore& store, const QString& title, qint64 secondsAgo, const QString& text) {
    CaptureSession s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    s.title = title;
    s.mode = QStringLiteral("copy");
    s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
    QDir().mkpath(store.imagesDirectoryPath());
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(s.imagePath);
    s.width = 320;
    s.height = 200;
    s.createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    s.updatedAt = s.createdAt;
    s.ocrText = text;
    store.insertSession(s);
    return s;
}

void clickAt(const QPoint& global, const QString& modifier = {}) {
    if (!modifier.isEmpty())
        xdotool({QStringLiteral("keydown"), modifier});
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    if (!modifier.isEmpty())
        xdotool({QStringLiteral("keyup"), modifier});
}
} // namespace

TEST(LibraryWindowX11, FindOpenAndDeleteWithTheKeyboardAndMouse) {
    ScopedDefaults defaults;
    defaults.store().setValue(QStringLiteral("history_delete_confirmation_enabled"), false);
    const HistoryStore store;
    store.clearAll();
    addCapture(store, "Weather", 60, "sunny and warm");
    const CaptureSession invoice = addCapture(store, "Invoice", 120, "total amount due");
    addCapture(store, "Build log", 180, "linking finished");

    ScreenshotsWindowController controller(openHistory);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    HistoryBrowserView* browser = controller.browser();
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs().size() == 3; }));
    ASSERT_TRUE(waitUntilShownOnScreen(controller.window()));

    // A word from one capture's text finds it alone.
    clickAt(browser->searchField()->mapToGlobal(browser->searchField()->rect().center()));
    xdotool({QStringLiteral("type"), QStringLiteral("amount")});
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs() == QStringList{invoice.id}; }));

    HistoryGridView* grid = browser->gridView();
    const QModelIndex card = browser->gridModel()->indexOfSession(invoice.id);
    const QPoint cardCentre = grid->viewport()->mapToGlobal(grid->visualRect(card).center());
    // Ctrl-click selects without opening; a plain click opens.
    clickAt(cardCentre, QStringLiteral("ctrl"));
    EXPECT_FALSE(browser->isShowingDetail());
    clickAt(cardCentre);
    ASSERT_TRUE(waitUntil([&] { return browser->isShowingDetail(); }));
    EXPECT_EQ(controller.window()->windowTitle(), "Invoice");

    // Back in the toolbar, then Delete on the selected card removes it without a question.
    QWidget* back = controller.toolbar()->widgetForAction(controller.backAction());
    ASSERT_NE(back, nullptr);
    clickAt(back->mapToGlobal(back->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return !browser->isShowingDetail(); }));
    EXPECT_EQ(controller.window()->windowTitle(), "Library");
    grid->setFocus();
    ASSERT_TRUE(waitUntil([&] { return grid->hasFocus(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Delete")});
    ASSERT_TRUE(waitUntil([&] { return !store.fetchSession(invoice.id).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return browser->summaries().size() == 2; }));
}
