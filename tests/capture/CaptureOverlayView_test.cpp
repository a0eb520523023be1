/*
 * Exercises the capture overlay view by calling its pointer, key and toolbar methods directly. A
 * fixture owns one view over a flat 1000 x 800 picture with two detected windows and records the
 * captures and cancels reported through the view's callbacks. A typical test drags out a
 * selection, picks a tool and reads the canvas back; points have y growing upwards, while widget
 * geometry and images have it growing downwards. The routed tests put the view in a real top-level
 * window, and the last test drives the controller that owns the overlay windows.
 */
#include "Eventually.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureOverlayView.h"

#include "FakeSecretStore.h"
#include "ai/actions/AIActionRailView.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "core/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "ui/PopoverWindow.h"

#include "annotation/AnnotationStyleChange.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr double W = 1000, H = 800;

// Local and global bounds are the same, as for a display whose origin is 0,0.
DetectedWindow window(uint32_t id, const QRectF& bounds, const QString& owner = QStringLiteral("Files")) {
    DetectedWindow w;
    w.windowID = id;
    w.ownerName = owner;
    w.localBounds = bounds;
    w.globalBounds = bounds;
    return w;
}

// The callbacks capture this, so a fixture has to stay where it was built. Tests and table rows
// make their own, which keeps the counts and the canvas from carrying over.
struct Fixture {
    explicit Fixture(bool allowsArea = true, bool picksScreen = false) {
        QImage still(int(W), int(H), QImage::Format_RGB32);
        still.fill(QColor(200, 100, 50));
        // Window 7 comes first and lies within window 8, which fills the screen; a point inside
        // both, such as 200,200, is expected to find 7.
        view = std::make_unique<CaptureOverlayView>(
            nullptr, still, allowsArea, picksScreen,
            QList<DetectedWindow>{window(7, {100, 100, 400, 300}), window(8, {0, 0, 1000, 800})}, QSizeF(W, H));
        view->onCapture = [this](const CaptureOverlaySelection& s) { captures.append(s); };
        view->onCancel = [this] { ++cancels; };
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
        view->pointerPressed(from, 1, mods);
        // The moves are interpolated and the last one lands exactly on `to`, so a threshold is met
        // by the same distance that the caller passed. A drag of 3,2 moves in steps of 0.75,0.5.
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            view->pointerDragged(from + (to - from) * (double(i) / steps), mods);
        view->pointerReleased(to, 1, mods);
    }
    // Sends no move in between. A count of 2 sends just the second press of a double click, not
    // the first click before it.
    void click(QPointF p, int count = 1) {
        view->pointerPressed(p, count, {});
        view->pointerReleased(p, count);
    }
    // With y growing upwards, topLeft is the corner with the smaller y, at the lower left on
    // screen. The press has to land where it starts a new region, and a side of 14 is already too
    // short to be kept.
    void select(const QRectF& r) { drag(r.topLeft(), r.bottomRight()); }
    // The result tells whether the view used the key; false means it is passed on.
    bool key(int qtKey, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
        return view->handleKey(qtKey, mods, text);
    }

    std::unique_ptr<CaptureOverlayView> view;
    QList<CaptureOverlaySelection> captures;
    int cancels = 0;
};

TEST(CaptureOverlayViewPointer, pickingTheRegion) {
    struct Case {
        const char* name;
        bool allowsArea;
        QPointF from, to;
        std::optional<QRectF> selection;
        std::optional<uint32_t> clickedWindow;
    };
    // Rows at 600,500 start outside window 7. The press at 200,200 is inside it, so the distance
    // decides: 3,2 stays a click and picks the window's bounds, 60,30 goes over the limit and
    // makes a region. In window mode even a long drag picks the window.
    const Case cases[] = {
        {"drag a region", true, {600, 500}, {800, 650}, QRectF(600, 500, 200, 150), std::nullopt},
        {"upward-left drag normalises", true, {800, 650}, {600, 500}, QRectF(600, 500, 200, 150), std::nullopt},
        {"3 pt drag is a click on the window", true, {200, 200}, {203, 202}, QRectF(100, 100, 400, 300), 7u},
        {"5 pt drag starts a region and forgets the window",
         true,
         {200, 200},
         {260, 230},
         QRectF(200, 200, 60, 30),
         std::nullopt},
        {"14 x 40 is dropped", true, {600, 500}, {614, 540}, std::nullopt, std::nullopt},
        {"15 x 15 stays", true, {600, 500}, {615, 515}, QRectF(600, 500, 15, 15), std::nullopt},
        {"window mode: a long drag ends like a click", false, {200, 200}, {450, 380}, QRectF(100, 100, 400, 300), 7u},
    };
    for (const Case& c : cases) {
        Fixture f(c.allowsArea);
        f.drag(c.from, c.to);
        EXPECT_EQ(f.view->selectionRect(), c.selection) << c.name;
        EXPECT_EQ(f.view->clickedWindow() ? std::optional<uint32_t>(f.view->clickedWindow()->windowID) : std::nullopt,
                  c.clickedWindow)
            << c.name;
        EXPECT_FALSE(f.view->isDragging()) << c.name;
    }
}

