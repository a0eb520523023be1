/*
 * Measures annotation text and builds arrow shapes, then compares the results with numbers worked
 * out by hand. The text tests go from splitting lines to measuring them, then to the padded frames
 * built on those measurements, so a wrong font metric shows up in several tests. The arrow tests
 * go from stroke metrics to the parts of an arrow (shaft, heads, corner or control point) and to
 * the finished path. The tests keep no state of their own, but the text numbers need the font
 * override that the global test environment sets before the first test runs.
 */
#include "annotation/AnnotationArrowGeometry.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QFontInfo>
#include <gtest/gtest.h>

TEST(AnnotationText, LinesSplitOnEveryLineBreakKind) {
    // The pair \r\n is a single break; taken as two, it would put an empty line between a and b.
    EXPECT_EQ(annotationTextLines("a\r\nb\rc"), (QStringList{"a", "b", "c"}));
    // A break at the end opens one more, empty line, and empty text still counts as one line.
    EXPECT_EQ(annotationTextLines("a\n"), (QStringList{"a", ""}));
    EXPECT_EQ(annotationTextLines(""), QStringList{""});
    EXPECT_EQ(annotationTextLines("a\n\nb"), (QStringList{"a", "", "b"}));
}

TEST(AnnotationText, MeasuresInPointsWithThePinnedFont) {
    const QFont font = annotationBoldFont(16);
    // QFontInfo reports the font that was really matched, so a machine without DejaVu Sans fails
    // here as well as in the numbers below.
    EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans");
    const AnnotationFontMetrics m = annotationFontMetrics(font);
    // DejaVu Sans: ascent 0.928 em, descent 0.236 em, whatever the screen's dpi.
    EXPECT_NEAR(m.ascender, 16 * 0.928, 1.0);
    EXPECT_NEAR(m.descender, -16 * 0.236, 1.0);

    const QSizeF empty = measureAnnotationText("", font, false);
    EXPECT_EQ(empty.width(), 0);
    // The descender is negative, so subtracting it adds the two: nominally 14.848 + 3.776 =
    // 18.624, rounded up to 19. Empty text has no width but keeps the height of a line.
    EXPECT_EQ(empty.height(), std::ceil(m.ascender - m.descender));
    const double oneLine = annotationTextBlockHeight(1, font);
    // Only the lines after the first add a line advance, hence 2 for three lines.
    EXPECT_EQ(annotationTextBlockHeight(3, font), oneLine + 2 * annotationLineHeight(font));
    EXPECT_EQ(measureAnnotationText("a\nb\nc", font, false).height(), annotationTextBlockHeight(3, font));

    // Trailing white space counts only when asked for.
    EXPECT_EQ(annotationLineWidth("Hi   ", font, false), annotationLineWidth("Hi", font, false));
    EXPECT_GT(annotationLineWidth("Hi   ", font, true), annotationLineWidth("Hi", font, true));
    // The widest line sets the width.
    EXPECT_EQ(measureAnnotationText("Hi\nHello there", font, false).width(),
              annotationLineWidth("Hello there", font, false));
    // A bigger font is proportionally wider: sizes are points, not screen pixels.
    EXPECT_NEAR(annotationLineWidth("Hello", annotationBoldFont(32), false),
                2 * annotationLineWidth("Hello", font, false), 1.5);
}

TEST(AnnotationText, FramesNeverNarrowerThan20) {
    const QFont font = annotationBoldFont(16);
    EXPECT_EQ(annotationTextFrame("", font, {3, 4}).width(), 20);
    EXPECT_EQ(annotationTextFrame("i", font, {3, 4}).width(), 20);
    const QRectF frame = annotationTextFrame("Hello", font, {3, 4});
    EXPECT_EQ(frame.topLeft(), QPointF(3, 4));
    // The frame adds 8 to the width and 4 to the height of the rounded-up text; the minimum of 20
    // applies to the width after that.
    EXPECT_EQ(frame.width(), std::ceil(annotationLineWidth("Hello", font, false)) + 8);
    EXPECT_EQ(frame.height(), std::ceil(annotationTextBlockHeight(1, font)) + 4);
}

