#include "annotation/AnnotationCounterSequence.h"
#include "annotation/AnnotationStyleChange.h"
#include "annotation/AnnotationTextFieldStyleTarget.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QFontInfo>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The list starts with a rectangle, so every test using it also checks that items other than
// counters are skipped when numbers are worked out.
QList<AnnotationItem> counters(const QList<int>& values) {
    QList<AnnotationItem> items{AnnotationItem::rect({0, 0, 5, 5}, Qt::red, 2)};
    for (int v : values)
        items.append(AnnotationItem::counter(v, {0, 0}, Qt::red, 15));
    return items;
}

// Keeps the last value given to each setter and counts the resizes, so tests can check calls
// without a real widget.
class RecordingTextField : public AnnotationTextFieldStyleTarget {
public:
    void setFont(const QFont& f) override { font = f; }
    void sizeToFitText() override { ++resizes; }
    void setTextColor(const QColor& c) override { color = c; }
    void setTextBackgroundColor(const std::optional<QColor>& c) override {
        background = c;
        // A background of nullopt looks the same as one that was never set; this flag tells the
        // two apart.
        backgroundSet = true;
    }
    QFont font;
    int resizes = 0;
    QColor color;
    std::optional<QColor> background;
    bool backgroundSet = false;
};

} // namespace

TEST(AnnotationCounterSequence, NaturalNumbering) {
    EXPECT_EQ(AnnotationCounterSequence::nextValue({}), 1);
    // The maximum counts, not the last value or the first gap: 5, 1, 2 gives 6, although 3 is
    // free.
    EXPECT_EQ(AnnotationCounterSequence::nextValue(counters({5, 1, 2})), 6);
    EXPECT_EQ(AnnotationCounterSequence::nextValue(counters({1, 2})), 3);
    // Saturating: a badge at INT_MAX is followed by INT_MAX, never by a wrapped negative number.
    EXPECT_EQ(AnnotationCounterSequence::nextValue(counters({std::numeric_limits<int>::max()})),
              std::numeric_limits<int>::max());
}

TEST(AnnotationCounterSequence, OverridesHoldUntilTheyMeetTheSequence) {
    AnnotationCounterSequence sequence;
    QList<AnnotationItem> items = counters({1, 2});
    // The natural number after 1 and 2 is already 3, so asking for 3 stores no override. Asking
    // for 10 differs and is stored.
    sequence.setNextValue(3, items);
    EXPECT_FALSE(sequence.nextValueOverride);
    sequence.setNextValue(10, items);
    EXPECT_EQ(sequence.nextValueOverride, 10);
    EXPECT_EQ(sequence.upcomingValue(items), 10);

    // Placing 10 makes the natural number 11 = 10 + 1: the override ends.
    items.append(AnnotationItem::counter(10, {0, 0}, Qt::red, 15));
    // The new counter must already be in the list when this is called, because the natural number
    // is worked out from that list and compared with the placed value plus one.
    sequence.didPlaceCounter(10, items);
    EXPECT_FALSE(sequence.nextValueOverride);
    EXPECT_EQ(sequence.upcomingValue(items), 11);

    // Numbers below 1 are raised to 1. That differs from the natural 3, so it is kept as an
    // override.
    sequence.setNextValue(-4, counters({1, 2}));
    EXPECT_EQ(sequence.nextValueOverride, 1);

    // Duplicates continue 2, 3, … until they catch up with the highest value.
    AnnotationCounterSequence duplicates{1};
    QList<AnnotationItem> four = counters({1, 2, 3, 4, 1});
    // The natural number is 5 while the next duplicate is 2, so the override moves on to 2 instead
    // of ending.
    duplicates.didPlaceCounter(1, four);
    EXPECT_EQ(duplicates.nextValueOverride, 2);

    // Placing a counter only advances an override that exists; it does not start one.
    AnnotationCounterSequence none;
    none.didPlaceCounter(7, counters({7}));
    EXPECT_FALSE(none.nextValueOverride);

    // Adding one to INT_MAX would be signed overflow, which is undefined in C++. The natural
    // number stays at INT_MAX too, and the override ends.
    AnnotationCounterSequence atMax{std::numeric_limits<int>::max()};
    atMax.didPlaceCounter(std::numeric_limits<int>::max(), counters({std::numeric_limits<int>::max()}));
    EXPECT_FALSE(atMax.nextValueOverride);
}

