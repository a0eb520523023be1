/*
 * Exercises the custom colour picker through its saturation and brightness square, hue slider, hex
 * field, recent swatches and eyedropper. The routes meet in onColorSelected, whose flag is false
 * for a finished drag, a completed code or a sample, and true for Return or a recent swatch.
 * Recent colours pass through the preferences, so anything a picker should show at the start is
 * recorded before it is built. The picker keeps a hue of its own, because greys do not have one.
 */
#include "ColorTestSupport.h"
#include "support/Eventually.h"

#include "annotation/AnnotationCustomColorPickerView.h"
#include "annotation/AnnotationScreenColorSampler.h"
#include "annotation/HexColorField.h"
#include "annotation/HueSliderView.h"
#include "annotation/SaturationBrightnessView.h"
#include "ui/ColorSwatchButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

struct Picks {
    // The handler captures `this`, so the recorder must not be copied or moved while the picker is
    // in use.
    explicit Picks(AnnotationCustomColorPickerView& picker) {
        picker.onColorSelected = [this](const QColor& c, bool f) { list.push_back({c, f}); };
    }
    std::vector<std::pair<QColor, bool>> list;
};

// Clears and types but does not begin an edit; callers call hexEditingBegan first.
void typeInto(QLineEdit* field, const QString& text) {
    field->clear();
    for (const QChar c : text)
        QTest::keyClick(field, c.toLatin1());
}

} // namespace

using CustomColorPickerTest = ColorStoreTest;

TEST_F(CustomColorPickerTest, HsbFromTheSelectedColourAndGreysKeepTheirHue) {
    struct Case {
        const char* name;
        QColor color;
        double hue, saturation, brightness;
    };
    // Applied in order to one picker: greys and black keep the hue of the colour before them.
    const std::vector<Case> cases{
        {"pure red", rgb(1, 0, 0), 0, 1, 1},
        {"blue", rgb(0, 0, 1), 2.0 / 3, 1, 1},
        {"grey", rgb(0.5, 0.5, 0.5), 2.0 / 3, 0, 0.5},
        {"black", rgb(0, 0, 0), 2.0 / 3, 0, 0},
        {"dark green", rgb(0, 0.5, 0), 1.0 / 3, 1, 0.5},
        {"white", rgb(1, 1, 1), 1.0 / 3, 0, 1},
    };
    AnnotationCustomColorPickerView picker(rgb(1, 0, 0));
    for (const Case& c : cases) {
        // QColor reports a hue of −1 for greys, so the picker has to keep the hue it had: grey and
        // black after blue stay at 2/3, or the slider would jump.
        picker.setSelectedColor(c.color);
        EXPECT_NEAR(picker.hue(), c.hue, 0.002) << c.name;
        EXPECT_NEAR(picker.saturation(), c.saturation, 0.002) << c.name;
        EXPECT_NEAR(picker.brightness(), c.brightness, 0.002) << c.name;
        // The slider holds its own hue and must follow the picker's.
        EXPECT_NEAR(picker.hueSlider()->hue, c.hue, 0.002) << c.name;
    }
    AnnotationCustomColorPickerView grey(rgb(0.3, 0.3, 0.3));
    // No colour came before this grey, so there is no earlier hue to keep.
    EXPECT_EQ(grey.hue(), 0); // a new picker's hue
    EXPECT_NEAR(grey.brightness(), 0.3, 0.002);
}

TEST_F(CustomColorPickerTest, RedPutsTheKnobsTopRightAndAtTheStartOfTheSlider) {
    AnnotationCustomColorPickerView picker(rgb(1, 0, 0));
    picker.show();
    EXPECT_EQ(picker.saturationBrightnessView()->size(), QSize(196, 124));
    // Full saturation is the right edge and full brightness the top, so the knob's centre lies on
    // the corner itself.
    EXPECT_EQ(picker.saturationBrightnessView()->knobCenter(), QPointF(196, 0));
    // Hue 0 sits 7 points in, where the track begins.
    EXPECT_EQ(picker.hueSlider()->knobCenter(), QPointF(7, 8));
    EXPECT_EQ(picker.width(), 220);
}

