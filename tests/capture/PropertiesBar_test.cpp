/*
 * Drives a real properties bar through configure(), its setters and simulated clicks, then checks
 * what it shows and what it reports. Most tests configure the bar with a selected item or a tool
 * plus a style, and read back the size mode, the marked option, the visible sections and the
 * tooltips. The click tests hang a Recorder, or a lambda that applies the change to a style, on
 * onStyleChange before they click. Buttons and swatches are addressed by index throughout, so the
 * tests depend on the order of the options and of the palette.
 */
#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationStyleChange.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CustomColorButton.h"
#include "capture/chrome/SizeOptionButton.h"
#include "capture/chrome/StepperGlyphButton.h"
#include "ui/CaptureGlassSurfaceView.h"
#include "ui/ColorSwatchButton.h"
#include "ui/PopoverWindow.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Mode = CapturePropertiesBarView::SizeMode;
using Kind = SizeOptionButton::Glyph::Kind;

// Gives the index of the marked button, or nothing if no button is marked. Two marked buttons fail
// the calling test from in here, and the later index is then returned.
std::optional<int> markedOption(const CapturePropertiesBarView& bar) {
    std::optional<int> marked;
    for (SizeOptionButton* b : bar.sizeButtons())
        if (b->isOptionSelected()) {
            EXPECT_FALSE(marked.has_value()) << "only one option is marked";
            marked = b->index();
        }
    return marked;
}

// Collects what the bar reports. The callbacks capture this recorder by address, so it has to stay
// in place, neither moved nor copied, for as long as the bar can call them.
struct Recorder {
    QList<AnnotationStyleChange> changes;
    int sizeChanges = 0;
    void attach(CapturePropertiesBarView& bar) {
        bar.onStyleChange = [this](const AnnotationStyleChange& c) { changes << c; };
        bar.onPreferredSizeChanged = [this] { ++sizeChanges; };
    }
};

// The sizes are picked so that the marked index tells which field the bar read: a stroke of 6 is
// option 2, while a mosaic stroke of 10 is option 3. The colour is palette entry 1, which differs
// from the entry 0 that a fresh bar marks. Opacity keeps its value from makeDefault.
AnnotationStyle style() {
    AnnotationStyle s = AnnotationStyle::makeDefault(AnnotationStyle::palette()[1]);
    s.strokeWidth = 6;
    s.mosaicStrokeWidth = 10;
    s.fontSize = 32;
    s.counterFontSize = 19;
    return s;
}

} // namespace

TEST(PropertiesBar, FreshBar) {
    CapturePropertiesBarView bar;
    EXPECT_EQ(bar.sizeMode(), Mode::stroke);
    EXPECT_EQ(markedOption(bar), 1);
    EXPECT_TRUE(bar.colorSwatches()[0]->isColorSelected());
    EXPECT_FALSE(bar.colorStack()->isHidden());
    EXPECT_TRUE(bar.textEffectStack()->isHidden());
    EXPECT_TRUE(bar.counterStepper()->isHidden());
    EXPECT_EQ(bar.height(), 34);
    // Half of the height of 34, which makes the ends full half-circles.
    EXPECT_DOUBLE_EQ(bar.glassSurface()->cornerRadius(), 17);
    QStringList names;
    for (ColorSwatchButton* s : bar.colorSwatches())
        names << s->toolTip();
    // Fixes the swatch order that the later tests rely on by index, such as 0 for red, 2 for green
    // and 6 for light grey.
    EXPECT_EQ(names, QStringList({"Red", "Blue", "Green", "Yellow", "Black", "Slate Gray", "Light Gray", "Pink"}));
    EXPECT_EQ(bar.customColorButton()->toolTip(), "Custom color");
}

