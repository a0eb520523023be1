#include "X11TestDriver.h"

#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryFilterChip.h"
#include "library/ScreenshotsWindowController.h"
#include "ui/HistorySoftButton.h"

#include <QApplication>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
void press(const QString& key) {
    xdotool({QStringLiteral("key"), key});
}

void clickOn(const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}
} // namespace

// The clear popover's confirm button is the red destructive soft button. Return never clears, not
// even with the keyboard on that button; a click does.
TEST(HistoryClearConfirmX11, TheConfirmButtonIsDestructiveAndOnlyAClickClears) {
    const HistoryStore store;
    store.clearAll();
    for (const char* title : {"First", "Second"}) {
        CaptureSession s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        s.title = QString::fromLatin1(title);
        s.mode = QStringLiteral("copy");
        s.createdAt = s.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        store.insertSession(s);
    }
    ScreenshotsWindowController controller{[] { return HistoryStore(); }};
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    HistoryBrowserView* browser = controller.browser();
    ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs().size() == 2; }));
    ASSERT_TRUE(waitUntilShownOnScreen(controller.window()));

    clickOn(browser->clearButton());
    QWidget* popover = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popover = browser->findChild<QWidget*>(QStringLiteral("clearPopover"));
        return popover && popover->isVisible();
    }));
    ASSERT_TRUE(waitUntilShownOnScreen(popover));
    auto* confirm = popover->findChild<HistorySoftButton*>(QStringLiteral("clearConfirm"));
    ASSERT_NE(confirm, nullptr) << "the confirm button is not the library's soft button";
    EXPECT_EQ(confirm->style(), HistorySoftButton::Style::destructive);
    EXPECT_EQ(confirm->text(), QStringLiteral("Clear 2 Screenshots"));
    EXPECT_FALSE(confirm->isDefault());
    EXPECT_FALSE(confirm->autoDefault());

    // Return first wherever the keyboard starts, then again with it moved to the button by Tab.
    press(QStringLiteral("Return"));
    for (int i = 0; i < 10 && !confirm->hasFocus(); ++i) {
        const QWidget* from = QApplication::focusWidget();
        press(QStringLiteral("Tab"));
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != from; })) << "Tab moved nothing";
    }
    ASSERT_TRUE(confirm->hasFocus()) << "Tab never reached the confirm button";
    press(QStringLiteral("Return"));
    press(QStringLiteral("KP_Enter"));
    // Keys are handled in the order they come: once a Tab pressed after them has moved on, so have they.
    press(QStringLiteral("Tab"));
    ASSERT_TRUE(waitUntil([&] { return !confirm->hasFocus(); })) << "the popover no longer takes keys";
    // The confirm button closes the popover before it starts the clear.
    ASSERT_TRUE(popover->isVisible()) << "Return confirmed the clear";
    EXPECT_EQ(store.allSessions().size(), 2) << "Return cleared the history";

    clickOn(confirm);
    EXPECT_TRUE(waitUntil([&] { return store.allSessions().isEmpty(); }, 30000)) << "the click cleared nothing";
}
