/*
 * Follows a drag from start to commit: begin() fixes the tool and start point, each update()
 * rebuilds the item from that start to the current point, and itemToCommit() decides whether the
 * result is worth keeping. Shift and Alt are passed with every update, so they shape only the item
 * built by that update. Colours and widths come from the style, except where a tool has fixed
 * values of its own. Coordinates are y-up.
 */
#include "annotation/AnnotationDraft.h"

#include <gtest/gtest.h>
#include <numbers>

namespace {

// The mosaic width of 5 differs from the normal width of 4 and from the mosaic default of 2, so a
// test can see which one a tool used.
const AnnotationStyle kStyle = [] {
    AnnotationStyle style = AnnotationStyle::makeDefault(Qt::blue);
    style.mosaicStrokeWidth = 5;
    return style;
}();

// Runs a whole drag with a single update. The item is dereferenced unchecked, so use it only with
// tools that draw while dragging; select, counter and text leave the item empty.
AnnotationItem drag(AnnotationTool tool, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    AnnotationDraft draft = AnnotationDraft::begin(tool, from, kStyle);
    draft.update(to, mods, kStyle);
    return *draft.item;
}

// Point at the given distance and angle from the origin, with degrees turning anticlockwise as y
// points up.
QPointF polar(double length, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return {length * std::cos(a), length * std::sin(a)};
}

} // namespace

TEST(AnnotationDraft, ShiftSnapsSegmentsTo45DegreesKeepingLength) {
    // Angles go to the nearest multiple of 45, with the turning point at 22.5: 23 goes up to 45
    // and 22 down to 0, while -100 is nearer to -90 than to -135.
    for (auto [degrees, snapped] : {std::pair{23.0, 45.0}, {22.0, 0.0}, {-100.0, -90.0}}) {
        const auto line = drag(AnnotationTool::line, {0, 0}, polar(50, degrees), Qt::ShiftModifier);
        // Snapping goes through sine and cosine, so the ends are compared with a small tolerance,
        // not exactly.
        EXPECT_NEAR(line.geometry.end().x(), polar(50, snapped).x(), 1e-9) << degrees;
        EXPECT_NEAR(line.geometry.end().y(), polar(50, snapped).y(), 1e-9) << degrees;
    }
    // Alt does nothing to segments.
    const auto arrow = drag(AnnotationTool::arrow, {5, 5}, {30, 17}, Qt::AltModifier);
    EXPECT_EQ(arrow.geometry.start(), QPointF(5, 5));
    EXPECT_EQ(arrow.geometry.end(), QPointF(30, 17));
}

TEST(AnnotationDraft, BoxesWithShiftAndAlt) {
    // The longer side sets the square: dx = 0 and dy = -30 give a side of 30, reaching from y = 10
    // down to -20.
    EXPECT_EQ(drag(AnnotationTool::rect, {10, 10}, {10, -20}, Qt::ShiftModifier).geometry.rect(),
              QRectF(10, -20, 30, 30))
        << "dx = 0 counts as positive: the square lies right of and below the start";
    // Alt makes the start point the centre and Shift uses the larger distance, here 7 of 4 and 7.
    // The box therefore runs from 10 - 7 = 3 to 17 on both axes.
    EXPECT_EQ(drag(AnnotationTool::rect, {10, 10}, {14, 3}, Qt::ShiftModifier | Qt::AltModifier).geometry.rect(),
              QRectF(3, 3, 14, 14));
    // Alt alone keeps the two distances apart: 4 and 7 either side of (10, 10) give 8 x 14.
    EXPECT_EQ(drag(AnnotationTool::ellipse, {10, 10}, {14, 3}, Qt::AltModifier).geometry.rect(), QRectF(6, 3, 8, 14));
    // Dragging to the left still gives a box with positive width, starting at x = 4.
    EXPECT_EQ(drag(AnnotationTool::rect, {10, 10}, {4, 20}).geometry.rect(), QRectF(4, 10, 6, 10));
}

