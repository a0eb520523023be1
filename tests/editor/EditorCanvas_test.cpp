// The editor canvas as the user drives it: the pointer and keys through the window's canvas, and the
// undo history every edit goes into.
#include "editor/EditorWindowTestSupport.h"

#include "annotation/AnnotationInlineTextField.h"
#include "annotation/AnnotationStyleChange.h"
#include "core/Hotkeys.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "platform/KeyCodeMap.h"

#include <gtest/gtest.h>

using EditorTest::EditorWindowFixture;

namespace {

// Every call makes a new id, so a test that later selects the item by id has to keep the returned
// value.
AnnotationItem box(AnnotationGeometry::Kind kind, const QRectF& rect) {
    return AnnotationItem(QUuid::createUuid(), AnnotationGeometry::box(kind, rect), Qt::red, 4, 16, 1, 0,
                          AnnotationArrowStyle::straight, AnnotationTextStyle::plain, std::nullopt, std::nullopt, 2,
                          QString());
}

AnnotationItem counter(int value, const QPointF& centre) {
    return AnnotationItem(QUuid::createUuid(), AnnotationGeometry::counter(value, centre), Qt::red, 4, 15, 1, 0,
                          AnnotationArrowStyle::straight, AnnotationTextStyle::plain, std::nullopt, std::nullopt, 2,
                          QString());
}

// Goes through applyPresentation and not straight into the document, so switching the watermark on
// is itself one undo step. Tests that count steps must include it.
void enableWatermark(EditorWindowFixture& f) {
    ScreenshotEditorPresentation p = f.doc().presentation;
    p.watermark.isEnabled = true;
    p.watermark.position = ScreenshotEditorAlignment::center;
    f.canvas().applyPresentation(p);
}

} // namespace

// Two rules decide whether a drag leaves a shape. The pointer must first get eight window pixels
// away from the press, and the shape at release must not be too small. The out-and-back paths pass
// the first rule at (120, 120) and are then judged on their final size alone: 1.5 × 1.5 is
// dropped, while 1 × 2 stays because one side of 2 is enough.
TEST(EditorCanvasPointer, DrawingNeedsEightWindowPixelsAndAShapeWorthKeeping) {
    struct Case {
        const char* name;
        QList<QPointF> path; // press at the first, move through the rest, release at the last
        bool kept;
    };
    const QList<Case> cases = {
        {"a 7-pixel drag", {{100, 100}, {104, 100}, {107, 100}}, false},
        {"out and back to 1.5 × 1.5", {{100, 100}, {120, 120}, {101.5, 101.5}}, false},
        {"out and back to 1 × 2", {{100, 100}, {120, 120}, {101, 102}}, true},
        {"a 40 × 30 box", {{100, 100}, {120, 110}, {140, 130}}, true},
    };
    for (const Case& c : cases) {
        // A new window for each case keeps the item and step counts independent of the cases
        // before.
        EditorWindowFixture f;
        f.canvas().selectTool(ScreenshotEditorTool::rect);
        f.press(c.path.first());
        for (int i = 1; i < c.path.size(); ++i)
            f.moveTo(c.path[i]);
        f.release(c.path.last());
        EXPECT_EQ(f.doc().canvas.items.size(), c.kept ? 1 : 0) << c.name;
        // A dropped shape must leave no undo step either, or the user would have to undo something
        // that never appeared.
        EXPECT_EQ(f.canvas().history().undoStates().size(), c.kept ? 1 : 0) << c.name;
    }
}

TEST(EditorCanvasPointer, PressOnThePaddingCreatesNothing) {
    for (const ScreenshotEditorTool tool :
         {ScreenshotEditorTool::rect, ScreenshotEditorTool::text, ScreenshotEditorTool::counter}) {
        EditorWindowFixture f;
        ScreenshotEditorPresentation p = f.doc().presentation;
        p.padding = 64;
        f.canvas().applyPresentation(p);
        f.canvas().selectTool(tool);
        // The drag covers 40 points on each axis and ends at 60, short of the screenshot's edge at
        // 64. The text and counter tools act on a click, so they are refused at the press as well.
        f.drag({20, 20}, {60, 60}); // inside the 64-point padding
        EXPECT_TRUE(f.doc().canvas.items.isEmpty()) << rawValue(tool).toStdString();
        EXPECT_EQ(f.canvas().activeTextField(), nullptr);
    }
}

