/*
 * Exercises the canvas through its public fields and calls: edits, selection, undo history, hit
 * testing and handle resizing. Items are values matched by id, so changed copies such as
 * b.withColor() still address the item they came from, while a fresh box() is a stranger to the
 * canvas. Undoable edits push a snapshot of the items and selection before they change anything;
 * replaceItem and offsetBy leave no history. Coordinates are y-up, so a handle named top sits at
 * the largest y, although QRectF::top() returns the smallest.
 */
#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationTextGeometry.h"

#include <gtest/gtest.h>

namespace {

// Each call creates a new id, so two boxes with equal arguments are still different items to the
// canvas.
AnnotationItem box(double x, double y, double w = 20, double h = 20) {
    return AnnotationItem::rect({x, y, w, h}, Qt::red, 2);
}

} // namespace

// Undo and redo with no history must leave the canvas as it is. add() also selects the new item,
// which is why undoing the second add has to bring back the selection of a as well as the list.
TEST(AnnotationCanvas, UndoRedoRestoreItemsAndSelection) {
    AnnotationCanvas canvas;
    canvas.undo();
    canvas.redo();
    EXPECT_FALSE(canvas.canUndo());
    EXPECT_TRUE(canvas.items.isEmpty());

    const auto a = box(0, 0), b = box(50, 50);
    canvas.add(a);
    canvas.add(b);
    canvas.undo();
    EXPECT_EQ(canvas.items, QList<AnnotationItem>{a});
    EXPECT_EQ(canvas.selectedItemId, a.id);
    canvas.redo();
    EXPECT_EQ(canvas.items, (QList<AnnotationItem>{a, b}));
    EXPECT_EQ(canvas.selectedItemId, b.id);

    // A new edit after an undo makes the undone state unreachable.
    canvas.undo();
    // removeAll is the new edit here. If it left the redo list alone, the following redo would
    // bring b back.
    canvas.removeAll();
    canvas.redo();
    EXPECT_TRUE(canvas.items.isEmpty());
    EXPECT_FALSE(canvas.canRedo());
}

// The snapshot pushed by add number i holds the i items present before it, for i from 0 to 104. A
// limit of 100 drops the snapshots for i = 0 to 4, so the oldest one left holds five items with
// added[4] selected.
TEST(AnnotationCanvas, HistoryKeepsTheLatestHundredSnapshots) {
    AnnotationCanvas canvas;
    QList<AnnotationItem> added;
    for (int i = 0; i < 105; ++i) {
        added.append(box(i, i));
        canvas.add(added.last());
    }
    EXPECT_EQ(canvas.history.undoStates().size(), 100);
    for (int i = 0; i < 100; ++i)
        canvas.undo();
    EXPECT_EQ(canvas.items, added.mid(0, 5));
    EXPECT_EQ(canvas.selectedItemId, added[4].id);
    // A copy taken at the end of the history; one more undo must not alter the items.
    const AnnotationCanvas before = canvas;
    canvas.undo();
    EXPECT_EQ(canvas.items, before.items);
    EXPECT_FALSE(canvas.canUndo());
}

TEST(AnnotationCanvas, EditsAndTheirSnapshots) {
    const auto a = box(0, 0), b = box(50, 50);
    // Items and selection passed to the constructor are the starting state, not an edit, so the
    // history begins empty.
    AnnotationCanvas canvas({a, b}, a.id);

    canvas.updateItem(box(1, 1));
    EXPECT_FALSE(canvas.canUndo()) << "unknown id: nothing pushed";
    canvas.updateItem(b);
    EXPECT_EQ(canvas.history.undoStates().size(), 1) << "pushed even when unchanged";
    // The update finds b by its id and keeps its place in the list at index 1. It does not move
    // the selection, which stays on a.
    canvas.updateItem(b.withColor(Qt::blue));
    EXPECT_EQ(canvas.items[1].color, QColor(Qt::blue));
    EXPECT_EQ(canvas.selectedItemId, a.id);

    canvas.removeItem(b.id);
    EXPECT_EQ(canvas.selectedItemId, a.id) << "removing another item keeps the selection";
    // The removed item is handed back and the selection cleared, so no id of a missing item is
    // left behind.
    EXPECT_EQ(canvas.removeSelectedItem(), a);
    EXPECT_FALSE(canvas.selectedItemId);

    // A stale selection stays and removes nothing.
    AnnotationCanvas stale({b}, a.id);
    EXPECT_FALSE(stale.removeSelectedItem());
    EXPECT_EQ(stale.selectedItemId, a.id);
    EXPECT_FALSE(stale.canUndo());

    AnnotationCanvas empty;
    empty.removeAll();
    EXPECT_TRUE(empty.canUndo()) << "clearing pushes even when empty";
}