// One bar goes through all the rows, so a row also checks that the previous tool's state is
// undone: mosaic hides the colours and the filled rectangle after it must bring them back.
TEST(PropertiesBar, SectionsPerTool) {
    struct Case {
        AnnotationTool tool;
        Mode mode;
        int marked;
        bool colorHidden, textShown, stepperShown;
        Kind glyph;
        QString firstTip;
    };
    // The marked column follows from style(): stroke 6 gives 2, mosaic stroke 10 gives 3, badge
    // size 19 gives 2 and font size 32 gives 3. The filled rectangle's 3 comes from the default
    // opacity.
    const Case cases[] = {
        {AnnotationTool::select, Mode::stroke, 2, false, false, false, Kind::line, "2 pt stroke"},
        {AnnotationTool::rect, Mode::stroke, 2, false, false, false, Kind::line, "2 pt stroke"},
        {AnnotationTool::pen, Mode::stroke, 2, false, false, false, Kind::line, "2 pt stroke"},
        {AnnotationTool::spotlight, Mode::stroke, 2, false, false, false, Kind::line, "2 pt stroke"},
        {AnnotationTool::mosaic, Mode::stroke, 3, true, false, false, Kind::line, "2 pt stroke"},
        {AnnotationTool::filledRect, Mode::opacity, 3, false, false, false, Kind::opacity, "25% opacity"},
        {AnnotationTool::counter, Mode::counter, 2, false, false, true, Kind::badge, "Small badge"},
        {AnnotationTool::text, Mode::text, 3, false, true, false, Kind::letter, "14 pt text"},
    };
    CapturePropertiesBarView bar;
    for (const Case& c : cases) {
        const auto what = annotationToolRawValue(c.tool).toStdString();
        // The next number 4 is passed for all tools, so where the stepper is absent the tool is
        // the reason, not a lack of a number.
        bar.configure(std::nullopt, c.tool, style(), 4);
        EXPECT_EQ(bar.sizeMode(), c.mode) << what;
        EXPECT_EQ(markedOption(bar), c.marked) << what;
        EXPECT_EQ(bar.isColorHidden(), c.colorHidden) << what;
        EXPECT_EQ(bar.colorStack()->isHidden(), c.colorHidden) << what;
        // The bar is never shown here, so isVisible() would be false for all its children.
        // isHidden() still tells which sections were hidden on purpose.
        EXPECT_EQ(!bar.textEffectStack()->isHidden(), c.textShown) << what;
        EXPECT_EQ(!bar.counterStepper()->isHidden(), c.stepperShown) << what;
        EXPECT_EQ(bar.sizeButtons()[0]->glyph().kind, c.glyph) << what;
        EXPECT_EQ(bar.sizeButtons()[0]->toolTip(), c.firstTip) << what;
        // Holds in the mosaic row too: the colour stays selected while its section is hidden.
        EXPECT_TRUE(bar.colorSwatches()[1]->isColorSelected()) << what;
    }
    QStringList tips;
    bar.configure(std::nullopt, AnnotationTool::counter, style(), std::nullopt);
    for (SizeOptionButton* b : bar.sizeButtons())
        tips << b->toolTip();
    EXPECT_EQ(tips, QStringList({"Small badge", "Medium badge", "Large badge", "Extra large badge"}));
    EXPECT_TRUE(bar.counterStepper()->isHidden()) << "no next number: no stepper";
}

// The values of a selected item win over those of the style. Opacity 0.5 marks option 1 and green
// marks swatch 2, although style() carries palette entry 1.
TEST(PropertiesBar, SelectedItemDecides) {
    CapturePropertiesBarView bar;
    const QColor green = AnnotationStyle::palette()[2];
    bar.configure(AnnotationItem::filledRect({0, 0, 10, 10}, green, 0.5, 0), AnnotationTool::select, style(), 1);
    EXPECT_EQ(bar.sizeMode(), Mode::opacity);
    EXPECT_EQ(markedOption(bar), 1);
    EXPECT_TRUE(bar.colorSwatches()[2]->isColorSelected());
    // With the text tool active a filled rectangle shows its stroke width.
    bar.configure(AnnotationItem::filledRect({0, 0, 10, 10}, green, 0.5, 0), AnnotationTool::text, style(), 1);
    EXPECT_EQ(bar.sizeMode(), Mode::stroke);
    // The item's own number 7 is shown, not the next number 1 passed to configure, and its size 25
    // marks option 3 where the style's 19 would mark 2. Since 7 is above the minimum of 1, the
    // minus button is enabled.
    bar.configure(AnnotationItem::counter(7, {5, 5}, green, 25), AnnotationTool::select, style(), 1);
    EXPECT_EQ(bar.sizeMode(), Mode::counter);
    EXPECT_EQ(markedOption(bar), 3);
    EXPECT_EQ(bar.counterValueLabel()->text(), "7");
    EXPECT_TRUE(bar.counterDecrementButton()->isEnabled());
    bar.configure(AnnotationItem::mosaic({0, 0, 10, 10}, 6), AnnotationTool::select, style(), 1);
    EXPECT_TRUE(bar.isColorHidden());
    // Width 10 marks option 3, where the style's 6 would mark 2. The colours hidden for the mosaic
    // item before it must be back.
    bar.configure(AnnotationItem::line({0, 0}, {5, 5}, green, 10), AnnotationTool::rect, style(), 1);
    EXPECT_EQ(bar.sizeMode(), Mode::stroke);
    EXPECT_EQ(markedOption(bar), 3);
    EXPECT_FALSE(bar.isColorHidden());
}