// The cases share one window and build on each other: each drag starts from the selection the one
// before it left, so they cannot be reordered. Canvas y runs upward, which makes y = 300 the top
// edge.
TEST(EditorCanvasPointer, CropHandlesKeepTheMinimumAndStayOnTheScreenshot) {
    EditorWindowFixture f;
    f.canvas().selectTool(ScreenshotEditorTool::crop);
    // Choosing the crop tool starts with the whole screenshot selected.
    ASSERT_EQ(f.canvas().cropSelection(), QRectF(0, 0, 400, 300));
    struct Case {
        QPointF from, to;
        QRectF expected;
    };
    const QList<Case> cases = {
        {{0, 150}, {395, 150}, {392, 0, 8, 300}},     // left edge dragged past the right: 8 points wide
        {{392, 300}, {392, 700}, {392, 0, 8, 300}},   // the top edge cannot leave the screenshot
        {{385, 150}, {177, 150}, {184, 0, 216, 300}}, // the left edge back (only its handle is under 385)
        {{300, 150}, {250, 150}, {134, 0, 216, 300}}, // a press inside moves it
        {{250, 150}, {-90, 150}, {0, 0, 216, 300}},   // and never off the screenshot
    };
    // Handles move by the pointer's travel and do not jump to the pointer. In the third case the
    // press at 385 is 7 points off the edge at 392; the travel of -208 puts the edge at 184,
    // leaving 400 - 184 = 216 points. In the last, 134 - 340 would be -206 and stops at 0.
    for (const Case& c : cases) {
        f.drag(c.from, c.to);
        EXPECT_EQ(*f.canvas().cropSelection(), c.expected);
    }
    // A press outside the selection does nothing; the crop is no undo step until it is applied.
    f.drag({300, 50}, {350, 120});
    EXPECT_EQ(*f.canvas().cropSelection(), QRectF(0, 0, 216, 300));
    EXPECT_TRUE(f.canvas().history().undoStates().isEmpty());
    // Return applies the crop, goes back to the select tool and records the single undo step; the
    // drags before it recorded none.
    EXPECT_TRUE(f.key(Qt::Key_Return));
    EXPECT_EQ(f.canvas().activeTool(), ScreenshotEditorTool::select);
    EXPECT_EQ(f.doc().outputSize().width, 216);
    EXPECT_EQ(f.canvas().history().undoStates().size(), 1);
}

TEST(EditorCanvasPointer, WatermarkWinsOverAnAnnotationAndResizesAboutItsOppositeCorner) {
    EditorWindowFixture f;
    enableWatermark(f);
    const QRectF frame = *f.doc().presentation.watermark.frame(QRectF(0, 0, 400, 300));
    // The rectangle reaches 20 points beyond the watermark on every side, so the click at its
    // centre hits both. It is appended straight to the document, which adds no undo step.
    f.doc().canvas.items.append(box(AnnotationGeometry::Kind::filledRect, frame.adjusted(-20, -20, 20, 20)));
    f.click(frame.center());
    EXPECT_TRUE(f.canvas().isWatermarkSelected());
    EXPECT_FALSE(f.doc().canvas.selectedItemId.has_value());

    // Its top-left corner dragged up and left: the bottom-right corner stays put.
    const QPointF topLeft(frame.left(), frame.bottom());
    // Left and up both lead away from the fixed corner, so the drag can only enlarge the
    // watermark.
    f.drag(topLeft, topLeft + QPointF(-30, 10));
    const QRectF resized = *f.doc().presentation.watermark.frame(QRectF(0, 0, 400, 300));
    EXPECT_GT(f.doc().presentation.watermark.scale, 1.0);
    EXPECT_NEAR(resized.right(), frame.right(), 0.01);
    EXPECT_NEAR(resized.top(), frame.top(), 0.01);
    EXPECT_EQ(f.canvas().history().undoStates().size(), 2); // switched on, then resized
}