// The point (30, 30) lies in both boxes, and the later item in the list is on top and wins. A
// click that hits nothing also clears the selection.
TEST(AnnotationCanvas, SelectionAndOffset) {
    const auto lower = box(0, 0, 50, 50), upper = box(20, 20, 50, 50);
    AnnotationCanvas canvas({lower, upper});
    EXPECT_EQ(canvas.selectItem({30, 30}), upper);
    EXPECT_EQ(canvas.selectedItemId, upper.id);
    EXPECT_FALSE(canvas.selectItem({500, 500}));
    EXPECT_FALSE(canvas.selectedItemId);

    // This add gives the canvas a history and a selection, so the checks below can show that
    // offsetBy drops the first and keeps the second.
    canvas.add(box(100, 100));
    const AnnotationCanvas moved = canvas.offsetBy(-10, 5);
    EXPECT_FALSE(moved.canUndo());
    EXPECT_EQ(moved.selectedItemId, canvas.selectedItemId);
    EXPECT_EQ(moved.items[0].geometry.rect(), QRectF(-10, 5, 50, 50));
    EXPECT_EQ(moved.items[0].id, lower.id);
    EXPECT_EQ(canvas.items[0], lower) << "the receiver is unchanged";
}

// Hit order is handles of the selected item first, then bodies from the top down. Without a
// selection, (100, 100) is on the corner of lower but also inside upper, so upper is hit.
TEST(AnnotationHitTest, HandlesOfTheSelectedItemWin) {
    const auto lower = box(0, 0, 100, 100), upper = box(50, 50, 100, 100);
    AnnotationCanvas canvas({lower, upper});
    // No selection: near where lower's top-right handle would be, only bodies count.
    AnnotationHitTarget hit = canvas.hitTarget({100, 100});
    EXPECT_EQ(hit.kind, AnnotationHitTarget::Kind::item);
    EXPECT_EQ(hit.item, upper);

    canvas.selectedItemId = lower.id;
    // The point is also inside the body of upper, yet the handle of lower at (100, 100), about 4.2
    // away, takes precedence. Otherwise a covered item could not be resized.
    hit = canvas.hitTarget({103, 103});
    EXPECT_EQ(hit.kind, AnnotationHitTarget::Kind::handle);
    EXPECT_EQ(hit.handle, AnnotationHandle::topRight);
    EXPECT_EQ(hit.item, lower);
    // The selected body under another item: the upper one is hit.
    EXPECT_EQ(canvas.hitTarget({75, 75}).item, upper);
    EXPECT_EQ(canvas.hitTarget({500, 500}).kind, AnnotationHitTarget::Kind::none);
}

TEST(AnnotationHandles, PositionsAndTies) {
    const auto rect = box(0, 0, 8, 10);
    const auto positions = AnnotationHandles::positions(rect);
    ASSERT_EQ(positions.size(), 8);
    // The order of the list is part of the contract, since ties between handles are settled by it.
    // With y up, topLeft is at (0, 10) and bottom at (4, 0).
    EXPECT_EQ(positions[0], qMakePair(AnnotationHandle::topLeft, QPointF(0, 10)));
    EXPECT_EQ(positions[5], qMakePair(AnnotationHandle::bottom, QPointF(4, 0)));
    EXPECT_EQ(AnnotationHandles::positionTable(rect).value(AnnotationHandle::left), QPointF(0, 5));
    // Midway between top and topRight: the later one wins the tie.
    EXPECT_EQ(AnnotationHandles::handleAt({6, 10}, rect, 8), AnnotationHandle::topRight);
    // The nearest handle, topRight at (8, 10), is about 30 away and so outside the tolerance of 8.
    EXPECT_FALSE(AnnotationHandles::handleAt({30, 30}, rect, 8));

    // Counters and pens without points offer no handles, so callers must cope with an empty list.
    EXPECT_TRUE(AnnotationHandles::positions(AnnotationItem::counter(1, {0, 0}, Qt::red, 15)).isEmpty());
    EXPECT_TRUE(AnnotationHandles::positions(AnnotationItem::pen({}, Qt::red, 2)).isEmpty());
    const auto line = AnnotationHandles::positions(AnnotationItem::line({1, 2}, {3, 4}, Qt::red, 2));
    EXPECT_EQ(line, (QList<QPair<AnnotationHandle, QPointF>>{{AnnotationHandle::startPoint, {1, 2}},
                                                             {AnnotationHandle::endPoint, {3, 4}}}));
}

