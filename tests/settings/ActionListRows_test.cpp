/*
 * Checks how actions are shown as list rows and how the list is reordered, opened and navigated.
 * The first tests call the ActionRows helpers directly; the others build an ActionsPaneFixture and
 * work on its pane or store. A drag carries the row number as text, the model turns a drop into a
 * new order in the store, and the pane's selection has to follow the moved action.
 */
#include "SettingsTestSupport.h"
#include "settings/ActionListRows.h"

#include <QListView>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

TEST(ActionListRows, SubtitleTitleIconAndPill) {
    struct Case {
        const char* what;
        std::optional<QString> provider;
        bool ocr;
        QString subtitle;
    };
    const QList<Case> cases{
        {"no provider, image", std::nullopt, false, "Default provider, Full screenshot"},
        {"openai, extracted text", QStringLiteral("openai"), true, "OpenAI, Extracted text"},
        {"unknown provider text", QStringLiteral("mistral"), false, "Default provider, Full screenshot"},
        {"ollama", QStringLiteral("ollama"), false, "Ollama (Local), Full screenshot"},
    };
    for (const Case& c : cases) {
        AIAction action = plainAction("a", "A");
        action.provider = c.provider;
        action.useVisionOCR = c.ocr;
        EXPECT_EQ(ActionRows::subtitle(action), c.subtitle) << c.what;
    }
    for (int position = 1; position <= 9; ++position)
        EXPECT_EQ(ActionRows::pillText(position), QString::number(position));
    // A pill holds a single digit, so position 10 gives no text at all.
    EXPECT_FALSE(ActionRows::pillText(10));
    AIAction unnamed = plainAction("b", "");
    unnamed.icon.clear();
    EXPECT_EQ(ActionRows::title(unnamed), "Untitled Action");
    EXPECT_EQ(ActionRows::symbol(unnamed), "sparkles");
    unnamed.icon = QStringLiteral("no.such.symbol.anywhere");
    EXPECT_EQ(ActionRows::symbol(unnamed), "sparkles");
    unnamed.icon = QStringLiteral("globe");
    EXPECT_EQ(ActionRows::symbol(unnamed), "globe");
    // Blank but not empty: two spaces are kept as the title, and no placeholder replaces them.
    EXPECT_EQ(ActionRows::title(plainAction("c", "  ")), "  ");
}

TEST(ActionListRows, ListHeightFollowsTheCount) {
    // An empty list keeps the height of one row, 48; each further row adds 50, so five rows give
    // 48 + 4 * 50 = 248.
    EXPECT_EQ(ActionRows::listHeight(0), 48);
    EXPECT_EQ(ActionRows::listHeight(1), 48);
    EXPECT_EQ(ActionRows::listHeight(5), 248);
}

TEST(ActionListRows, DropTable) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    ASSERT_EQ(pane.actions().size(), 5);
    const QList<AIAction> before = f.store.actions();
    struct Case {
        const char* what;
        QByteArray data;
        int row;
        bool onRow;
    };
    // The row is an insertion point between rows, not a target row: row 1 dropped at point 2 would
    // land where it already is, and so would row 2 at point 2.
    const QList<Case> refused{
        {"letters", "ab", 3, false},          {"empty", "", 3, false},
        {"7 of five", "7", 3, false},         {"+2 onto itself", "+2", 2, false},
        {"just below itself", "1", 2, false}, {"onto a row", "0", -1, true},
        {"negative", "-1", 3, false},
    };
    for (const Case& c : refused) {
        QMimeData data;
        data.setData(ActionRows::rowMimeType, c.data);
        // Qt reports a drop onto an item as row -1 with that item as parent, and a drop between
        // top-level items with an invalid parent.
        const QModelIndex parent = c.onRow ? pane.listModel()->index(3) : QModelIndex();
        EXPECT_FALSE(pane.listModel()->canDropMimeData(&data, Qt::MoveAction, c.row, 0, parent)) << c.what;
        EXPECT_FALSE(pane.listModel()->dropMimeData(&data, Qt::MoveAction, c.row, 0, parent)) << c.what;
    }
    EXPECT_EQ(f.store.actions(), before);
    // "+2" is a readable row; dropped at the end it moves.
    QMimeData plus;
    plus.setData(ActionRows::rowMimeType, "+2");
    EXPECT_TRUE(pane.listModel()->canDropMimeData(&plus, Qt::MoveAction, 5, 0, {}));
}