TEST(AnnotationText, CounterLabelFrameFromTheBadgeCentre) {
    EXPECT_FALSE(annotationCounterLabelFrame("", {0, 0}, 15));
    for (auto [size, radius] : {std::pair{15.0, 14.0}, {11.0, 10.0}, {25.0, 23.0}})
        EXPECT_EQ(annotationBadgeRadius(size), radius);
    // Size 15: label font max(round(12), 11) = 12; r = 14.
    const QFont font = annotationSemiboldFont(12);
    const QSizeF measured = measureAnnotationText("Open", font, false);
    // The pill takes the larger of two heights: round(23.8) = 24 from the badge, or the text plus
    // 4 above and below, nominally 14 + 8 = 22 here.
    const double height = std::max(std::round(14 * 1.7), std::ceil(measured.height()) + 2 * 4);
    // The width counts from the badge centre: 14 to the rim, a gap of 7, the text, then 10 at the
    // far end.
    const double width = 14 + 7 + std::ceil(measured.width()) + 10;
    const auto frame = annotationCounterLabelFrame("Open", {100, 50}, 15);
    ASSERT_TRUE(frame);
    // The left edge is the badge centre itself, so the badge overlaps the start of the pill.
    EXPECT_EQ(*frame, QRectF(100, 50 - height / 2, width, height));
}