// Each case drags one handle by (dx, dy) and compares the whole box, which also checks that the
// opposite edge or corner stays put.
TEST(AnnotationHandles, ResizeBoxes) {
    using H = AnnotationHandle;
    struct Case {
        const char* what;
        QRectF box;
        H handle;
        bool locked;
        double dx, dy;
        QRectF expected;
    };
    // Sides stop at 4: dragging left by 20 would put x at 20, but it is held at 10 - 4 = 6. With
    // the ratio locked, dragging right by 20 doubles 20 x 10 to 40 x 20, and the extra height is
    // split around the centre line y = 5, giving y = -5.
    const Case cases[] = {
        {"left past the right edge stops 4 short", {0, 0, 10, 10}, H::left, false, 20, 0, {6, 0, 4, 10}},
        {"top moves maxY", {0, 0, 10, 10}, H::top, false, 0, 5, {0, 0, 10, 15}},
        {"bottomRight", {0, 0, 10, 10}, H::bottomRight, false, 5, 3, {0, 3, 15, 7}},
        {"bottom past the top", {0, 0, 10, 10}, H::bottom, false, 0, 30, {0, 6, 10, 4}},
        {"locked right keeps ratio, centred", {0, 0, 20, 10}, H::right, true, 20, 0, {0, -5, 40, 20}},
        {"locked corner outward", {0, 0, 20, 10}, H::topRight, true, 20, 10, {0, 0, 40, 20}},
        // Inward past the opposite corner: the shorter side stops at 4, ratio kept.
        {"locked corner inward", {0, 0, 20, 10}, H::topRight, true, -100, -100, {0, 0, 8, 4}},
        {"locked bottomLeft keeps top-right", {0, 0, 20, 10}, H::bottomLeft, true, -20, -10, {-20, -10, 40, 20}},
    };
    for (const Case& c : cases) {
        const auto item = AnnotationItem::rect(c.box, Qt::red, 2);
        const auto resized = AnnotationHandles::resize(item, c.handle, c.locked, c.dx, c.dy);
        EXPECT_EQ(resized.geometry.rect(), c.expected) << c.what;
        EXPECT_EQ(resized.id, item.id);
    }
    // Highlights ignore the lock; lines move their ends; counters never change.
    const auto highlight = AnnotationItem::highlight({0, 0, 20, 10}, Qt::yellow, 0.5);
    // A locked rect would have grown to 20 high here; the highlight keeps its height of 10.
    EXPECT_EQ(AnnotationHandles::resize(highlight, H::right, true, 20, 0).geometry.rect(), QRectF(0, 0, 40, 10));
    const auto line = AnnotationItem::arrow({0, 0}, {10, 0}, Qt::red, AnnotationArrowStyle::curved, 2);
    const auto movedEnd = AnnotationHandles::resize(line, H::endPoint, true, 5, 5);
    EXPECT_EQ(movedEnd.geometry.end(), QPointF(15, 5));
    EXPECT_EQ(movedEnd.geometry.kind(), AnnotationGeometry::Kind::arrow);
    // A handle that does not belong to the item's kind returns it unchanged, id included.
    EXPECT_EQ(AnnotationHandles::resize(line, H::top, false, 5, 5), line);
    const auto counter = AnnotationItem::counter(1, {0, 0}, Qt::red, 15);
    EXPECT_EQ(AnnotationHandles::resize(counter, H::right, false, 50, 0), counter);
}