TEST(CaptureOverlayViewPointer, clickOnEmptySpaceLeavesNoSelectionAndHoversAgain) {
    Fixture f;
    f.view->pointerMoved({200, 200});
    ASSERT_TRUE(f.view->hoveredWindow());
    EXPECT_EQ(f.view->hoveredWindow()->windowID, 7u);
    f.drag({200, 200}, {202, 201});
    ASSERT_TRUE(f.view->selectionRect());
    EXPECT_TRUE(f.view->captureTarget()->window.has_value()); // the selection equals the clicked window
    // Moves the selection 20 to the right, from x 100 to 120, so it no longer matches the window's
    // bounds.
    f.drag({300, 300}, {320, 300});                           // moved: the window no longer applies
    EXPECT_FALSE(f.view->captureTarget()->window.has_value());
}

TEST(CaptureOverlayViewPointer, fullScreenModePicksTheWholeScreen) {
    Fixture f(true, true);
    int taken = 0;
    f.view->onEntireScreenSelected = [&] { ++taken; };
    f.view->pointerMoved({10, 10});
    EXPECT_TRUE(f.view->isScreenHovered());
    f.click({10, 10});
    EXPECT_EQ(f.view->selectionRect(), QRectF(0, 0, W, H));
    EXPECT_FALSE(f.view->isScreenHovered());
    EXPECT_EQ(taken, 1);
}

TEST(CaptureOverlayViewPointer, resizingByEachHandle) {
    const QRectF initial(300, 300, 200, 200);
    for (SelectionHandle h : SelectionHandles::allCases()) {
        if (h == SelectionHandle::none)
            continue;
        Fixture f;
        f.select(initial);
        const QPointF anchor = *SelectionGeometry::anchor(h, initial);
        f.drag(anchor, anchor + QPointF(30, -40));
        // The expected rectangle comes from SelectionGeometry, so this checks that the press picks
        // the right handle and passes the distance on, not the resize arithmetic.
        EXPECT_EQ(*f.view->selectionRect(), SelectionGeometry::resize(initial, h, 30, -40)) << int(h);
    }
}

TEST(CaptureOverlayViewPointer, movingTheSelectionStopsAtTheScreenEdge) {
    Fixture f;
    f.select({700, 300, 200, 100});
    // A move of 200,10 would put the right edge at 1100. The view is 1000 wide, so x stops at 1000
    // - 200 = 800, while y still takes its full 10.
    f.drag({800, 350}, {1000, 360});
    EXPECT_EQ(*f.view->selectionRect(), QRectF(800, 310, 200, 100));
}

TEST(CaptureOverlayViewPointer, selectToolPressOutsideEndsTheCaptureButDrawingToolsDoNot) {
    Fixture f;
    f.select({300, 300, 200, 200});
    // The same outside click is sent twice; just the tool differs. With a drawing tool a stray
    // press beside the selection must not lose the capture.
    f.view->selectTool(AnnotationTool::rect);
    f.click({50, 50});
    EXPECT_EQ(f.cancels, 0);
    f.view->selectTool(AnnotationTool::select);
    f.click({50, 50});
    EXPECT_EQ(f.cancels, 1);
}

TEST(CaptureOverlayViewPointer, drawingEachTool) {
    using K = AnnotationGeometry::Kind;
    // Tools drawn by a drag. Text and counter items are placed by a click and have tests of their
    // own.
    const std::pair<AnnotationTool, K> tools[] = {
        {AnnotationTool::rect, K::rect},           {AnnotationTool::filledRect, K::filledRect},
        {AnnotationTool::ellipse, K::ellipse},     {AnnotationTool::line, K::line},
        {AnnotationTool::arrow, K::arrow},         {AnnotationTool::pen, K::pen},
        {AnnotationTool::highlight, K::highlight}, {AnnotationTool::mosaic, K::mosaic},
        {AnnotationTool::spotlight, K::spotlight},
    };
    for (const auto& [tool, kind] : tools) {
        Fixture f;
        f.select({100, 100, 600, 500});
        f.view->selectTool(tool);
        f.drag({200, 200}, {205, 205}); // 7 points: below the drawing threshold
        EXPECT_TRUE(f.view->canvas().items.isEmpty()) << annotationToolRawValue(tool).toStdString();
        // 100 x 60 is well over the threshold. The finished item becomes the selected one and the
        // draft is cleared, so nothing half drawn stays behind.
        f.drag({200, 200}, {300, 260});
        ASSERT_EQ(f.view->canvas().items.size(), 1) << annotationToolRawValue(tool).toStdString();
        EXPECT_EQ(f.view->canvas().items.first().geometry.kind(), kind);
        EXPECT_EQ(f.view->canvas().selectedItemId, f.view->canvas().items.first().id);
        EXPECT_FALSE(f.view->draft().has_value());
    }
}