// An override sets the number of the next counter only. With no other counter it is cleared once
// used; with a 9 already placed it goes on to 6 and does not jump past the 9.
TEST(EditorCanvasPointer, CounterOverrideAdvancesOrClears) {
    struct Case {
        QList<AnnotationItem> existing;
        std::optional<int> expected;
    };
    const QList<Case> cases = {{{}, std::nullopt}, {{counter(9, {300, 250})}, 6}};
    for (const Case& c : cases) {
        EditorWindowFixture f;
        f.doc().canvas.items = c.existing;
        f.doc().counterSequence.nextValueOverride = 5;
        f.canvas().selectTool(ScreenshotEditorTool::counter);
        f.click({100, 100});
        ASSERT_EQ(f.doc().canvas.items.size(), c.existing.size() + 1);
        EXPECT_EQ(f.doc().canvas.items.last().geometry.number(), 5);
        EXPECT_EQ(f.doc().counterSequence.nextValueOverride, c.expected);
        EXPECT_NE(f.canvas().activeTextField(), nullptr) << "the label can be typed at once";
    }
}

// Follows one text from typing to editing again. Only committing it adds an undo step: neither the
// click that selects it nor an edit that is cancelled adds another.
TEST(EditorCanvasPointer, DoubleClickOpensATextForEditingAndAClickOnItOnlySelects) {
    EditorWindowFixture f;
    f.canvas().selectTool(ScreenshotEditorTool::text);
    f.click({100, 100});
    ASSERT_NE(f.canvas().activeTextField(), nullptr);
    f.canvas().activeTextField()->setStringValue(QStringLiteral("Hello"));
    f.canvas().commitTextEditing(true);
    ASSERT_EQ(f.doc().canvas.items.size(), 1);
    EXPECT_EQ(f.canvas().history().undoStates().size(), 1);
    f.canvas().selectTool(ScreenshotEditorTool::select);

    // Item bounds are mapped to canvas coordinates for the pointer. The point is worked out now
    // because the double-click takes the item out of the list.
    const QPointF inside = f.doc().canvasRect(f.doc().canvas.items[0].bounds()).center();
    f.click(inside);
    EXPECT_EQ(f.canvas().history().undoStates().size(), 1) << "a click adds no step";
    f.doubleClick(inside);
    ASSERT_NE(f.canvas().activeTextField(), nullptr);
    EXPECT_EQ(f.canvas().activeTextField()->stringValue(), QStringLiteral("Hello"));
    EXPECT_TRUE(f.doc().canvas.items.isEmpty()) << "the edited text leaves the list while it is typed";
    // Cancelling has to put the item back, since opening the field had removed it.
    f.canvas().cancelTextEditing();
    EXPECT_EQ(f.doc().canvas.items.size(), 1);
    EXPECT_EQ(f.canvas().history().undoStates().size(), 1);
}

TEST(EditorCanvasPointer, MovingASpotlightRepaintsAllAndARectangleItsArea) {
    for (const auto kind : {AnnotationGeometry::Kind::spotlight, AnnotationGeometry::Kind::rect}) {
        // The canvas is made large so that a repaint of the moved item's surroundings is clearly
        // narrower than a full one.
        EditorWindowFixture f({1200, 900});
        f.doc().canvas.items.append(box(kind, QRectF(100, 100, 60, 40)));
        f.canvas().selectTool(ScreenshotEditorTool::select);
        // The drag moves the item by (40, 20), from (100, 100) to (140, 120). The area to repaint
        // must contain that new place, and for the rectangle it must stay under half the canvas
        // width.
        f.drag({130, 120}, {170, 140});
        ASSERT_TRUE(f.canvas().lastInvalidatedCanvasRect());
        const QRectF dirty = *f.canvas().lastInvalidatedCanvasRect();
        if (kind == AnnotationGeometry::Kind::spotlight)
            EXPECT_EQ(dirty, QRectF(0, 0, 1200, 900));
        else
            EXPECT_TRUE(dirty.width() < 600 && dirty.contains(QRectF(140, 120, 60, 40))) << dirty.width();
    }
}