// The bounds grow from 20 x 10 to 40 x 20 around the fixed lower-left corner, so each point is
// scaled by 2: (10, 5) becomes (20, 10).
TEST(AnnotationHandles, ResizePenKeepsRelativePlaces) {
    const auto pen = AnnotationItem::pen({{0, 0}, {10, 5}, {20, 10}}, Qt::red, 2);
    const auto resized = AnnotationHandles::resize(pen, AnnotationHandle::topRight, false, 20, 10);
    EXPECT_EQ(resized.geometry.points(), (QList<QPointF>{{0, 0}, {20, 10}, {40, 20}}));
}

TEST(AnnotationHandles, ResizeTextScalesTheFontWithinLimits) {
    // withText fits the frame to the measured text, so the resize factors below are relative to a
    // true width at 16 points rather than to the 1 x 1 box.
    const auto text = AnnotationItem::text("Hello", {0, 0, 1, 1}, Qt::black, AnnotationTextStyle::plain, std::nullopt,
                                           std::nullopt, 16, 2)
                          .withText("Hello");
    const QRectF frame = text.geometry.rect();
    // Adding one full frame width doubles the width, and 16 points become 32. The new frame is
    // measured afresh at that size and centred on the old middle height.
    const auto wider = AnnotationHandles::resize(text, AnnotationHandle::right, false, frame.width(), 0);
    EXPECT_EQ(wider.fontSize, 32);
    EXPECT_EQ(wider.geometry.rect(), annotationTextFrame("Hello", annotationBoldFont(32), {0, frame.center().y()})
                                         .translated(0, -wider.geometry.rect().height() / 2));
    // Extreme drags end at the font limits of 10 and 120 points instead of giving a zero, negative
    // or huge size.
    EXPECT_EQ(AnnotationHandles::resize(text, AnnotationHandle::right, false, -10000, 0).fontSize, 10);
    EXPECT_EQ(AnnotationHandles::resize(text, AnnotationHandle::topRight, false, 10000, 10000).fontSize, 120);
    // topLeft keeps the bottom-right corner.
    const auto shrunk = AnnotationHandles::resize(text, AnnotationHandle::topLeft, false, 20, -5);
    EXPECT_DOUBLE_EQ(shrunk.geometry.rect().right(), frame.right());
    // QRectF::top() is the smallest y, thus the lower edge on screen, which must stay fixed when
    // the upper left corner is dragged.
    EXPECT_DOUBLE_EQ(shrunk.geometry.rect().top(), frame.top());
    EXPECT_LT(shrunk.fontSize, 16);
}

TEST(AnnotationHandles, CursorsAndLiveReplacement) {
    EXPECT_EQ(AnnotationHandles::cursor(AnnotationHandle::topLeft), Qt::ArrowCursor);
    EXPECT_EQ(AnnotationHandles::cursor(AnnotationHandle::top), Qt::SizeVerCursor);
    EXPECT_EQ(AnnotationHandles::cursor(AnnotationHandle::left), Qt::SizeHorCursor);
    EXPECT_EQ(AnnotationHandles::cursor(AnnotationHandle::endPoint), Qt::CrossCursor);
    EXPECT_EQ(AnnotationHandles::cursor(std::nullopt), Qt::CrossCursor);

    const auto a = box(0, 0);
    AnnotationCanvas canvas({a});
    // An id the canvas does not hold gives an empty result and changes nothing.
    EXPECT_FALSE(canvas.replaceItem(box(5, 5)));
    EXPECT_EQ(canvas.items, QList<AnnotationItem>{a});
    const auto moved = a.offsetBy(10, 0);
    // replaceItem returns the item it displaced and pushes no snapshot, so a drag can call it on
    // each mouse move without filling the history.
    EXPECT_EQ(canvas.replaceItem(moved), a);
    EXPECT_EQ(canvas.items, QList<AnnotationItem>{moved});
    EXPECT_FALSE(canvas.canUndo());
    // The host's drag pattern: put the original back, then one undoable update.
    canvas.replaceItem(a);
    // updateItem snapshots the items as they are now. Had the original not been put back first,
    // undo would return to the dragged position instead of the place where the drag began.
    canvas.updateItem(moved);
    canvas.undo();
    EXPECT_EQ(canvas.items, QList<AnnotationItem>{a});
}