TEST(PropertiesBar, CounterStepper) {
    CapturePropertiesBarView bar;
    Recorder r;
    r.attach(bar);
    // The counter starts at 1: a next number of 0 is shown as 1, and minus is disabled at both 0
    // and 1.
    for (const auto& [next, label, minus] : {std::tuple{0, "1", false}, {1, "1", false}, {7, "7", true}}) {
        bar.configure(std::nullopt, AnnotationTool::counter, style(), next);
        EXPECT_EQ(bar.counterValueLabel()->text(), label);
        EXPECT_EQ(bar.counterDecrementButton()->isEnabled(), minus);
        EXPECT_TRUE(bar.counterIncrementButton()->isEnabled());
    }
    bar.configure(std::nullopt, AnnotationTool::counter, style(), 2);
    r.changes.clear();
    bar.counterDecrementButton()->click();
    // Calls the handler directly because click() on a disabled button does nothing. The handler
    // must hold the lower bound itself, so the step from 2 to 1 remains the one recorded change.
    bar.counterDecrementClicked(); // at 1: nothing
    ASSERT_EQ(r.changes.size(), 1);
    EXPECT_EQ(r.changes[0], AnnotationStyleChange::counterValue(1));
    EXPECT_FALSE(bar.counterDecrementButton()->isEnabled());
    // There is no configure call in between: the bar counts on from the 1 it holds.
    bar.counterIncrementButton()->click();
    EXPECT_EQ(r.changes.last(), AnnotationStyleChange::counterValue(2));
    EXPECT_TRUE(r.changes.size() == 2);
}

// A click on a size button reports a change of the kind that the current mode edits, so the same
// button can mean a stroke width, a font size, an opacity or a badge size.
TEST(PropertiesBar, SizeOptionsDeliverTheirMode) {
    CapturePropertiesBarView bar;
    Recorder r;
    r.attach(bar);
    // A fresh bar is in stroke mode, where index 2 stands for 6 points. The same index in the font
    // sizes is 24.
    bar.sizeButtons()[2]->click();
    EXPECT_EQ(r.changes.last(), AnnotationStyleChange::strokeWidth(6));
    EXPECT_DOUBLE_EQ(bar.selectedFontSize(), 24) << "the font size follows by position";
    bar.configure(std::nullopt, AnnotationTool::text, style(), std::nullopt);
    bar.sizeButtons()[0]->click();
    EXPECT_EQ(r.changes.last(), AnnotationStyleChange::fontSize(14));
    // The link works the other way too: choosing font option 0 moves the stroke width to its
    // option 0, which is 2, although style() had set 6.
    EXPECT_DOUBLE_EQ(bar.selectedStrokeWidth(), 2);
    bar.configure(std::nullopt, AnnotationTool::filledRect, style(), std::nullopt);
    bar.sizeButtons()[1]->click();
    EXPECT_EQ(r.changes.last(), AnnotationStyleChange::opacity(0.5));
    bar.configure(std::nullopt, AnnotationTool::counter, style(), 1);
    bar.sizeButtons()[3]->click();
    EXPECT_EQ(r.changes.last(), AnnotationStyleChange::counterSize(25));
    // Four clicks and three configure calls give four changes.
    EXPECT_EQ(r.changes.size(), 4) << "configure itself reports nothing";
}

TEST(PropertiesBar, NearestOptionAndClamping) {
    const QList<double> widths{2, 4, 6, 10};
    // A tie goes to the lower option: 3 lies midway between 2 and 4 and gives index 0, and 8 lies
    // midway between 6 and 10 and gives index 2. Values outside the list go to the nearer end.
    for (const auto& [value, index] : {std::pair{3.0, 0}, {5.0, 1}, {1.0, 0}, {20.0, 3}, {8.0, 2}, {9.0, 3}})
        EXPECT_EQ(CapturePropertiesBarView::nearestOptionIndex(widths, value), index) << value;
    // An empty list has no nearest option, while a list of one gives index 0 even for a distant
    // value.
    EXPECT_EQ(CapturePropertiesBarView::nearestOptionIndex({}, 3), std::nullopt);
    EXPECT_EQ(CapturePropertiesBarView::nearestOptionIndex({7}, 100), 0);
    CapturePropertiesBarView bar;
    // The setter limits the value to 0 to 1 and moves the mark without a configure call. An
    // opacity of 0 stays 0 even though the nearest option is the first one, 25%.
    bar.setSelectedOpacity(1.7);
    EXPECT_DOUBLE_EQ(bar.selectedOpacity(), 1);
    EXPECT_EQ(markedOption(bar), 3);
    bar.setSelectedOpacity(-0.2);
    EXPECT_DOUBLE_EQ(bar.selectedOpacity(), 0);
    EXPECT_EQ(markedOption(bar), 0);
}

