/*
 * Drives a shown library window with xdotool's mouse and key input and checks what the browser and
 * the store hold afterwards. Each test empties the history and adds its captures through a store
 * of its own before the window is shown, while the controller gets its history through
 * openHistory. Input comes back through the X server as events, so a test polls with waitUntil for
 * the state its next step builds on. Clicks go to screen positions, which is why the window must
 * be on screen first.
 */
#include "ScopedDefaults.h"
#include "X11TestDriver.h"

#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryDetailPage.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/ScreenshotsWindowController.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
// The history at the temp home's default place, as the program opens it.
HistoryStore openHistory() {
    return HistoryStore();
}

// Writes a picture and its record, and returns the record so that a test can look it up by id. A
// secondsAgo of 120 dates the capture two minutes back.
CaptureSession addCapture(const HistoryStore& store, const QString& title, qint64 secondsAgo, const QString& text) {
    CaptureSession s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    s.title = title;
    s.mode = QStringLiteral("copy");
    s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
    // QImage::save creates no directories, so the folder has to exist before the picture is
    // written.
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

// Takes a screen position. The modifier stays down across separate xdotool commands, so without
// the keyup every later click would count as modified too.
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
    // The counts waited for below, 3 and then 2, hold only from an empty history.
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
    // The wait also settles the layout: the card's position is measured next, and it may move
    // while the other captures leave the grid.
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs() == QStringList{invoice.id}; }));

    HistoryGridView* grid = browser->gridView();
    const QModelIndex card = browser->gridModel()->indexOfSession(invoice.id);
    // visualRect answers in the viewport's coordinates, so the viewport does the mapping, not the
    // grid.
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
    // Keys go to the widget with focus, so the grid must have it before Delete is sent.
    grid->setFocus();
    ASSERT_TRUE(waitUntil([&] { return grid->hasFocus(); }));
    xdotool({QStringLiteral("key"), QStringLiteral("Delete")});
    ASSERT_TRUE(waitUntil([&] { return !store.fetchSession(invoice.id).has_value(); }));
    // The search word is never cleared here, so this list is expected to count captures the search
    // hides: 3 - 1 = 2.
    ASSERT_TRUE(waitUntil([&] { return browser->summaries().size() == 2; }));
}

// The capture's record changes while the user presses "Open in Editor" (its text, read on this machine
// a moment after a launch, arrives): the page the user pressed on stays until the release, and the click
// opens the editor.
TEST(LibraryWindowX11, OpenInEditorPressedWhileTheCaptureChangesStillOpens) {
    ScopedDefaults defaults;
    const HistoryStore store;
    store.clearAll();
    const CaptureSession capture = addCapture(store, "Shipping schedule", 60, QString());

    ScreenshotsWindowController controller(openHistory);
    HistoryBrowserView* browser = controller.browser();
    QStringList opened;
    // Records the id in place of opening an editor.
    browser->openInEditorHandler = [&](const CaptureSession& session) { opened.append(session.id); };
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs().size() == 1; }));
    ASSERT_TRUE(waitUntilShownOnScreen(controller.window()));
    HistoryGridView* grid = browser->gridView();
    clickAt(grid->viewport()->mapToGlobal(grid->visualRect(browser->gridModel()->indexOfSession(capture.id)).center()));
    ASSERT_TRUE(
        waitUntil([&] { return browser->isShowingDetail() && browser->detailPage()->openButton()->isVisible(); }));

    // The pointer also serves as an identity: after the release it is only compared with the
    // page's current button, never followed, since its button may be gone by then.
    QPushButton* open = browser->detailPage()->openButton();
    const QPoint at = open->mapToGlobal(open->rect().center());
    // Press and release are sent apart so that the record can change between them. A Qt button
    // clicks only when the release reaches the same button that took the press.
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("mousedown"),
             QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return open->isDown(); })) << "the press did not reach the button";
    store.updateOCRText(QStringLiteral("Dock 4 closes at noon"), capture.id);
    browser->reload();
    // Waits for the new text itself as well as for the end of loading. value(0) gives an empty
    // summary while the list is empty, where first() would be invalid.
    ASSERT_TRUE(waitUntil([&] {
        return !browser->isLoading() && !browser->isReadingRest() &&
               browser->summaries().value(0).session.ocrText == QStringLiteral("Dock 4 closes at noon");
    }));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return opened == QStringList{capture.id}; })) << "the click opened nothing";
    // Once the button is up the page shows the capture as it is now.
    EXPECT_TRUE(
        waitUntil([&] { return browser->currentDetailSession() && browser->detailPage()->openButton() != open; }));
}