TEST(AnnotationText, DistanceToSegment) {
    EXPECT_DOUBLE_EQ(distanceToSegment({5, 3}, {0, 0}, {10, 0}), 3);
    // Beyond an end the distance runs to that end point: (-3, 4) gives √(9 + 16) = 5, where the
    // endless line would give 4.
    EXPECT_DOUBLE_EQ(distanceToSegment({-3, 4}, {0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ(distanceToSegment({13, 4}, {0, 0}, {10, 0}), 5);
    // A segment of no length counts as a point; projecting onto it would divide by zero.
    EXPECT_DOUBLE_EQ(distanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
}

TEST(AnnotationArrow, MetricsForStrokeWidths) {
    struct Case {
        double w, head, half, tail, shaft;
    };
    // The sizes do not grow in step with the stroke: four times the width only doubles the head,
    // from 20 to 40.
    for (const Case& c : {Case{2, 20, 10, 0.75, 2.25}, Case{8, 40, 20, 1.6, 6}}) {
        const auto m = AnnotationArrowMetrics::forStrokeWidth(c.w);
        EXPECT_DOUBLE_EQ(m.headLength, c.head);
        EXPECT_DOUBLE_EQ(m.headHalfWidth, c.half);
        EXPECT_DOUBLE_EQ(m.tailHalfWidth, c.tail);
        EXPECT_DOUBLE_EQ(m.shaftHalfWidthAtHead, c.shaft);
    }
}

TEST(AnnotationArrow, NoShapeAtFourPointsOrLess) {
    // The limit itself is excluded: a length of exactly 4 gives an empty path. Both lengths are
    // far below the 20-point head, so a short arrow must still get a shape.
    EXPECT_TRUE(annotationArrowPath({0, 0}, {4, 0}, 2, AnnotationArrowStyle::straight).isEmpty());
    EXPECT_FALSE(annotationArrowPath({0, 0}, {4.01, 0}, 2, AnnotationArrowStyle::straight).isEmpty());
}

TEST(AnnotationArrow, StraightShapeCoversShaftAndHead) {
    const QPainterPath path = annotationArrowPath({0, 0}, {100, 0}, 2, AnnotationArrowStyle::straight);
    EXPECT_TRUE(path.contains(QPointF(50, 0)));
    // At 17 points from the tip the head reaches 17 × 10 / 20 = 8.5 to the side, so 7 is inside.
    EXPECT_TRUE(path.contains(QPointF(83, 7))) << "inside the head near its wing";
    EXPECT_FALSE(path.contains(QPointF(50, 4))) << "the shaft is thinner than the head";
    EXPECT_NEAR(path.boundingRect().right(), 100, 0.01);
    EXPECT_NEAR(path.boundingRect().left(), -0.75, 0.01) << "round tail cap";
}

TEST(AnnotationArrow, ElbowBendsAtTheEndColumn) {
    auto parts = annotationArrowParts({0, 0}, {100, 100}, 2, AnnotationArrowStyle::elbow);
    ASSERT_TRUE(parts);
    // The first leg is horizontal, so the corner takes its x from the end and its y from the
    // start.
    EXPECT_EQ(parts->corner, QPointF(100, 0));
    EXPECT_EQ(parts->shaft.size(), 3);
    // The head points straight up: its notch lies straight below the tip.
    EXPECT_NEAR(parts->heads[0][2].x(), 100, 1e-9);
    EXPECT_LT(parts->heads[0][2].y(), 100);

    // A rise of 0.5 is too short for a second leg, so the elbow falls back to exactly the straight
    // arrow.
    parts = annotationArrowParts({0, 0}, {100, 0.5}, 2, AnnotationArrowStyle::elbow);
    const auto straight = annotationArrowParts({0, 0}, {100, 0.5}, 2, AnnotationArrowStyle::straight);
    ASSERT_TRUE(parts && straight);
    EXPECT_EQ(parts->shaft, straight->shaft);
    EXPECT_EQ(parts->heads, straight->heads);
}

TEST(AnnotationArrow, CurvedBulgeIsCappedAndShaftCoversAFifth) {
    const auto parts = annotationArrowParts({0, 0}, {1000, 0}, 2, AnnotationArrowStyle::curved);
    ASSERT_TRUE(parts);
    // This is the control point, not a point on the curve: midway, the curve rises only half as
    // far, to 30.
    EXPECT_EQ(parts->control, QPointF(500, 60)) << "bulge capped at 60, to the left of travel";
    EXPECT_EQ(parts->shaft.size(), 33);
    // A short arrow: the head would eat the whole curve, but the shaft still covers 20 % of it.
    const auto shortArrow = annotationArrowParts({0, 0}, {6, 0}, 2, AnnotationArrowStyle::curved);
    ASSERT_TRUE(shortArrow);
    const QPointF C = shortArrow->control;
    const double s = 0.2;
    // The quadratic Bézier point at 0.2, with weights 0.64, 0.32 and 0.04. Taking the control
    // point from the result keeps this check independent of the bulge size.
    const QPointF expected = (1 - s) * (1 - s) * QPointF(0, 0) + 2 * s * (1 - s) * C + s * s * QPointF(6, 0);
    EXPECT_NEAR(shortArrow->shaft.last().x(), expected.x(), 1e-9);
    EXPECT_NEAR(shortArrow->shaft.last().y(), expected.y(), 1e-9);
}

TEST(AnnotationArrow, DoubleEndedHasTwoHeadsConstantWidthNoCap) {
    const auto parts = annotationArrowParts({0, 0}, {100, 0}, 2, AnnotationArrowStyle::doubleEnded);
    ASSERT_TRUE(parts);
    EXPECT_FALSE(parts->roundTailCap);
    EXPECT_EQ(parts->heads.size(), 2);
    EXPECT_DOUBLE_EQ(parts->shaftStartHalfWidth, 1.8);
    EXPECT_DOUBLE_EQ(parts->shaftEndHalfWidth, 1.8);
    // The shaft stops 10 points from either tip, half the head length for this stroke, so it ends
    // within the heads.
    EXPECT_EQ(parts->shaft, (QList<QPointF>{{10, 0}, {90, 0}}));
}

TEST(AnnotationArrow, TaperedOutline) {
    // Points this close together collapse into one, which leaves no direction to offset from.
    EXPECT_TRUE(taperedStrokeOutline({{0, 0}, {0.005, 0}, {0, 0.009}}, 1, 2).isEmpty());
    const QList<QPointF> outline = taperedStrokeOutline({{0, 0}, {10, 0}}, 1, 3);
    // The outline runs along the left side to the end and back along the right side, with the
    // half-width growing from 1 to 3.
    EXPECT_EQ(outline, (QList<QPointF>{{0, 1}, {10, 3}, {10, -3}, {0, -1}}));
    // A right-angle corner gets a mitre: half-width ÷ cos 45°.
    const QList<QPointF> corner = taperedStrokeOutline({{0, 0}, {10, 0}, {10, 10}}, 1, 1);
    // The mitre is 1 / cos 45° ≈ 1.414 long on the diagonal, which moves the inner corner from
    // (10, 0) to (9, 1).
    EXPECT_NEAR(corner[1].x(), 10 - 1, 1e-9);
    EXPECT_NEAR(corner[1].y(), 1, 1e-9);
}