TEST(CaptureOverlayViewPointer, movingAnAnnotationIsOneUndoStepPerDrag) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::rect);
    f.drag({200, 200}, {300, 300});
    const QRectF drawn = f.view->canvas().items.first().bounds();
    f.view->selectTool(AnnotationTool::select);
    // Each drag starts 10 further right because the edge has moved with the drag before. Each also
    // sends four moves, so three undos return to the start only if a whole drag is one step.
    for (int i = 0; i < 3; ++i)
        f.drag({200.0 + 10 * i, 230}, {210.0 + 10 * i, 230}); // on the left edge, away from its handles
    EXPECT_EQ(f.view->canvas().items.first().bounds(), drawn.translated(30, 0));
    f.key(Qt::Key_Z, Qt::ControlModifier);
    f.key(Qt::Key_Z, Qt::ControlModifier);
    f.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.view->canvas().items.first().bounds(), drawn);
}

TEST(CaptureOverlayViewPointer, emptySpacePressWithAnnotationSelected) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::rect);
    f.drag({200, 200}, {300, 300});
    ASSERT_TRUE(f.view->canvas().selectedItem());
    f.drag({400, 400}, {500, 450}); // the rectangle tool deselects and starts a new rectangle
    EXPECT_EQ(f.view->canvas().items.size(), 2);
    f.view->selectTool(AnnotationTool::select);
    // 600,150 is inside the selection, which spans 100 to 700 and 100 to 600. A press outside it
    // would cancel the capture instead.
    f.click({600, 150}); // select tool: only deselects
    EXPECT_FALSE(f.view->canvas().selectedItem());
    EXPECT_EQ(f.cancels, 0);
    EXPECT_EQ(*f.view->selectionRect(), QRectF(100, 100, 600, 500));
}

TEST(CaptureOverlayViewPointer, countersFollowTheOverride) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::counter);
    // Placing a counter opens a label field, and a click while a field is open goes to committing
    // it. Closing it here lets the next click place a counter.
    for (int i = 0; i < 3; ++i) {
        f.click({150.0 + 100 * i, 150});
        f.view->commitTextEditing(true); // a click elsewhere: commits and deselects
    }
    // With no counter selected the change sets the next number instead of renumbering: the third
    // stays 3, the next is 5, and counting goes on from there to 6. The override is used up by
    // that one counter.
    f.view->applyStyleChange(AnnotationStyleChange::counterValue(5));
    f.click({500, 150});
    f.view->commitTextEditing(true); // a click elsewhere: commits and deselects
    f.click({600, 150});
    f.view->commitTextEditing(true); // a click elsewhere: commits and deselects
    QList<int> numbers;
    for (const AnnotationItem& item : f.view->canvas().items)
        numbers.append(item.geometry.number());
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3, 5, 6}));
    EXPECT_FALSE(f.view->counterSequence().nextValueOverride);
}

TEST(CaptureOverlayViewText, commitAndCancelRules) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::text);
    f.click({200, 300});
    ASSERT_TRUE(f.view->activeTextField());
    f.view->activeTextField()->setText(QStringLiteral("  \n "));
    f.view->commitTextEditing(false);
    EXPECT_TRUE(f.view->canvas().items.isEmpty()) << "blank text adds nothing";

    f.click({200, 300});
    f.view->activeTextField()->setText(QStringLiteral("x"));
    f.view->commitTextEditing(false);
    ASSERT_EQ(f.view->canvas().items.size(), 1);
    // A copy, needed because the item leaves the canvas while it is edited and is compared again
    // at the end.
    const AnnotationItem text = f.view->canvas().items.first();
    EXPECT_GE(text.geometry.rect().width(), 20);
    EXPECT_FALSE(f.view->canvas().selectedItemId) << "a new text is left unselected; an edited one is selected";

    // Re-editing and emptying removes it; one undo brings it back.
    f.view->selectTool(AnnotationTool::select);
    // Passing the existing item takes it off the canvas while the field is open. Committing it
    // empty is therefore a removal, and has to leave one undo step.
    f.view->beginTextEditing(text.geometry.text(), text, text.geometry.rect().topLeft());
    EXPECT_TRUE(f.view->canvas().items.isEmpty());
    f.view->activeTextField()->setText(QString());
    f.view->commitTextEditing(false);
    EXPECT_TRUE(f.view->canvas().items.isEmpty());
    f.view->applyCanvasHistory(CaptureOverlayView::HistoryStep::undo);
    ASSERT_EQ(f.view->canvas().items.size(), 1);

    // Escape while re-editing restores it unchanged and selected.
    f.view->beginTextEditing(text.geometry.text(), text, text.geometry.rect().topLeft());
    f.view->activeTextField()->setText(QStringLiteral("changed"));
    f.view->cancelOperation();
    ASSERT_EQ(f.view->canvas().items.size(), 1);
    EXPECT_EQ(f.view->canvas().items.first(), text);
    EXPECT_EQ(f.view->canvas().selectedItemId, text.id);
}