TEST(PropertiesBar, ColourRowMatchingAndGlyphColour) {
    CapturePropertiesBarView bar;
    Recorder r;
    r.attach(bar);
    // Swatches match with some tolerance, so a colour close to red marks the red swatch and does
    // not count as custom.
    bar.setSelectedColor(QColor::fromRgbF(0.97f, 0.25f, 0.2f)); // near red
    EXPECT_TRUE(bar.colorSwatches()[0]->isColorSelected());
    EXPECT_FALSE(bar.customColorButton()->customColor().has_value());
    const QColor purple = QColor::fromRgbF(0.5f, 0.1f, 0.8f);
    // A colour that matches no swatch goes to the custom button, whose ring narrows from 3 to 2.5,
    // and the size glyphs are drawn in it.
    bar.setSelectedColor(purple);
    for (ColorSwatchButton* s : bar.colorSwatches())
        EXPECT_FALSE(s->isColorSelected());
    EXPECT_EQ(bar.customColorButton()->customColor(), purple);
    EXPECT_DOUBLE_EQ(bar.customColorButton()->ringWidth(), 2.5);
    EXPECT_EQ(bar.sizeButtons()[0]->glyphColor(), purple);
    bar.colorSwatches()[6]->click(); // light grey
    EXPECT_EQ(r.changes.last(), AnnotationStyleChange::color(AnnotationStyle::palette()[6]));
    // With light grey chosen the glyphs turn dark grey instead of taking the chosen colour, as
    // they did for purple. The reported change still carries the palette colour.
    EXPECT_EQ(bar.sizeButtons()[0]->glyphColor(), QColor::fromRgbF(0.22f, 0.22f, 0.22f));
    EXPECT_DOUBLE_EQ(bar.customColorButton()->ringWidth(), 3);
}

TEST(PropertiesBar, PixelateHidesColoursAndClosesTheCustomPopover) {
    CapturePropertiesBarView bar;
    Recorder r;
    r.attach(bar);
    bar.show();
    // Stops the test if the bar never gets on screen, before the popover checks could fail for
    // that reason alone.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.customColorClicked();
    EXPECT_TRUE(bar.colorPopover()->isShown());
    // Switching to a tool without colours must also close a popover that is still open. Hiding the
    // section changes the preferred size, and the check below asks for at least one notice, not an
    // exact number.
    bar.configure(std::nullopt, AnnotationTool::mosaic, style(), std::nullopt);
    EXPECT_FALSE(bar.colorPopover()->isShown());
    EXPECT_TRUE(bar.colorStack()->isHidden());
    EXPECT_GE(r.sizeChanges, 1);
    bar.configure(std::nullopt, AnnotationTool::text, style(), std::nullopt);
    EXPECT_FALSE(bar.colorStack()->isHidden());
}

TEST(PropertiesBar, DeliveredChangesApplyToTheStyle) {
    CapturePropertiesBarView bar;
    AnnotationStyle s = style();
    // Closes the loop: the changes are written into the same style that the next configure call
    // reads, so later steps start from the edited values.
    bar.onStyleChange = [&](const AnnotationStyleChange& c) { c.apply(s, false); };
    bar.configure(std::nullopt, AnnotationTool::rect, s, std::nullopt);
    bar.sizeButtons()[3]->click();
    EXPECT_DOUBLE_EQ(s.strokeWidth, 10);
    bar.colorSwatches()[3]->click();
    EXPECT_EQ(s.color, AnnotationStyle::palette()[3]);
    bar.configure(std::nullopt, AnnotationTool::text, s, std::nullopt);
    bar.sizeButtons()[1]->click();
    EXPECT_DOUBLE_EQ(s.fontSize, 18);
    bar.configure(std::nullopt, AnnotationTool::counter, s, 3);
    // Badge option 0 is 11 points and must land in counterFontSize, the field separate from the
    // fontSize set just before.
    bar.sizeButtons()[0]->click();
    EXPECT_DOUBLE_EQ(s.counterFontSize, 11);
}