TEST(AnnotationStyleChange, AppliesToTheStyle) {
    AnnotationStyle style = AnnotationStyle::makeDefault(Qt::red);
    // The second argument decides which width is written: true changes the mosaic width and leaves
    // the ordinary one at its default of 4, false does the reverse.
    AnnotationStyleChange::strokeWidth(9).apply(style, true);
    EXPECT_EQ(style.mosaicStrokeWidth, 9);
    EXPECT_EQ(style.strokeWidth, 4);
    AnnotationStyleChange::strokeWidth(6).apply(style, false);
    EXPECT_EQ(style.strokeWidth, 6);
    AnnotationStyleChange::counterSize(19).apply(style, false);
    EXPECT_EQ(style.counterFontSize, 19);
    AnnotationStyleChange::textStrokeColor(QColor(Qt::white)).apply(style, false);
    EXPECT_EQ(style.textStrokeColor, QColor(Qt::white));
    const AnnotationStyle before = style;
    // Opacity and counter value belong to single items and have no field in the style, so these
    // calls change nothing.
    AnnotationStyleChange::opacity(0.3).apply(style, false);
    AnnotationStyleChange::counterValue(4).apply(style, false);
    EXPECT_EQ(style, before);
}

TEST(AnnotationStyleChange, AppliesToItemsOfTheRightKind) {
    const auto rect = AnnotationItem::rect({0, 0, 10, 10}, Qt::red, 2);
    // Opacity is clamped to 0.05 to 1, so an item cannot be made fully invisible.
    for (auto [value, expected] : {std::pair{0.0, 0.05}, {1.5, 1.0}, {0.05, 0.05}})
        EXPECT_DOUBLE_EQ(AnnotationStyleChange::opacity(value).apply(rect)->opacity, expected);
    EXPECT_FALSE(AnnotationStyleChange::counterValue(0).apply(rect));
    EXPECT_EQ(AnnotationStyleChange::color(QColor(Qt::green)).apply(rect)->id, rect.id);

    const auto counter = AnnotationItem::counter(4, {7, 8}, Qt::red, 15);
    // Renumbering clamps -3 to 1 and keeps the badge where it is.
    const auto renumbered = AnnotationStyleChange::counterValue(-3).apply(counter);
    EXPECT_EQ(renumbered->geometry.number(), 1);
    EXPECT_EQ(renumbered->geometry.center(), QPointF(7, 8));
    // For a counter, both kinds of change write the same fontSize field. For a text, counterSize
    // does not apply and gives no item.
    EXPECT_EQ(AnnotationStyleChange::fontSize(25).apply(counter)->fontSize, 25);
    EXPECT_EQ(AnnotationStyleChange::counterSize(19).apply(counter)->fontSize, 19);

    const auto text = AnnotationItem::text("Note", {30, 40, 1, 1}, Qt::black, AnnotationTextStyle::plain, std::nullopt,
                                           std::nullopt, 16, 2)
                          .withText("Note");
    EXPECT_FALSE(AnnotationStyleChange::counterSize(19).apply(text));
    const auto bigger = AnnotationStyleChange::fontSize(32).apply(text);
    // The frame is measured again at 32 points from the same lower-left origin (30, 40), so a
    // larger font extends it up and to the right.
    EXPECT_EQ(bigger->geometry.rect(), annotationTextFrame("Note", annotationBoldFont(32), {30, 40}));
    EXPECT_GT(bigger->geometry.rect().height(), text.geometry.rect().height()) << "grows upwards from its origin";
}

TEST(AnnotationStyleChange, AppliesToTheTextField) {
    RecordingTextField field;
    // The result is true here because the new font changed the field's size; the colour,
    // background and stroke changes below return false and cause no second resize.
    EXPECT_TRUE(AnnotationStyleChange::fontSize(24).apply(field));
    EXPECT_EQ(field.resizes, 1);
    EXPECT_EQ(field.font.pointSizeF(), 24);
    EXPECT_TRUE(field.font.bold());
    EXPECT_FALSE(AnnotationStyleChange::color(QColor(Qt::blue)).apply(field));
    EXPECT_EQ(field.color, QColor(Qt::blue));
    // Nullopt has to reach the setter, since that is how a background is removed.
    EXPECT_FALSE(AnnotationStyleChange::textBackgroundColor(std::nullopt).apply(field));
    EXPECT_TRUE(field.backgroundSet);
    EXPECT_FALSE(field.background);
    EXPECT_FALSE(AnnotationStyleChange::strokeWidth(3).apply(field));
    EXPECT_EQ(field.resizes, 1);
}

TEST(AnnotationStyleChange, Equality) {
    EXPECT_EQ(AnnotationStyleChange::textBackgroundColor(std::nullopt),
              AnnotationStyleChange::textBackgroundColor(std::nullopt));
    // The kind of change takes part in equality, so two kinds with the same payload, whether
    // nullopt or 4, are different.
    EXPECT_NE(AnnotationStyleChange::textBackgroundColor(std::nullopt),
              AnnotationStyleChange::textStrokeColor(std::nullopt));
    EXPECT_NE(AnnotationStyleChange::fontSize(4), AnnotationStyleChange::strokeWidth(4));
    EXPECT_EQ(AnnotationStyleChange::counterValue(3), AnnotationStyleChange::counterValue(3));
}
