/*
 * Pins down the value types beneath the annotation editor: tool names, style defaults, geometry,
 * and items that combine a geometry with an id and drawing fields. Items are changed through
 * with...() calls that return a copy with the same id, and the constructors and copies bring bad
 * input into range. Equality is exact and covers the id, which lets other code detect any edit.
 * Rectangles are in y-up coordinates, so QRectF::topLeft() is the lower-left corner.
 */
#include "annotation/AnnotationGeometry.h"
#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTextGeometry.h"
#include "annotation/AnnotationTool.h"

#include <gtest/gtest.h>

// The list is in the order of allAnnotationTools(), and entries are paired by index, so reordering
// or renaming a tool fails here. Names must match exactly, including case; an unknown one gives an
// empty result rather than a default tool.
TEST(AnnotationTool, RawValuesRoundTripExactly) {
    const QStringList raws{"select", "rect",      "filledRect", "ellipse",   "line",    "arrow",
                           "pen",    "highlight", "mosaic",     "spotlight", "counter", "text"};
    // An assertion rather than an expectation, because the loop would read past the end of the
    // shorter list if the sizes differed.
    ASSERT_EQ(allAnnotationTools().size(), raws.size());
    for (int i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(annotationToolRawValue(allAnnotationTools()[i]), raws[i]);
        EXPECT_EQ(annotationToolFromRawValue(raws[i]), allAnnotationTools()[i]);
    }
    for (const char* bad : {"Rect", "", "Pixelate", "RECT"})
        EXPECT_FALSE(annotationToolFromRawValue(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(annotationArrowStyleFromRawValue("doubleEnded"), AnnotationArrowStyle::doubleEnded);
    EXPECT_FALSE(annotationArrowStyleFromRawValue("Curved"));
    EXPECT_EQ(allAnnotationArrowStyles().size(), 4);
    EXPECT_EQ(annotationTextStyleRawValue(AnnotationTextStyle::label), "label");
    EXPECT_EQ(allAnnotationTextStyles().size(), 3);
}

TEST(AnnotationStyle, DefaultsOptionsAndPalette) {
    const AnnotationStyle style = AnnotationStyle::makeDefault(Qt::red);
    EXPECT_EQ(style.strokeWidth, 4);
    EXPECT_EQ(style.mosaicStrokeWidth, 2);
    EXPECT_EQ(style.fontSize, 16);
    EXPECT_FALSE(style.textBackgroundColor);
    EXPECT_EQ(style.textStrokeWidth, 2);
    EXPECT_EQ(style.counterFontSize, 15);
    EXPECT_EQ(AnnotationStyle::strokeWidthOptions(), (QList<double>{2, 4, 6, 10}));
    EXPECT_EQ(AnnotationStyle::fontSizeOptions(), (QList<double>{14, 18, 24, 32}));
    EXPECT_EQ(AnnotationStyle::counterSizeOptions(), (QList<double>{11, 15, 19, 25}));
    // QColor::name() gives lower-case #rrggbb without alpha, so this compares the colours rounded
    // to 8 bits per channel.
    const QStringList hex{"#f23b30", "#007aff", "#33c759", "#ffcc00", "#1f1f24", "#8c8c94", "#d1d1d6", "#ff385e"};
    ASSERT_EQ(AnnotationStyle::palette().size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(AnnotationStyle::palette()[i].name(), hex[i]) << i;
}

TEST(AnnotationGeometry, EqualityAndTranslation) {
    // The same points in another order are another stroke, so points are compared in sequence.
    const auto pen1 = AnnotationGeometry::pen({{0, 0}, {1, 1}});
    const auto pen2 = AnnotationGeometry::pen({{1, 1}, {0, 0}});
    EXPECT_FALSE(pen1 == pen2);
    EXPECT_TRUE(AnnotationGeometry::pen({}) == AnnotationGeometry::pen({}));
    // Both hold the same rectangle; the kind alone makes them differ.
    EXPECT_FALSE(AnnotationGeometry::rect({0, 0, 5, 5}) == AnnotationGeometry::ellipse({0, 0, 5, 5}));
    // Tiny edits must count: Qt's fuzzy comparison would call these equal.
    EXPECT_FALSE(AnnotationGeometry::rect({0, 0, 5, 5}) == AnnotationGeometry::rect({0, 0, 5, 5.000000000001}));

    // Translation moves only the position: the centre goes from (10, 10) to (15, 7) and the number
    // stays 7.
    const auto counter = AnnotationGeometry::counter(7, {10, 10}).translated(5, -3);
    EXPECT_EQ(counter.number(), 7);
    EXPECT_EQ(counter.center(), QPointF(15, 7));
    // A non-ASCII letter, a character that needs two UTF-16 units and a CRLF line end. Moving a
    // text must not normalise or trim any of them, hence the comparison of bytes.
    const QString text = QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80\r\n");
    const auto moved = AnnotationGeometry::text(text, {1, 2, 30, 20}).translated(4, 4);
    EXPECT_EQ(moved.text().toUtf8(), text.toUtf8());
    EXPECT_EQ(moved.rect(), QRectF(5, 6, 30, 20));
    const auto line = AnnotationGeometry::arrow({0, 0}, {10, 0}).translated(1, 1);
    EXPECT_EQ(line.start(), QPointF(1, 1));
    EXPECT_EQ(line.end(), QPointF(11, 1));
}

TEST(AnnotationItem, ConstructorsFillTheirDefaults) {
    // Negative sizes are turned into positive ones: x = 10 with width -4 becomes x = 6 with width
    // 4. Later code can then rely on a box with a lower-left origin.
    const auto rect = AnnotationItem::rect({10, 10, -4, -6}, Qt::blue, 3);
    EXPECT_EQ(rect.geometry.rect(), QRectF(6, 4, 4, 6)) << "standardised";
    EXPECT_EQ(rect.fontSize, 16);
    EXPECT_EQ(rect.opacity, 1);
    EXPECT_EQ(rect.textStrokeWidth, 2);

    const auto spotlight = AnnotationItem::spotlight({0, 0, 10, 10});
    EXPECT_EQ(spotlight.color, QColor(Qt::black));
    EXPECT_DOUBLE_EQ(spotlight.opacity, 0.58);
    EXPECT_EQ(spotlight.cornerRadius, 8);
    EXPECT_EQ(spotlight.strokeWidth, 4);

    const auto highlight = AnnotationItem::highlight({0, 0, 10, 10}, Qt::yellow, 0.45);
    EXPECT_EQ(highlight.cornerRadius, 3);
    // The second argument is not the stroke width, which stays at 2.
    const auto mosaic = AnnotationItem::mosaic({0, 0, 10, 10}, 6);
    EXPECT_EQ(mosaic.strokeWidth, 2);
    const auto counter = AnnotationItem::counter(3, {0, 0}, Qt::red, 15);
    EXPECT_EQ(counter.fontSize, 15);
    EXPECT_TRUE(counter.counterLabel.isEmpty());
    // Each construction makes a new id, so two items with the same content are never equal.
    EXPECT_NE(AnnotationItem::rect({0, 0, 1, 1}, Qt::red, 1).id, AnnotationItem::rect({0, 0, 1, 1}, Qt::red, 1).id);
}

TEST(AnnotationItem, CopyWithChangeKeepsIdentityAndClamps) {
    const auto rect = AnnotationItem::rect({0, 0, 10, 10}, Qt::red, 2);
    // The same limits apply as for style changes: opacity stays within 0.05 to 1, and a corner
    // radius does not go below 0.
    EXPECT_DOUBLE_EQ(rect.withOpacity(0).opacity, 0.05);
    EXPECT_DOUBLE_EQ(rect.withOpacity(1.7).opacity, 1);
    EXPECT_EQ(rect.withCornerRadius(-2).cornerRadius, 0);
    EXPECT_EQ(rect.withColor(Qt::green).id, rect.id);
    EXPECT_EQ(rect.withCounterNumber(5), rect) << "other kinds come back unchanged";
    EXPECT_EQ(rect.withText("x"), rect);

    const auto counter = AnnotationItem::counter(3, {5, 5}, Qt::red, 15);
    // Counter numbers start at 1, so zero and negative values become 1.
    for (int value : {0, -5})
        EXPECT_EQ(counter.withCounterNumber(value).geometry.number(), 1);
    EXPECT_EQ(counter.withCounterNumber(9).geometry.center(), QPointF(5, 5));

    // An empty text still gets a frame 20 wide and one line high.
    const auto text = AnnotationItem::text("Hello", {10, 20, 1, 1}, Qt::black, AnnotationTextStyle::plain, std::nullopt,
                                           std::nullopt, 16, 2);
    const auto empty = text.withText("");
    // The expected height is worked out from the font found at run time, since metrics differ
    // between systems; a fixed number would fail on some of them.
    const AnnotationFontMetrics m = annotationFontMetrics(annotationBoldFont(16));
    EXPECT_EQ(empty.geometry.rect(), QRectF(10, 20, 20, std::ceil(m.ascender - m.descender) + 4));
    const auto bigger = text.withText("Hello").withFontSize(32);
    // Changing the font size measures the frame again, so the text must be set before the sizes
    // are compared.
    EXPECT_EQ(bigger.geometry.rect().topLeft(), QPointF(10, 20)) << "origin (lower-left) stays";
    EXPECT_GT(bigger.geometry.rect().width(), text.withText("Hello").geometry.rect().width());
}

TEST(AnnotationItem, EqualityComparesEveryField) {
    const auto a = AnnotationItem::counter(1, {0, 0}, Qt::red, 15);
    EXPECT_NE(a, a.withCounterLabel("Step"));
    // Only the id is changed, so the inequality below can come from nothing else.
    auto sameButId = a;
    sameButId.id = QUuid::createUuid();
    EXPECT_NE(a, sameButId);
    EXPECT_NE(a, a.withTextBackgroundColor(QColor(Qt::white)));
    // Nullopt is the default background, so setting it again yields an equal item.
    EXPECT_EQ(a.withTextBackgroundColor(std::nullopt), a);
    // The same colour in another colour model is another colour.
    EXPECT_NE(a.withColor(QColor(255, 0, 0)), a.withColor(QColor(255, 0, 0).toHsv()));
}

TEST(AnnotationItem, BoundsPerKind) {
    // The line runs from right to left, yet its bounds have a positive width.
    EXPECT_EQ(AnnotationItem::line({10, 0}, {0, 5}, Qt::red, 2).bounds(), QRectF(0, 0, 10, 5));
    // A pen without points has a zero rectangle at the origin, so bounds() needs no check for
    // emptiness.
    EXPECT_EQ(AnnotationItem::pen({}, Qt::red, 2).bounds(), QRectF(0, 0, 0, 0));
    // The smallest and largest coordinates may come from different points: x from -1 to 3 and y
    // from 2 to 9 give 4 x 7.
    EXPECT_EQ(AnnotationItem::pen({{3, 4}, {-1, 9}, {2, 2}}, Qt::red, 2).bounds(), QRectF(-1, 2, 4, 7));
    // A badge at font size 15 is 28 across, so it starts 14 before its centre: 50 - 14 = 36.
    EXPECT_EQ(AnnotationItem::counter(1, {50, 50}, Qt::red, 15).bounds(), QRectF(36, 36, 28, 28));
    const auto labelled = AnnotationItem::counter(1, {50, 50}, Qt::red, 15).withCounterLabel("Open");
    // A label widens the bounds to take in its own frame; code that used the badge alone would cut
    // the label off.
    EXPECT_EQ(labelled.bounds(), QRectF(36, 36, 28, 28).united(*labelled.counterLabelFrame()));
    EXPECT_DOUBLE_EQ(AnnotationItem::rect({0, 0, 1, 1}, Qt::red, 10).renderPadding(), 50 + 4 + 80);
}

TEST(AnnotationItem, HitTestPerKind) {
    struct Case {
        const char* what;
        AnnotationItem item;
        QPointF point;
        bool hit;
    };
    const auto ellipse = AnnotationItem::ellipse({0, 0, 100, 50}, Qt::red, 2);
    // Half the stroke is 10, more than the tolerance of 8, so 9.5 from the point is a hit and 10.5
    // is not.
    const auto pen1 = AnnotationItem::pen({{10, 10}}, Qt::red, 20);
    const auto arrow = AnnotationItem::arrow({0, 0}, {100, 0}, Qt::red, AnnotationArrowStyle::straight, 2);
    // All cases use a tolerance of 8. The grown rectangle runs from -8 to 18 and includes its
    // lower edge but not its upper one, whereas a line still counts at exactly 8. At (80, 17) the
    // arrow's shaft is 17 away, but the wing point is only 7 away. The counter's badge has a
    // radius of 14, so 20 from its centre lies within 14 + 8 = 22.
    const Case cases[] = {
        {"6 outside an ellipse on its axis", ellipse, {106, 25}, true},
        {"10 outside an ellipse on its axis", ellipse, {110, 25}, false},
        {"centre of an outline rectangle", AnnotationItem::rect({0, 0, 100, 100}, Qt::red, 2), {50, 50}, true},
        {"max edge of a rect grown by 8 is outside", AnnotationItem::rect({0, 0, 10, 10}, Qt::red, 2), {18, 5}, false},
        {"min edge of a rect grown by 8 is inside", AnnotationItem::rect({0, 0, 10, 10}, Qt::red, 2), {-8, 5}, true},
        {"empty pen", AnnotationItem::pen({}, Qt::red, 2), {0, 0}, false},
        {"one-point pen within stroke/2", pen1, {19.5, 10}, true},
        {"one-point pen beyond stroke/2", pen1, {20.5, 10}, false},
        {"line within tolerance", AnnotationItem::line({0, 0}, {100, 0}, Qt::red, 2), {50, 8}, true},
        {"line beyond tolerance", AnnotationItem::line({0, 0}, {100, 0}, Qt::red, 2), {50, 8.5}, false},
        // The head's wing point is at (80, 10); a point beside it misses the shaft but hits the barb.
        {"arrow barb", arrow, {80, 17}, true},
        {"beside the arrow shaft", arrow, {40, 17}, false},
        {"counter badge", AnnotationItem::counter(1, {0, 0}, Qt::red, 15), {20, 0}, true},
    };
    // The case text is printed on failure, as the loop's line number would not tell which row went
    // wrong.
    for (const Case& c : cases)
        EXPECT_EQ(c.item.contains(c.point, 8), c.hit) << c.what;
}
