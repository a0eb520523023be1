/*
 * Drives the text effect controls of the properties bar through clicks and setters and checks
 * which style changes it reports, and in what order. The fixture shows the bar in text mode with
 * red, plain text and records style changes in a list and size notifications in a counter. Tests
 * with preparatory steps clear the list afterwards, so that only the step under test is judged.
 */
#include "annotation/AnnotationColorPickerView.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationStyleChange.h"
#include "annotation/ColorPickerTriggerButton.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/SizeOptionButton.h"
#include "capture/chrome/TextEffectButton.h"
#include "ui/PopoverWindow.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using Change = AnnotationStyleChange;

struct TextBar : ::testing::Test {
    CapturePropertiesBarView bar;
    QList<Change> changes;
    int sizeChanges = 0;
    const QColor red = AnnotationStyle::palette()[0];
    const QColor yellow = AnnotationStyle::palette()[3];
    const QColor dark = AnnotationStyle::palette()[4];

    void SetUp() override {
        bar.move(100, 400);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        AnnotationStyle s = AnnotationStyle::makeDefault(red);
        // Removing both effects makes each test start from plain text whatever the default style
        // holds. The width 2 deliberately matches none of the offered widths 1.5, 3 and 5.
        s.textBackgroundColor.reset();
        s.textStrokeColor.reset();
        s.textStrokeWidth = 2;
        bar.configure(std::nullopt, AnnotationTool::text, s, std::nullopt);
        // The callbacks are attached after configure, so nothing from the initial setup is
        // recorded.
        bar.onStyleChange = [this](const Change& c) { changes << c; };
        bar.onPreferredSizeChanged = [this] { ++sizeChanges; };
    }
    // The enum value serves as the index, so the buttons must stay in the order of TextEffect.
    TextEffectButton* effect(TextEffect e) { return bar.textEffectButtons()[int(e)]; }
};

// The background expected for red text: each channel moves 84 % of the way to white, so 0 becomes
// 0.84 and 0.5 becomes 0.92.
QColor paleRed() {
    const QColor r = AnnotationStyle::palette()[0];
    auto blend = [](double c) { return float(c + (1 - c) * 0.84); };
    return QColor::fromRgbF(blend(r.redF()), blend(r.greenF()), blend(r.blueF()), 1);
}

} // namespace

TEST_F(TextBar, BackgroundFromPlainThenItsPopover) {
    EXPECT_TRUE(effect(TextEffect::plain)->isOptionSelected());
    EXPECT_TRUE(bar.textEffectColorButton()->isHidden());
    effect(TextEffect::background)->click();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].kind(), Change::Kind::textBackgroundColor);
    EXPECT_TRUE(annotationColorsMatch(*changes[0].colorValue(), paleRed()));
    EXPECT_FALSE(bar.textEffectColorButton()->isHidden());
    EXPECT_EQ(bar.textEffectColorButton()->buttonStyle(), ColorPickerTriggerButton::ButtonStyle::standard);
    EXPECT_EQ(bar.textEffectColorButton()->toolTip(), "Background color");
    EXPECT_GE(sizeChanges, 1);
    // The first click applied the effect; a click on the effect already active opens its popover
    // and reports no further change.
    effect(TextEffect::background)->click();
    EXPECT_TRUE(bar.textBgPopover()->isShown());
    const QRect popover = bar.textBgPopover()->geometry();
    const QPoint anchorTop = bar.textEffectColorButton()->mapToGlobal(QPoint(0, 0));
    // Global y grows downwards, so a popover above the button has the smaller bottom value.
    EXPECT_LE(popover.bottom(), anchorTop.y()) << "the popover opens above the colour button";
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(TextBar, OutlineReplacesBackgroundInOrder) {
    effect(TextEffect::background)->click();
    changes.clear();
    effect(TextEffect::outline)->click();
    // The removal is reported before the new effect, so a receiver applying the changes in turn
    // never holds both.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0], Change::textBackgroundColor(std::nullopt));
    EXPECT_EQ(changes[1], Change::textStrokeColor(QColor(Qt::white))) << "a dark text colour gets a white outline";
    EXPECT_EQ(bar.textEffectColorButton()->buttonStyle(), ColorPickerTriggerButton::ButtonStyle::ring);
    EXPECT_EQ(bar.textEffectColorButton()->toolTip(), "Outline color and width");
    // Back to background restores the last background.
    changes.clear();
    // The bar remembers the pale red although the background itself was removed in between.
    effect(TextEffect::background)->click();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0], Change::textStrokeColor(std::nullopt));
    EXPECT_TRUE(annotationColorsMatch(*changes[1].colorValue(), paleRed()));
}