TEST(CaptureOverlayViewText, clickOutsideCommitsAndDeselectsWithoutStartingAnything) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::text);
    f.click({200, 300});
    f.view->activeTextField()->setText(QStringLiteral("hello"));
    // With the text tool active a click here would normally open a new field; this one is used up
    // by the commit.
    f.click({500, 500});
    EXPECT_FALSE(f.view->activeTextField());
    ASSERT_EQ(f.view->canvas().items.size(), 1);
    EXPECT_FALSE(f.view->canvas().selectedItemId);
}

TEST(CaptureOverlayViewText, counterLabelFieldSitsRightOfTheBadge) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::counter);
    f.click({300, 300});
    ASSERT_TRUE(f.view->activeTextField());
    const double size = f.view->style().counterFontSize; // 15: a = 14, b = 7
    EXPECT_EQ(size, 15);
    EXPECT_DOUBLE_EQ(f.view->textOrigin()->x(), 300 + 14 + 7 - 4);
    // Unlike blank text, an empty label does not discard the item: the counter stays, without a
    // label.
    f.view->commitTextEditing(false);
    ASSERT_EQ(f.view->canvas().items.size(), 1);
    EXPECT_TRUE(f.view->canvas().items.first().counterLabel.isEmpty());
}

TEST(CaptureOverlayViewKeyboard, shortcutsNeedAUsableRegion) {
    Fixture f;
    // Nothing is selected, so output and tool keys are turned down and passed on. Escape still
    // works, and with nothing to close it ends the capture.
    EXPECT_FALSE(f.key(Qt::Key_Space, {}, QStringLiteral(" ")));
    EXPECT_FALSE(f.key(Qt::Key_Return));
    EXPECT_FALSE(f.key(Qt::Key_R, {}, QStringLiteral("r")));
    EXPECT_TRUE(f.captures.isEmpty());
    EXPECT_TRUE(f.key(Qt::Key_Escape));
    EXPECT_EQ(f.cancels, 1);
}

TEST(CaptureOverlayViewKeyboard, outputKeys) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        CaptureOutputMode::Kind kind;
    };
    const Case cases[] = {
        {Qt::Key_Space, {}, CaptureOutputMode::Kind::copy},
        {Qt::Key_Return, {}, CaptureOutputMode::Kind::copy},
        {Qt::Key_C, Qt::ControlModifier, CaptureOutputMode::Kind::copy},
        {Qt::Key_S, Qt::ControlModifier, CaptureOutputMode::Kind::save},
        {Qt::Key_U, {}, CaptureOutputMode::Kind::upload},
    };
    FakeSecretStore keyring;
    // Without a stored session the upload row would show the sign-in requirement and record no
    // capture.
    keyring.items.insert(QString::fromLatin1(KeychainAccount::cloudSession), "session");
    for (const Case& c : cases) {
        Fixture f;
        f.select({100, 100, 300, 200});
        EXPECT_TRUE(f.key(c.key, c.mods));
        ASSERT_EQ(f.captures.size(), 1) << c.key;
        EXPECT_EQ(f.captures.first().mode.kind, c.kind) << c.key;
        EXPECT_EQ(f.captures.first().rect, QRectF(100, 100, 300, 200));
    }
}

TEST(CaptureOverlayViewOutputs, signedOutUploadShowsTheRequirementInsteadOfUploading) {
    // An empty store stands for being signed out. The key still counts as used, since the view
    // answers it with the popover.
    FakeSecretStore keyring;
    Fixture f;
    f.select({100, 100, 300, 200});
    EXPECT_TRUE(f.key(Qt::Key_U));
    EXPECT_TRUE(f.captures.isEmpty());
    const auto* title =
        f.view->toolbarView()->uploadRequirementPopover()->findChild<QLabel*>(QStringLiteral("requirementTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Sign in to share"));
}