TEST_F(CustomColorPickerTest, PointsMapToClampedValues) {
    SaturationBrightnessView square;
    square.resize(196, 124);
    const struct {
        // Saturation is x / 196 and brightness 1 − y / 124, so (49, 93) gives 0.25 for both.
        // Points outside are clamped to the nearest edge, as happens when a drag leaves the
        // square.
        QPointF at;
        double s, b;
    } squareCases[] = {
        {{-10, 62}, 0, 0.5},
        {{98, 200}, 0.5, 0},
        {{300, -5}, 1, 1},
        {{49, 93}, 0.25, 0.25},
    };
    for (const auto& c : squareCases) {
        const auto [s, b] = square.valuesAt(c.at);
        EXPECT_DOUBLE_EQ(s, c.s);
        EXPECT_DOUBLE_EQ(b, c.b);
    }
    HueSliderView slider;
    slider.resize(196, 16);
    // The track runs from 7 to 189, 182 points long. 3 and 192 fall outside and are clamped; 98
    // gives 91 / 182 = 0.5.
    EXPECT_EQ(slider.hueAt(3), 0);
    EXPECT_EQ(slider.hueAt(7), 0);
    EXPECT_EQ(slider.hueAt(192), 1);
    EXPECT_DOUBLE_EQ(slider.hueAt(98), 0.5);
    slider.resize(10, 16); // track not above 1: divide by 1
    // 10 − 14 would be a negative length, so the result is (7.5 − 7) / 1.
    EXPECT_EQ(slider.hueAt(7.5), 0.5);
}

TEST_F(CustomColorPickerTest, DraggingChangesOnlyThePreviewUntilRelease) {
    AnnotationCustomColorPickerView picker(rgb(1, 0, 0));
    Picks picks(picker);
    picker.show();
    SaturationBrightnessView* square = picker.saturationBrightnessView();
    QTest::mousePress(square, Qt::LeftButton, {}, QPoint(98, 62));
    // In a move event the button argument is NoButton by Qt's convention; the held left button
    // goes in the next argument, which tells a drag from a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(147, 31), square->mapToGlobal(QPointF(147, 31)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Delivered before the call returns, so the checks can follow at once.
    QApplication::sendEvent(square, &move);
    EXPECT_TRUE(picks.list.empty());
    // While dragging, only the field's text moves on; the selected colour and the recent list wait
    // for the release.
    EXPECT_TRUE(colorNear(picker.selectedColor(), rgb(1, 0, 0)));
    EXPECT_NE(picker.hexField()->textField()->text(), "#FF0000");
    EXPECT_TRUE(picker.recentSwatches().isEmpty());
    EXPECT_TRUE(picker.recentLabel()->isHidden());

    QTest::mouseRelease(square, Qt::LeftButton, {}, QPoint(147, 31));
    // Press, move and release together make one pick, and it is not final.
    ASSERT_EQ(picks.list.size(), 1u);
    EXPECT_FALSE(picks.list[0].second);
    // 147 / 196 = 0.75 and 1 − 31 / 124 = 0.75.
    EXPECT_NEAR(picker.saturation(), 0.75, 0.01);
    EXPECT_NEAR(picker.brightness(), 0.75, 0.01);
    EXPECT_EQ(hexString(picks.list[0].first), picker.hexField()->textField()->text());
    // The release also records the colour, and the row with its label appears without building a
    // new picker.
    ASSERT_EQ(picker.recentSwatches().size(), 1);
    EXPECT_TRUE(picker.recentSwatches()[0]->isColorSelected());
    EXPECT_FALSE(picker.recentLabel()->isHidden());
    EXPECT_EQ(AnnotationColorPreferences::recentCustomColors().size(), 1);
}