TEST(ActionListRows, DraggingTheFirstRowToPointThreeMovesItToPositionTwo) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    const QString first = f.store.actions()[0].id;
    QMimeData* data = pane.listModel()->mimeData({pane.listModel()->index(0)});
    EXPECT_EQ(data->formats(), QStringList{ActionRows::rowMimeType});
    EXPECT_EQ(data->data(ActionRows::rowMimeType), "0");
    // Point 3 is counted with the dragged row still in place; taking row 0 out shifts the rest up,
    // so it lands at 3 - 1 = 2 and its shortcut becomes 3.
    ASSERT_TRUE(pane.listModel()->dropMimeData(data, Qt::MoveAction, 3, 0, {}));
    // With no drag running to take it over, the object from mimeData() belongs to the caller.
    delete data;
    EXPECT_EQ(f.store.actions()[2].id, first);
    EXPECT_EQ(f.store.actions()[2].shortcut, 3);
    EXPECT_EQ(pane.selectedIndex(), 2);
    EXPECT_EQ(pane.listView()->currentIndex().row(), 2);
    EXPECT_EQ(ActionRows::pillText(pane.listView()->currentIndex().row() + 1), "3");
    // The list view never removed a row on its own.
    EXPECT_EQ(pane.listModel()->rowCount(), 5);
}

TEST(ActionListRows, StorePostsBeforeSaveReturns) {
    // The pane's guard around its own writes relies on this.
    ActionsPaneFixture f;
    const int before = f.posts;
    f.store.update(f.store.actions()[0]);
    // The count is read with no event processing in between, so a post that was merely queued
    // would fail here.
    EXPECT_EQ(f.posts, before + 1);
}

TEST(ActionListRows, ClickOpensDetailArrowKeysOnlySelect) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.show();
    QListView* list = pane.listView();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(pane.selectedIndex(), 1);
    EXPECT_FALSE(pane.isShowingDetail());
    const QRect third = list->visualRect(pane.listModel()->index(2));
    // Item views receive mouse events on their viewport, and visualRect() is in viewport
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_TRUE(pane.isShowingDetail());
    EXPECT_EQ(pane.selectedIndex(), 2);
    EXPECT_EQ(pane.detailNavigationTitle(), f.store.actions()[2].name);
}

// The digit's pill stands out from the row: a quarter-opaque shade of the text colour behind the digit.
TEST(ActionListRows, ThePillIsVisiblyShaded) {
    ActionsPaneFixture f;
    AIActionsSettingsView& pane = f.make();
    pane.show();
    QCoreApplication::processEvents();
    QListView* list = pane.listView();
    const QRect row = list->visualRect(pane.listModel()->index(0));
    const QImage picture = list->viewport()->grab().toImage();
    const qreal dpr = picture.devicePixelRatio();
    // The pill is 18 points wide, 10 points before the 11-point chevron that sits 10 points from the edge.
    const int pillLeft = row.right() - 10 - 11 - 10 - 18;
    // Both samples lie near the pill's left edge, away from its centre: one 2 points inside, the
    // other 4 points outside on the bare row.
    const QPoint inside(pillLeft + 2, row.center().y());
    const QPoint beside(pillLeft - 4, row.center().y());
    // The grab is in device pixels, so points are multiplied by the ratio before a pixel is read;
    // at ratio 2, x = 100 is read at 200.
    const int shade = picture.pixelColor(beside * dpr).lightness() - picture.pixelColor(inside * dpr).lightness();
    // abs() accepts a pill that is lighter or darker than its row, as the colour scheme may go
    // either way.
    EXPECT_GE(std::abs(shade), 40) << "the pill is barely distinct from its row";
}