TEST(CaptureOverlayViewKeyboard, toolKeysEditingKeysAndEscapeOrder) {
    Fixture f;
    f.select({100, 100, 600, 500});
    // Pressing the key of the active tool switches back to the select tool.
    EXPECT_TRUE(f.key(Qt::Key_R, {}, QStringLiteral("r")));
    EXPECT_EQ(f.view->activeTool(), AnnotationTool::rect);
    EXPECT_TRUE(f.key(Qt::Key_R, {}, QStringLiteral("r")));
    EXPECT_EQ(f.view->activeTool(), AnnotationTool::select);
    f.key(Qt::Key_A, {}, QStringLiteral("a"));
    EXPECT_EQ(f.view->activeTool(), AnnotationTool::arrow);
    f.drag({200, 200}, {300, 300});
    ASSERT_EQ(f.view->canvas().items.size(), 1);
    const AnnotationItem arrow = f.view->canvas().items.first();

    // Shift makes the step 10, a plain arrow key moves by 1, and up adds to y. Each press is its
    // own undo step: two undos return to the start and one redo gives back just the 10 to the
    // right.
    f.key(Qt::Key_Right, Qt::ShiftModifier);
    f.key(Qt::Key_Up);
    EXPECT_EQ(f.view->canvas().items.first().bounds(), arrow.bounds().translated(10, 1));
    f.key(Qt::Key_Z, Qt::ControlModifier);
    f.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.view->canvas().items.first().bounds(), arrow.bounds());
    f.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.view->canvas().items.first().bounds(), arrow.bounds().translated(10, 0));

    // Three stored actions (the built-ins are five).
    f.view->aiActionRailView()->actions = QList<AIAction>(ActionStore::shared().actions()).mid(0, 3);
    // With three actions, 4 is used up without effect, while 0 names no action and is passed on.
    EXPECT_FALSE(f.key(Qt::Key_0, {}, QStringLiteral("0"))); // 0 passes on
    EXPECT_TRUE(f.key(Qt::Key_4, {}, QStringLiteral("4")));  // no 4th AI action: nothing happens
    EXPECT_TRUE(f.captures.isEmpty());

    // Escape: text field, then the selected annotation, then the capture.
    f.view->selectTool(AnnotationTool::text);
    // A new field, not tied to an item: the canvas keeps its one arrow when the text is dropped.
    f.view->beginTextEditing(std::nullopt, std::nullopt, {400, 400});
    f.view->activeTextField()->setText(QStringLiteral("dropped"));
    EXPECT_TRUE(f.key(Qt::Key_Escape));
    EXPECT_FALSE(f.view->activeTextField());
    EXPECT_EQ(f.view->canvas().items.size(), 1);
    f.view->selectTool(AnnotationTool::select);
    // The redo left the arrow 10 to the right, running from 210,200 to 310,300, so this point lies
    // on its line.
    f.click({260, 250}); // on the arrow
    ASSERT_TRUE(f.view->canvas().selectedItem());
    f.key(Qt::Key_Escape);
    EXPECT_FALSE(f.view->canvas().selectedItem());
    EXPECT_EQ(f.cancels, 0);
    f.key(Qt::Key_Escape);
    EXPECT_EQ(f.cancels, 1);
}

TEST(CaptureOverlayViewKeyboard, deleteRemovesTheSelectedAnnotation) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::ellipse);
    f.drag({200, 200}, {300, 300});
    EXPECT_TRUE(f.key(Qt::Key_Backspace));
    EXPECT_TRUE(f.view->canvas().items.isEmpty());
    EXPECT_FALSE(f.key(Qt::Key_Delete)); // nothing selected: passed on
}

TEST(CaptureOverlayViewDrawing, veilKeepsTheSelectionClear) {
    Fixture f;
    f.select({100, 100, 300, 200});
    QImage out(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(200, 100, 50));
    {
        // The painter must be gone before the pixels are read, hence the block.
        QPainter painter(&out);
        f.view->drawOverlay(painter);
    }
    // Inside (y-up 250 → y-down 550) untouched; outside darkened by 0.65.
    EXPECT_EQ(out.pixelColor(250, int(H) - 250), QColor(200, 100, 50));
    // x 700 is past the selection's right edge at 400. A veil of 0.65 leaves 35 percent: red 200
    // becomes 70 and green 100 becomes 35.
    const QColor veiled = out.pixelColor(700, 100);
    EXPECT_NEAR(veiled.red(), 200 * 0.35, 2);
    EXPECT_NEAR(veiled.green(), 100 * 0.35, 2);
}

TEST(CaptureOverlayViewDrawing, nothingChosenShowsTheHintOverAFullVeil) {
    Fixture f;
    QImage out(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(200, 100, 50));
    {
        QPainter painter(&out);
        f.view->drawOverlay(painter);
    }
    // Without a selection the veil is lighter, leaving 55 percent: red 200 becomes 110. The pill
    // has to be more than 20 below that.
    EXPECT_NEAR(out.pixelColor(5, 5).red(), 200 * 0.55, 2);
    // The hint pill in the centre is darker still.
    EXPECT_LT(out.pixelColor(int(W / 2) - 150, int(H / 2)).red(), 200 * 0.55 - 20);
}