TEST_F(CustomColorPickerTest, CommittedPaletteCodesAreSelectedButNotRecorded) {
    AnnotationCustomColorPickerView picker(rgb(1, 0, 0));
    Picks picks(picker);
    QLineEdit* field = picker.hexField()->textField();
    picker.hexEditingBegan();
    // The first code is a built-in palette colour and the second is within 0.015 of it, so neither
    // is recorded. The third is just beyond that limit.
    const struct {
        const char* code;
        int recentAfter;
    } cases[] = {{"FFCC00", 0}, {"FFCD00", 0}, {"FFD000", 1}};
    for (const auto& c : cases) {
        typeInto(field, QString::fromLatin1(c.code));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(hexString(picker.selectedColor()), QStringLiteral("#") + c.code);
        EXPECT_EQ(picker.recentSwatches().size(), c.recentAfter) << c.code;
    }
    // Each code: one live change at the sixth digit, then the final pick on Return.
    ASSERT_EQ(picks.list.size(), 6u);
    EXPECT_FALSE(picks.list[0].second);
    EXPECT_TRUE(picks.list[1].second);
}

TEST_F(CustomColorPickerTest, InvalidCodeIsRestored) {
    AnnotationCustomColorPickerView picker(rgb(0, 0, 1));
    Picks picks(picker);
    picker.hexEditingBegan();
    typeInto(picker.hexField()->textField(), "#12345");
    QTest::keyClick(picker.hexField()->textField(), Qt::Key_Return);
    EXPECT_EQ(picker.hexField()->textField()->text(), "#0000FF");
    // A second invalid text, this time given up by leaving the field instead of pressing Return;
    // both ways restore the code and report nothing.
    typeInto(picker.hexField()->textField(), "zz");
    picker.hexEditingEnded();
    EXPECT_EQ(picker.hexField()->textField()->text(), "#0000FF");
    EXPECT_TRUE(picks.list.empty());
}

TEST_F(CustomColorPickerTest, RecentSwatchMovesToTheFrontAndIsAFinalPick) {
    // The later recording comes first, so (0.1, 0.2, 0.3) is the swatch at index 1.
    AnnotationColorPreferences::recordRecentCustomColor(rgb(0.1, 0.2, 0.3));
    AnnotationColorPreferences::recordRecentCustomColor(rgb(0.6, 0.2, 0.3));
    AnnotationCustomColorPickerView picker(rgb(1, 0, 0));
    Picks picks(picker);
    ASSERT_EQ(picker.recentSwatches().size(), 2);
    EXPECT_EQ(picker.recentSwatches()[1]->toolTip(), "#1A334D");
    picker.recentColorClicked(picker.recentSwatches()[1]);
    ASSERT_EQ(picks.list.size(), 1u);
    EXPECT_TRUE(picks.list[0].second);
    EXPECT_TRUE(colorNear(AnnotationColorPreferences::recentCustomColors().first(), rgb(0.1, 0.2, 0.3)));
    // The list is fetched again because the click reordered it: the chosen colour is now at index
    // 0.
    EXPECT_TRUE(picker.recentSwatches()[0]->isColorSelected());
    EXPECT_FALSE(picker.recentSwatches()[1]->isColorSelected());
}

TEST_F(CustomColorPickerTest, EyedropperSampleIsOpaqueAndCancellingChangesNothing) {
    AnnotationCustomColorPickerView picker(rgb(1, 0, 0));
    Picks picks(picker);

    picker.eyedropperClicked();
    // The sampler may start after the click returns, so wait until it runs before finishing it by
    // hand.
    GF_TRY_VERIFY(picker.colorSampler() && picker.colorSampler()->isRunning());
    // Finishing without a colour is how a cancelled sampling ends.
    picker.colorSampler()->finish(std::nullopt);
    // Lets queued work run first; otherwise a late pick would go unnoticed by the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(picks.list.empty());
    EXPECT_TRUE(colorNear(picker.selectedColor(), rgb(1, 0, 0)));

    // A cancelled sampling must not block the next one.
    picker.eyedropperClicked();
    GF_TRY_VERIFY(picker.colorSampler() && picker.colorSampler()->isRunning());
    picker.colorSampler()->finish(rgb(0.2, 0.4, 0.6, 0.3));
    // The pick may arrive after finish() returns, hence the wait.
    GF_TRY_COMPARE(picks.list.size(), 1u);
    EXPECT_TRUE(colorNear(picks.list[0].first, rgb(0.2, 0.4, 0.6, 1)));
    // The sample is recorded as a recent colour although the pick is not final.
    EXPECT_FALSE(picks.list[0].second);
    EXPECT_FALSE(picker.colorSampler());
    EXPECT_EQ(picker.recentSwatches().size(), 1);
}