// The value returned by key() tells whether the canvas used the press: false lets it go on to
// other handlers. A true result need not mean that anything changed, as the undo key in crop mode
// shows.
TEST(EditorCanvasKeys, NamedShortcutsAreReadAtEveryPress) {
    EditorWindowFixture f;
    const AnnotationItem item = box(AnnotationGeometry::Kind::rect, QRectF(100, 100, 50, 50));
    f.doc().canvas.items.append(item);
    // Gives the history one step, visible as quarterTurns 1, so that an undo that wrongly runs
    // would show.
    f.canvas().rotate();
    ASSERT_TRUE(f.canvas().history().canUndo());

    // The user cleared the undo shortcut: Ctrl+Z does nothing and goes on up.
    Hotkeys::setShortcut(std::nullopt, QStringLiteral("captureOverlay.undo"));
    EXPECT_FALSE(f.key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(f.doc().presentation.quarterTurns, 1);
    // The shortcut setting is shared and not part of the window, so it is put back both for the
    // presses below and for later tests.
    Hotkeys::resetShortcut(QStringLiteral("captureOverlay.undo"));
    // In crop mode the undo key is swallowed and undoes nothing.
    f.canvas().selectTool(ScreenshotEditorTool::crop);
    EXPECT_TRUE(f.key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(f.doc().presentation.quarterTurns, 1);
    f.canvas().selectTool(ScreenshotEditorTool::select);
    EXPECT_TRUE(f.key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(f.doc().presentation.quarterTurns, 0);

    // Ctrl+D with nothing selected falls through to the tools and beyond.
    EXPECT_FALSE(f.key(Qt::Key_D, Qt::ControlModifier));
    EXPECT_EQ(f.doc().canvas.items.size(), 1);
    f.doc().canvas.selectedItemId = item.id;
    EXPECT_TRUE(f.key(Qt::Key_D, Qt::ControlModifier));
    ASSERT_EQ(f.doc().canvas.items.size(), 2);
    // The copy lands 12 points to the right and 12 points down, since y runs upward.
    EXPECT_EQ(f.doc().canvas.items[1].bounds(), item.bounds().translated(12, -12));
}

// The digit is taken from the typed text and not from the key. A digit typed with Shift therefore
// still counts, as on keyboard layouts that need Shift for digits, whereas "!" does not.
TEST(EditorCanvasKeys, DigitsRunAIActionsOnlyWithoutCtrlAltSuperAndOutsideCrop) {
    struct Case {
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool crop;
        // Counted from zero: "1" gives 0 and "9" gives 8. "0" has no action and gives an empty
        // optional.
        std::optional<int> index;
    };
    const QList<Case> cases = {
        {QStringLiteral("1"), Qt::NoModifier, false, 0},    {QStringLiteral("9"), Qt::NoModifier, false, 8},
        {QStringLiteral("1"), Qt::ShiftModifier, false, 0}, {QStringLiteral("1"), Qt::ControlModifier, false, {}},
        {QStringLiteral("1"), Qt::AltModifier, false, {}},  {QStringLiteral("0"), Qt::NoModifier, false, {}},
        {QStringLiteral("1"), Qt::NoModifier, true, {}},    {QStringLiteral("!"), Qt::ShiftModifier, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenshotEditorCanvasView::aiActionIndex(c.text, c.modifiers, c.crop), c.index)
            << c.text.toStdString() << " " << int(c.modifiers) << " crop " << c.crop;
    // The table tests only the static mapping; this part shows that a real key press reaches the
    // callback with the mapped index, 2 for "3".
    EditorWindowFixture f;
    std::optional<int> triggered;
    f.canvas().onAIActionShortcut = [&](int i) { triggered = i; };
    EXPECT_TRUE(f.key(Qt::Key_3, Qt::NoModifier, QStringLiteral("3")));
    EXPECT_EQ(triggered, 2);
}

// Text made only of spaces counts as empty. An empty commit discards a new text without a trace,
// but deletes an existing one, which is an edit and so costs one step. Cancelling changes nothing
// in either case.
TEST(EditorCanvasKeys, TextCommitAndCancel) {
    struct Case {
        const char* name;
        bool existing;
        QString typed;
        bool commit;
        int itemsAfter;
        int steps;
    };
    const QList<Case> cases = {
        {"new text committed", false, QStringLiteral("Note"), true, 1, 1},
        {"new text of spaces", false, QStringLiteral("   "), true, 0, 0},
        {"new text cancelled", false, QStringLiteral("Note"), false, 0, 0},
        {"existing emptied", true, QString(), true, 0, 1},
        {"existing cancelled", true, QStringLiteral("Changed"), false, 1, 0},
    };
    for (const Case& c : cases) {
        EditorWindowFixture f;
        std::optional<AnnotationItem> item;
        if (c.existing) {
            item = AnnotationItem(QUuid::createUuid(),
                                  AnnotationGeometry::text(QStringLiteral("Old"), QRectF(100, 100, 60, 24)), Qt::red, 4,
                                  16, 1, 0, AnnotationArrowStyle::straight, AnnotationTextStyle::plain, std::nullopt,
                                  std::nullopt, 2, QString());
            f.doc().canvas.items.append(*item);
        }
        f.canvas().beginTextEditing(item ? std::optional<QString>(QStringLiteral("Old")) : std::nullopt, item,
                                    QPointF(150, 150));
        ASSERT_NE(f.canvas().activeTextField(), nullptr) << c.name;
        f.canvas().activeTextField()->setStringValue(c.typed);
        // Return commits and Escape cancels, as the field reports them.
        QKeyEvent key(QEvent::KeyPress, c.commit ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the field is already closed when the
        // next line looks.
        QApplication::sendEvent(f.canvas().activeTextField(), &key);
        EXPECT_EQ(f.canvas().activeTextField(), nullptr) << c.name;
        EXPECT_EQ(f.doc().canvas.items.size(), c.itemsAfter) << c.name;
        EXPECT_EQ(f.canvas().history().undoStates().size(), c.steps) << c.name;
        if (c.existing && !c.commit) {
            // Compares the whole item, so a cancel must bring back the same id and style and not
            // merely the old text.
            EXPECT_EQ(f.doc().canvas.items[0], *item) << c.name;
        }
    }
}

TEST(EditorCanvasUndo, EveryEditIsOneStep) {
    EditorWindowFixture f;
    for (int i = 0; i < 101; ++i)
        f.canvas().rotate();
    EXPECT_EQ(f.canvas().history().undoStates().size(), 100) << "the 101st step drops the oldest";

    EditorWindowFixture g;
    // The turns wrap to 0 after four, yet each one remains a separate step even though the last
    // ends where the first began.
    for (int i = 0; i < 4; ++i)
        g.canvas().rotate();
    EXPECT_EQ(g.doc().presentation.quarterTurns, 0);
    EXPECT_EQ(g.canvas().history().undoStates().size(), 4);

    // A slider drag is one step back to where it started.
    EditorWindowFixture h;
    // Changes applied between begin and end are merged into one step that holds the state from
    // before the first, so a single undo goes from 40 back to 0.
    h.canvas().beginPresentationInteraction();
    for (int padding = 1; padding <= 40; ++padding) {
        ScreenshotEditorPresentation p = h.doc().presentation;
        p.padding = padding;
        h.canvas().applyPresentation(p);
    }
    h.canvas().endPresentationInteraction();
    EXPECT_EQ(h.canvas().history().undoStates().size(), 1);
    h.canvas().undo();
    EXPECT_EQ(h.doc().presentation.padding, 0);

    // Undo with a field open commits the text first, then takes it back.
    EditorWindowFixture t;
    t.canvas().selectTool(ScreenshotEditorTool::text);
    t.click({100, 100});
    ASSERT_NE(t.canvas().activeTextField(), nullptr);
    t.canvas().activeTextField()->setStringValue(QStringLiteral("Typed"));
    t.canvas().undo();
    EXPECT_EQ(t.canvas().activeTextField(), nullptr);
    EXPECT_TRUE(t.doc().canvas.items.isEmpty());
    // Redo can bring the text back only because undo committed it as a step first; had the field
    // just been discarded, there would be nothing to restore.
    t.canvas().redo();
    ASSERT_EQ(t.doc().canvas.items.size(), 1);
    EXPECT_EQ(t.doc().canvas.items[0].geometry.text(), QStringLiteral("Typed"));
    // The toolbar follows the history.
    EXPECT_TRUE(t.controller->toolbarView()->canUndo);
}