// The size label sits below the selection, where the toolbar goes too once the selection is made: the
// label then shows above it instead of half hidden behind the bar.
TEST(CaptureOverlayViewDrawing, sizeLabelGivesWayToTheToolbar) {
    // Returns the dark rows in the column 12 pixels in from the selection's left edge, counted
    // downwards in ascending order. The limit is 200 * 0.35 - 25 = 45, well under the veil's 70,
    // so the veil alone does not count.
    auto labelRows = [](Fixture& f) {
        QImage out(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
        out.fill(QColor(200, 100, 50));
        {
            QPainter painter(&out);
            f.view->drawOverlay(painter);
        }
        // The pill is far darker than the veil; it starts at the selection's left edge (x 100). The
        // selection itself (y-down 300…500, with its outline) is not looked at.
        QList<int> rows;
        for (int y = 0; y < int(H); ++y)
            if ((y < 296 || y > 504) && out.pixelColor(112, y).red() < 200 * 0.35 - 25)
                rows << y;
        return rows;
    };
    Fixture f;
    // Image rows count from the top: 800 - 500 = 300 for the upper edge and 800 - 300 = 500 for
    // the lower one.
    f.drag({100, 500}, {500, 300}); // y-up: the selection spans 300…500, with room below
    const QRect toolbar = f.view->toolbarView()->geometry();
    ASSERT_FALSE(f.view->toolbarView()->isHidden());
    ASSERT_GT(toolbar.top(), int(H) - 300); // the toolbar is below the selection
    const QList<int> rows = labelRows(f);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_LT(rows.last(), int(H) - 500); // above the selection's top edge
    // The label has to fit in the 24 rows directly above the selection, from 276 to 299; while
    // dragging, it has to fit in rows 501 to 524 below.
    EXPECT_GE(rows.first(), int(H) - 500 - 24);

    // Without the bars (while the selection is being dragged out) the label keeps its place below.
    Fixture dragging;
    // No release follows, so the drag is still going on and the toolbar stays hidden.
    dragging.view->pointerPressed({100, 500}, 1, {});
    dragging.view->pointerDragged({500, 300}, {});
    ASSERT_TRUE(dragging.view->toolbarView()->isHidden());
    const QList<int> below = labelRows(dragging);
    ASSERT_FALSE(below.isEmpty());
    EXPECT_GT(below.first(), int(H) - 300);
    EXPECT_LE(below.last(), int(H) - 300 + 24);
}

} // namespace

TEST(CaptureOverlayViewChrome, barsDriveTheViewAndFollowItsState) {
    Fixture f;
    f.select({100, 100, 500, 300});
    CaptureToolbarView* toolbar = f.view->toolbarView();
    CapturePropertiesBarView* properties = f.view->propertiesBarView();
    EXPECT_FALSE(toolbar->isHidden());
    EXPECT_TRUE(properties->isHidden()); // select tool, nothing selected

    // The button's handler is called directly. Choosing a drawing tool shows the properties bar,
    // and the bar offers the sizes that fit the tool.
    toolbar->toolClicked(toolbar->toolButtons().value(AnnotationTool::arrow));
    EXPECT_EQ(f.view->activeTool(), AnnotationTool::arrow);
    EXPECT_FALSE(properties->isHidden());
    EXPECT_EQ(properties->sizeMode(), CapturePropertiesBarView::SizeMode::stroke);

    // A size chosen in the bar becomes the style of the next annotation.
    properties->sizeOptionClicked(properties->sizeButtons().last());
    EXPECT_EQ(f.view->style().strokeWidth, 10);
    EXPECT_EQ(f.view->style().fontSize, 32);

    f.drag({200, 200}, {300, 250});
    ASSERT_EQ(f.view->canvas().items.size(), 1);
    EXPECT_EQ(f.view->canvas().items.first().strokeWidth, 10);
    toolbar->undoClicked();
    EXPECT_TRUE(f.view->canvas().items.isEmpty());
    toolbar->redoClicked();
    EXPECT_EQ(f.view->canvas().items.size(), 1);

    // The new arrow is selected, so the bar shows it; with nothing selected it shows the tool.
    EXPECT_TRUE(f.view->canvas().selectedItem().has_value());
    EXPECT_TRUE(f.key(Qt::Key_Escape));
    EXPECT_FALSE(f.view->canvas().selectedItem().has_value());
    EXPECT_EQ(f.cancels, 0);
    toolbar->toolClicked(toolbar->toolButtons().value(AnnotationTool::text));
    EXPECT_EQ(properties->sizeMode(), CapturePropertiesBarView::SizeMode::text);
    toolbar->toolClicked(toolbar->toolButtons().value(AnnotationTool::filledRect));
    EXPECT_EQ(properties->sizeMode(), CapturePropertiesBarView::SizeMode::opacity);
    EXPECT_EQ(f.view->opacity(), 1.0);

    toolbar->saveClicked();
    ASSERT_EQ(f.captures.size(), 1);
    EXPECT_EQ(f.captures.first().mode.kind, CaptureOutputMode::Kind::save);
    EXPECT_EQ(f.captures.first().canvas.items.size(), 1);
    // The fixture merely records the capture and does not close the view, so the cancel button can
    // still be tried afterwards.
    toolbar->cancelClicked();
    EXPECT_EQ(f.cancels, 1);
}