TEST(AnnotationDraft, FieldsPerTool) {
    const auto rect = drag(AnnotationTool::rect, {0, 0}, {10, 10});
    EXPECT_EQ(rect.color, QColor(Qt::blue));
    EXPECT_EQ(rect.strokeWidth, 4);
    EXPECT_EQ(rect.cornerRadius, 0);
    const auto filled = drag(AnnotationTool::filledRect, {0, 0}, {10, 10});
    EXPECT_EQ(filled.cornerRadius, 6);
    EXPECT_EQ(filled.opacity, 1);
    const auto highlight = drag(AnnotationTool::highlight, {0, 0}, {10, 10});
    EXPECT_DOUBLE_EQ(highlight.opacity, 0.45);
    EXPECT_EQ(highlight.cornerRadius, 3);
    const auto mosaic = drag(AnnotationTool::mosaic, {0, 0}, {10, 10});
    // Mosaic takes its own width from the style but not the blue colour. Spotlight likewise stays
    // black whatever the style says.
    EXPECT_EQ(mosaic.strokeWidth, 5);
    EXPECT_EQ(mosaic.color, AnnotationItem::systemRed());
    const auto spotlight = drag(AnnotationTool::spotlight, {0, 0}, {10, 10});
    EXPECT_EQ(spotlight.color, QColor(Qt::black));
    EXPECT_DOUBLE_EQ(spotlight.opacity, 0.58);
    EXPECT_EQ(spotlight.cornerRadius, 8);

    // The editor's choices.
    AnnotationDraft draft = AnnotationDraft::begin(AnnotationTool::rect, {0, 0}, kStyle);
    // An outlined rectangle ignores the opacity of 0.3 and stays at 1, and the negative corner
    // radius is raised to 0.
    draft.update({10, 10}, Qt::NoModifier, kStyle, 0.3, 1, -4, AnnotationArrowStyle::curved);
    EXPECT_EQ(draft.item->cornerRadius, 0);
    EXPECT_EQ(draft.item->opacity, 1);
    draft = AnnotationDraft::begin(AnnotationTool::arrow, {0, 0}, kStyle);
    draft.update({10, 10}, Qt::NoModifier, kStyle, std::nullopt, 1, std::nullopt, AnnotationArrowStyle::curved);
    EXPECT_EQ(draft.item->arrowStyle, AnnotationArrowStyle::curved);
    draft = AnnotationDraft::begin(AnnotationTool::filledRect, {0, 0}, kStyle);
    // The filled rectangle does use the given opacity, and the given radius of 2 replaces its
    // default of 6.
    draft.update({10, 10}, Qt::NoModifier, kStyle, 0.3, 1, 2, AnnotationArrowStyle::straight);
    EXPECT_DOUBLE_EQ(draft.item->opacity, 0.3);
    EXPECT_EQ(draft.item->cornerRadius, 2);
}

TEST(AnnotationDraft, UpdatesReturnThePreviousItemWithFreshIds) {
    AnnotationDraft draft = AnnotationDraft::begin(AnnotationTool::rect, {0, 0}, kStyle);
    // A box tool has no item until the first update, so there is no previous one to return.
    EXPECT_FALSE(draft.update({5, 5}, Qt::NoModifier, kStyle));
    // Copied because the next update replaces draft.item.
    const AnnotationItem first = *draft.item;
    EXPECT_EQ(draft.update({8, 8}, Qt::NoModifier, kStyle), first);
    // Each update builds a new item with a new id, so an id must not be held across updates.
    // Committing keeps the id of the latest one.
    EXPECT_NE(draft.item->id, first.id);
    EXPECT_EQ(draft.itemToCommit()->id, draft.item->id);

    // These tools do not draw by dragging; update() is harmless for them and leaves the item
    // empty.
    for (AnnotationTool tool : {AnnotationTool::select, AnnotationTool::counter, AnnotationTool::text}) {
        AnnotationDraft nothing = AnnotationDraft::begin(tool, {0, 0}, kStyle);
        EXPECT_FALSE(nothing.update({9, 9}, Qt::NoModifier, kStyle));
        EXPECT_FALSE(nothing.item);
    }
}

TEST(AnnotationDraft, CommitRule) {
    AnnotationDraft rect = AnnotationDraft::begin(AnnotationTool::rect, {0, 0}, kStyle);
    rect.update({20, 20}, Qt::NoModifier, kStyle);
    // Going back to the start leaves an empty box. Only the current item counts for the commit,
    // not how far the drag once reached.
    rect.update({0, 0}, Qt::NoModifier, kStyle);
    EXPECT_EQ(rect.item->geometry.rect(), QRectF(0, 0, 0, 0));
    EXPECT_FALSE(rect.itemToCommit());
    rect.update({0, 2}, Qt::NoModifier, kStyle);
    EXPECT_TRUE(rect.itemToCommit()) << "2 points high is enough";

    // Unlike a box, a pen stroke has its first point from begin() on. One point is not committed,
    // but a second one is enough even at a distance of 1.
    AnnotationDraft pen = AnnotationDraft::begin(AnnotationTool::pen, {3, 3}, kStyle);
    EXPECT_EQ(pen.item->geometry.points(), (QList<QPointF>{{3, 3}}));
    EXPECT_FALSE(pen.itemToCommit());
    pen.update({4, 3}, Qt::ShiftModifier | Qt::AltModifier, kStyle);
    EXPECT_EQ(pen.item->geometry.points(), (QList<QPointF>{{3, 3}, {4, 3}}));
    EXPECT_TRUE(pen.itemToCommit());
}
