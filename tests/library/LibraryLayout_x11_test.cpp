#include "FakeClock.h"
#include "TextLayoutCheck.h"
#include "X11TestDriver.h"

#include "history/HistoryStore.h"
#include "library/HistoryBrowserView.h"
#include "library/HistoryClearRangeRow.h"
#include "library/HistoryDetailPage.h"
#include "library/HistoryFilterChip.h"
#include "library/HistoryGridModel.h"
#include "library/HistoryGridView.h"
#include "library/ScreenshotsWindowController.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
// The history at the temp home's default place, as the program opens it.
HistoryStore openHistory() {
    return HistoryStore();
}

CaptureSession addCapture(const HistoryStore& store, const QString& title, qint64 secondsAgo, bool withFile) {
    CaptureSession s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    s.title = title;
    s.mode = QStringLiteral("copy");
    s.imagePath = store.imagesDirectoryPath() + QLatin1Char('/') + s.id + QStringLiteral(".png");
    if (withFile) {
        QDir().mkpath(store.imagesDirectoryPath());
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(s.imagePath);
    }
    s.width = 320;
    s.height = 200;
    s.createdAt = Clock::shared().now().addSecs(-secondsAgo);
    s.updatedAt = s.createdAt;
    s.ocrText = QString();
    store.insertSession(s);
    return s;
}

void clickAt(const QPoint& global) {
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// The chips draw their own titles; the check needs the font they draw in and the room inside the pill.
std::optional<TextLayoutCheck::TextBox> chipTitle(QWidget* w) {
    if (auto* chip = qobject_cast<HistoryFilterChip*>(w))
        return TextLayoutCheck::TextBox{chip, chip->text(), chip->titleFont(), false};
    return std::nullopt;
}

struct LibraryOnScreen {
    // Noon of today, local time: "Today" and "Last hour" then hold the captures the tests mean at any
    // hour of the real day, in any time zone.
    FakeClock clock{QDate::currentDate().startOfDay().addSecs(12 * 3600)};
    HistoryStore store;
    ScreenshotsWindowController controller{openHistory};
    HistoryBrowserView* browser = nullptr;
    LibraryOnScreen() { store.clearAll(); }
    void show(int count) {
        controller.showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        browser = controller.browser();
        ASSERT_TRUE(waitUntil([&] { return browser->visibleSessionIDs().size() == count; }));
        ASSERT_TRUE(waitUntilShownOnScreen(controller.window()));
    }
    void open(const QString& id) {
        HistoryGridView* grid = browser->gridView();
        const QModelIndex card = browser->gridModel()->indexOfSession(id);
        clickAt(grid->viewport()->mapToGlobal(grid->visualRect(card).center()));
        ASSERT_TRUE(waitUntil([&] { return browser->isShowingDetail() && browser->detailPage(); }));
        ASSERT_TRUE(waitUntilShownOnScreen(controller.window()));
    }
};
} // namespace

// A capture whose picture is gone: the page says so under a heading, in lines of its own, and no
// text of the page lies over another or is cut.
TEST(LibraryLayoutX11, MissingImageDetailPageHasNoTextOverText) {
    LibraryOnScreen library;
    const CaptureSession gone = addCapture(library.store, "Gone", 60, false);
    library.show(1);
    library.open(gone.id);
    HistoryDetailPage* page = library.browser->detailPage();
    HistoryScreenshotPreview* preview = page->preview();
    ASSERT_FALSE(preview->hasImage());
    auto* title = preview->findChild<QLabel*>(QStringLiteral("historyPreviewEmptyTitle"));
    auto* message = preview->findChild<QLabel*>(QStringLiteral("historyPreviewEmptyMessage"));
    ASSERT_TRUE(title && message);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Preview no longer available"));
    EXPECT_EQ(message->text(), HistoryScreenshotPreview::missingMessage());
    EXPECT_LE(title->geometry().bottom(), message->geometry().top());
    EXPECT_EQ(TextLayoutCheck::faults(page), QStringList());
    EXPECT_FALSE(page->openButton()->isEnabled());
}

// The chosen chip draws its title semibold, and the chip is wide enough for it; the clear popover's
// rows show a check mark on the chosen range and each count at the right.
TEST(LibraryLayoutX11, ChosenChipAndClearRowsShowTheirWholeText) {
    LibraryOnScreen library;
    addCapture(library.store, "One", 60, true);
    addCapture(library.store, "Two", 7200, true);
    library.show(2);
    HistoryFilterChip* withAI = library.browser->filterChips().at(2);
    clickAt(withAI->mapToGlobal(withAI->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return withAI->isChosen(); }));
    EXPECT_EQ(withAI->titleFont().weight(), QFont::DemiBold);
    EXPECT_EQ(TextLayoutCheck::faults(withAI->parentWidget(), chipTitle), QStringList());
    // The title plus the pill's padding fits: nothing of "With AI Results" is cut at either end.
    EXPECT_LE(QFontMetrics(withAI->titleFont()).horizontalAdvance(withAI->text()) + 24, withAI->width());

    HistoryFilterChip* clear = library.browser->clearButton();
    clickAt(clear->mapToGlobal(clear->rect().center()));
    QWidget* popover = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popover = library.browser->findChild<QWidget*>(QStringLiteral("clearPopover"));
        return popover && popover->isVisible();
    }));
    ASSERT_TRUE(waitUntilShownOnScreen(popover));
    const QList<HistoryClearRangeRow*> rows = popover->findChildren<HistoryClearRangeRow*>();
    ASSERT_EQ(rows.size(), 6);
    const QStringList counts = {"1", "2", "2", "2", "2", "2"};
    for (int i = 0; i < rows.size(); ++i) {
        HistoryClearRangeRow* row = rows.at(i);
        SCOPED_TRACE(row->text().toStdString());
        EXPECT_EQ(row->countLabel()->text(), counts.at(i));
        // The count sits at the row's right edge, away from the title.
        EXPECT_EQ(row->countLabel()->geometry().right(), row->width() - 11);
        EXPECT_GT(row->countLabel()->geometry().left(), row->titleLabel()->geometry().right() + 6);
        EXPECT_EQ(!row->checkmark()->pixmap().isNull(), i == 0);
    }
    EXPECT_EQ(TextLayoutCheck::faults(popover), QStringList());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

// Return on the detail page runs "Open in Editor".
TEST(LibraryLayoutX11, ReturnOnTheDetailPageOpensTheEditor) {
    LibraryOnScreen library;
    const CaptureSession shot = addCapture(library.store, "Shot", 60, true);
    library.show(1);
    QStringList opened;
    library.browser->openInEditorHandler = [&](const CaptureSession& s) { opened << s.id; };
    library.open(shot.id);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 30000));
    EXPECT_EQ(opened, QStringList{shot.id});
}