TEST(CaptureOverlayViewChrome, railFollowsItsSavedVisibilityAndDigitsRunItsActions) {
    Fixture f;
    f.select({300, 300, 300, 200});
    AIActionRailView* rail = f.view->aiActionRailView();
    EXPECT_TRUE(rail->isHidden()); // never switched on
    f.view->toolbarView()->aiActionsClicked();
    EXPECT_EQ(AIActionRailView::savedVisibility(), true);
    EXPECT_FALSE(rail->isHidden());
    EXPECT_TRUE(f.view->toolbarView()->aiActionButton()->isToolActive());
    // Beside the selection, on its trailing side, clear of the toolbar.
    const QRect railFrame = rail->geometry();
    EXPECT_EQ(railFrame.left(), 300 + 300 + 8);
    EXPECT_FALSE(railFrame.intersects(f.view->toolbarView()->geometry()));

    // The list is replaced directly, so the buttons are rebuilt by hand to match.
    rail->actions = {AIAction{QStringLiteral("a1"), QStringLiteral("Explain")}};
    rail->rebuildButtons();
    EXPECT_TRUE(f.key(Qt::Key_2, {}, QStringLiteral("2"))); // no second action: nothing runs
    EXPECT_FALSE(f.view->isFlashing());
    // Running an action starts the flash and takes the rail and toolbar off the screen. The digits
    // count from 1, so with one action the 2 above had nothing to run.
    EXPECT_TRUE(f.key(Qt::Key_1, {}, QStringLiteral("1")));
    EXPECT_TRUE(f.view->isFlashing());
    EXPECT_TRUE(rail->isHidden());
    EXPECT_TRUE(f.view->toolbarView()->isHidden());

    f.view->toolbarView()->aiActionsClicked();
    EXPECT_EQ(AIActionRailView::savedVisibility(), false);
}

TEST(CaptureOverlayViewText, returnCommitsAndEscapeCancelsInTheField) {
    Fixture f;
    f.select({100, 100, 600, 500});
    f.view->selectTool(AnnotationTool::text);
    f.click({300, 300});
    ASSERT_TRUE(f.view->activeTextField());
    // Keys go to the field itself and not through handleKey, which checks the field's own handling
    // of Return and Escape.
    QTest::keyClicks(f.view->activeTextField(), QStringLiteral("Hi"));
    QTest::keyClick(f.view->activeTextField(), Qt::Key_Return);
    EXPECT_FALSE(f.view->activeTextField());
    ASSERT_EQ(f.view->canvas().items.size(), 1);
    EXPECT_EQ(f.view->canvas().items.first().geometry.text(), QStringLiteral("Hi"));

    f.click({300, 450}); // the committed text was selected: this click only deselects it
    f.click({300, 450});
    ASSERT_TRUE(f.view->activeTextField());
    QTest::keyClicks(f.view->activeTextField(), QStringLiteral("dropped"));
    QTest::keyClick(f.view->activeTextField(), Qt::Key_Escape);
    EXPECT_FALSE(f.view->activeTextField());
    EXPECT_EQ(f.view->canvas().items.size(), 1);
}

TEST(CaptureOverlayViewPointer, doubleClicksEditATextAndRunTheFirstActionOnAWindow) {
    {
        Fixture f;
        f.select({100, 100, 600, 500});
        f.view->selectTool(AnnotationTool::text);
        f.click({300, 300});
        ASSERT_TRUE(f.view->activeTextField());
        f.view->activeTextField()->setText(QStringLiteral("Note"));
        f.view->commitTextEditing(false);
        f.view->selectTool(AnnotationTool::select);
        ASSERT_EQ(f.view->canvas().items.size(), 1);
        // The centre is read from the item because the size of a text depends on the font. A press
        // there with count 2 reopens the item with its text in the field.
        const QPointF inside = f.view->canvas().items.first().bounds().center();
        f.click(inside, 2);
        ASSERT_TRUE(f.view->activeTextField());
        EXPECT_EQ(f.view->activeTextField()->stringValue(), QStringLiteral("Note"));
        EXPECT_TRUE(f.view->canvas().items.isEmpty()); // the field stands in for the item while it is edited
    }
    {
        Fixture f;
        // No selection is made beforehand: the press has to pick the window under it and then run
        // the action on those bounds.
        f.view->aiActionRailView()->actions = {AIAction{QStringLiteral("a1"), QStringLiteral("Explain")}};
        f.click({200, 200}, 2);
        ASSERT_TRUE(f.view->selectionRect());
        EXPECT_EQ(*f.view->selectionRect(), QRectF(100, 100, 400, 300));
        EXPECT_TRUE(f.view->isFlashing()); // the rail's first action runs on the window
    }
}