TEST_F(TextBar, LightTextGetsADarkOutline) {
    bar.selectColor(yellow);
    changes.clear();
    effect(TextEffect::outline)->click();
    // Starting from plain text there is no background to take away, so only the outline is
    // reported.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], Change::textStrokeColor(dark));
}

TEST_F(TextBar, TextColourEqualToTheBackgroundSwapsTheBackground) {
    // This blue counts as the same colour as palette entry 1, so picking that entry for the text
    // would hide it against its background.
    bar.setTextDecorationColor(QColor::fromRgbF(0, 0.48f, 1), CapturePropertiesBarView::TextDecoration::background);
    changes.clear();
    bar.selectColor(AnnotationStyle::palette()[1]);
    ASSERT_EQ(changes.size(), 2);
    // The text colour comes first, followed by the background chosen to contrast with it.
    EXPECT_EQ(changes[0], Change::color(AnnotationStyle::palette()[1]));
    EXPECT_EQ(changes[1].kind(), Change::Kind::textBackgroundColor);
    EXPECT_TRUE(annotationColorsMatch(
        *changes[1].colorValue(), CapturePropertiesBarView::contrastingTextBackground(AnnotationStyle::palette()[1])));
}

TEST_F(TextBar, OutlineWidthOnPlainTextSwitchesToOutline) {
    // The width 2 is 0.5 away from 1.5 but 1 away from 3, so the nearest option is marked.
    EXPECT_TRUE(bar.textStrokeWidthButtons()[0]->isOptionSelected()) << "2 marks the 1.5 option";
    bar.textStrokeWidthButtons()[2]->click();
    // Plain text has no outline for a width to apply to, so an outline colour is reported before
    // the width of 5.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].kind(), Change::Kind::textStrokeColor);
    EXPECT_EQ(changes[1], Change::textStrokeWidth(5));
    EXPECT_TRUE(bar.textStrokeWidthButtons()[2]->isOptionSelected());
    QStringList tips;
    for (SizeOptionButton* b : bar.textStrokeWidthButtons())
        tips << b->toolTip();
    EXPECT_EQ(tips, QStringList({"1.5 pt outline", "3 pt outline", "5 pt outline"}));
}

TEST_F(TextBar, PickingNoneRemovesTheBackground) {
    effect(TextEffect::background)->click();
    changes.clear();
    sizeChanges = 0;
    // Without a background the text is plain again, so the colour button disappears and the bar
    // announces its new size once.
    bar.textBgColorPickerView()->selectColor(std::nullopt, true);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], Change::textBackgroundColor(std::nullopt));
    EXPECT_TRUE(bar.textEffectColorButton()->isHidden());
    EXPECT_EQ(sizeChanges, 1);
}

TEST_F(TextBar, LeavingTextModeClosesItsPopovers) {
    effect(TextEffect::outline)->click();
    // Opens the popover that belongs to the active effect, here the outline's.
    bar.textEffectColorClicked();
    EXPECT_TRUE(bar.textStrokePopover()->isShown());
    // Another tool has no use for text effects, so the open popover must close along with the
    // hidden controls.
    bar.configure(std::nullopt, AnnotationTool::arrow, AnnotationStyle::makeDefault(red), std::nullopt);
    EXPECT_FALSE(bar.textStrokePopover()->isShown());
    EXPECT_TRUE(bar.textEffectStack()->isHidden());
}

TEST_F(TextBar, SettersFromOutsideDeliverNothing) {
    bar.setSelectedTextStrokeColor(QColor(Qt::black));
    bar.setSelectedTextBackgroundColor(std::nullopt);
    bar.setSelectedTextStrokeWidth(3);
    // Setters take over a state the caller already knows; only the user's own choices are
    // reported.
    EXPECT_TRUE(changes.isEmpty());
    // The effect follows from the colours set: an outline colour without a background means
    // outline.
    EXPECT_EQ(bar.currentTextEffect(), TextEffect::outline);
    EXPECT_TRUE(bar.textStrokeWidthButtons()[1]->isOptionSelected());
}