// Mouse events as a real device sends them, through the top-level window and Qt's own routing to the
// widget under the pointer.
namespace {
// Puts the view in a shown window and swaps in defaults kept in a temporary file. Members are
// built in order, so the folder exists before the path of the defaults file is made from it, and
// top is the first of the three to be destroyed.
struct RoutedFixture : Fixture {
    RoutedFixture() {
        UserDefaults::setStandardForTesting(&defaults);
        top.resize(int(W), int(H));
        view->setParent(&top);
        view->move(0, 0);
        view->show();
        top.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
    }
    ~RoutedFixture() {
        // The fixture owns the view; the window must not delete it too.
        view->setParent(nullptr);
        // The defaults object dies with this fixture, so the shared pointer to it is cleared
        // first.
        UserDefaults::setStandardForTesting(nullptr);
    }
    // A point in the view's y-up points as the window sees it.
    static QPoint at(QPointF p) { return QPoint(int(p.x()), int(H - p.y())); }
    // Events are sent to the window, not the view, so Qt decides which widget receives them. The
    // handle exists once top has been shown.
    QWindow* window() { return top.windowHandle(); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    QWidget top;
};
} // namespace

TEST(CaptureOverlayViewRouting, ARealDoubleClickOnAWindowSelectsItAndRunsTheFirstActionOnce) {
    RoutedFixture f;
    f.view->aiActionRailView()->actions = {AIAction{QStringLiteral("a1"), QStringLiteral("Explain")}};
    // press, release, press + double-click, release
    QTest::mouseDClick(f.window(), Qt::LeftButton, {}, RoutedFixture::at({200, 200}));
    QTest::mouseRelease(f.window(), Qt::LeftButton, {}, RoutedFixture::at({200, 200}));
    ASSERT_TRUE(f.view->selectionRect());
    EXPECT_EQ(*f.view->selectionRect(), QRectF(100, 100, 400, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.captures.isEmpty(); }, 30000)) << "the first action ran";
    // What the last event started has run before it is judged.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    ASSERT_TRUE(Eventually::poolWorkSettled());
    ASSERT_EQ(f.captures.size(), 1) << "exactly once";
    EXPECT_EQ(f.captures.first().mode.kind, CaptureOutputMode::Kind::ai);
    EXPECT_EQ(f.captures.first().rect, QRectF(100, 100, 400, 300));
}

TEST(CaptureOverlayViewRouting, WithADrawingToolAClickOnTheCollapsedRailTabReachesTheView) {
    RoutedFixture f;
    // The rail is switched on and set to start collapsed before the selection brings it up.
    f.defaults.setValue(QString::fromLatin1(AIActionRailView::visibleKey), true);
    f.defaults.setValue(QString::fromLatin1(AIActionRailView::insideCollapsedKey), true);
    f.view->aiActionRailView()->actions = {AIAction{QStringLiteral("a1"), QStringLiteral("Explain")}};
    // A selection that fills the screen leaves the rail no room outside: it becomes a tab inside.
    f.select({4, 4, 992, 792});
    AIActionRailView* rail = f.view->aiActionRailView();
    ASSERT_FALSE(rail->isHidden());
    ASSERT_TRUE(rail->isCollapsible);
    ASSERT_FALSE(rail->isExpanded);
    f.view->selectTool(AnnotationTool::counter);
    // Kept for the comparison after the click. Since the view sits at 0,0 in the window, this
    // rectangle also serves as window coordinates, with y downwards.
    const QRect tab = rail->geometry();

    QTest::mouseClick(f.window(), Qt::LeftButton, {}, tab.center());
    EXPECT_FALSE(rail->isExpanded) << "the tab did not take the click";
    ASSERT_EQ(f.view->canvas().items.size(), 1) << "the counter went where the click landed";
    EXPECT_NE(rail->geometry(), tab) << "the tab stepped aside to the other corner";

    // With the select tool the tab is the rail's again.
    f.view->commitTextEditing(true);
    f.view->selectTool(AnnotationTool::select);
    QTest::mouseClick(f.window(), Qt::LeftButton, {}, rail->geometry().center());
    EXPECT_TRUE(rail->isExpanded);
}

// A screen that goes away while the overlay is open takes its window out of the overlay; with no
// screen left the capture ends as a cancel.
TEST(CaptureOverlayScreens, ARemovedScreenLeavesNoWindowBehind) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The frame takes the name and size of the real primary screen, so that the controller can
    // match it to that screen when the signal comes.
    CaptureFrame frame;
    frame.displayID = screen->name();
    frame.image = QImage(screen->geometry().size(), QImage::Format_RGB32);
    frame.image.fill(Qt::darkGray);
    frame.logicalSize = QSizeF(screen->geometry().size());
    int closes = 0;
    CaptureOverlayController overlay(
        {frame}, CaptureSelectionMode::area, [&] { ++closes; }, [](const CaptureOverlayResult&) {});
    overlay.show();
    ASSERT_EQ(overlay.windows().size(), 1);
    Q_EMIT qGuiApp->screenRemoved(screen);
    EXPECT_TRUE(overlay.windows().isEmpty()) << "no pointer to the screen's window is kept";
    EXPECT_FALSE(overlay.isOpen());
    // The callback must run once, not once for the window and again for the overlay.
    EXPECT_EQ(closes, 1);
}
