/*
 * Drives the colour picker panel, the well that opens it, popover placement and swatch painting
 * with synthetic mouse and key events. A pick starts at a swatch, the no-colour button or the hex
 * field and leaves through two callbacks; PickRecorder stores both streams, which the tests
 * compare with the picker's own colour, field text and swatch marks. Typing needs a fixed order:
 * focusField begins the edit and empties the field, then typeText sends the keys. The picker tests
 * run on a settings file of their own, while the placement and swatch tests at the end need no
 * store.
 */
#include "ColorTestSupport.h"

#include "annotation/AnnotationColorPickerView.h"
#include "annotation/AnnotationColorWell.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/ColorPickerTriggerButton.h"
#include "annotation/HexColorField.h"
#include "annotation/NoneColorButton.h"
#include "ui/ColorSwatchButton.h"
#include "ui/PopoverWindow.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// An empty colour stands for a no-colour pick; isFinal tells a committed choice from a live
// change.
struct Pick {
    std::optional<QColor> color;
    bool isFinal;
};

// Records both callbacks of a picker as a sequence of (colour or none, final).
struct PickRecorder {
    // The handlers capture `this`, so the recorder must stay at its address for as long as the
    // picker can call back; a copy would leave the handlers writing to the original. Constructing
    // it replaces handlers set earlier. A real colour arrives in both lists, no colour in the
    // nullable one alone.
    explicit PickRecorder(AnnotationColorPickerView& picker) {
        picker.onColorSelected = [this](const QColor& c, bool f) { colorPicks.push_back({c, f}); };
        picker.onNullableColorSelected = [this](const std::optional<QColor>& c, bool f) {
            nullablePicks.push_back({c, f});
        };
    }
    std::vector<Pick> colorPicks;
    std::vector<Pick> nullablePicks;
};

// Sends one key click per character, so the field reacts to each partial text just as it would to
// a user. toLatin1() turns characters outside Latin-1 into 0, so pass plain ASCII.
void typeText(AnnotationColorPickerView& picker, const QString& text) {
    QLineEdit* field = picker.hexField()->textField();
    for (const QChar c : text)
        QTest::keyClick(field, c.toLatin1());
}

// Calls the begin handler directly, so no real keyboard focus is needed. The clearing itself makes
// no pick, which the exact pick counts in the tests rely on.
void focusField(AnnotationColorPickerView& picker) {
    picker.hexEditingBegan();
    picker.hexField()->textField()->clear();
}

// Returns 1-based swatch numbers in ascending order: the button at index 9 is reported as 10.
QList<int> markedSwatches(const AnnotationColorPickerView& picker) {
    QList<int> marked;
    for (int i = 0; i < picker.swatchButtons().size(); ++i) {
        if (picker.swatchButtons()[i]->isColorSelected())
            marked.append(i + 1);
    }
    return marked;
}

} // namespace

using ColorPickerTest = ColorStoreTest;

TEST_F(ColorPickerTest, LayoutWithAndWithoutTheNoColourChoice) {
    AnnotationColorPickerView plain(QColor(Qt::red), false);
    plain.show();
    // Width: 12 + 6 × 22 + 5 × 8 + 12 = 196. Height: 12 + 30 + 10 above the swatches, three rows
    // of 22 with two gaps of 7, and 12 below, which makes 144.
    EXPECT_EQ(plain.size(), QSize(196, 144));
    EXPECT_TRUE(plain.noneButton()->isHidden());
    EXPECT_EQ(plain.hexField()->width(), 120);
    EXPECT_EQ(plain.hexField()->textField()->placeholderText(), "#000000");

    AnnotationColorPickerView nullable(QColor(Qt::red), true);
    nullable.show();
    EXPECT_FALSE(nullable.noneButton()->isHidden());
    // The field gives up 28 points of its 120 to make room for the no-colour button and the gap
    // before it.
    EXPECT_EQ(nullable.hexField()->width(), 92);
    EXPECT_EQ(nullable.hexField()->textField()->placeholderText(), "None / Hex");
    // The no-colour button follows the field.
    EXPECT_EQ(nullable.noneButton()->geometry().left(), nullable.hexField()->geometry().right() + 1 + 8);

    // Six swatches of 22 with gaps of 8 fill the row inside the 12-point margins.
    ASSERT_EQ(plain.swatchButtons().size(), 16);
    EXPECT_EQ(plain.swatchButtons()[0]->geometry().topLeft(), QPoint(12, 12 + 30 + 10));
    // QRect::right() is the last column inside the rectangle, hence the − 1: 12 + 5 × 30 + 21 =
    // 183.
    EXPECT_EQ(plain.swatchButtons()[5]->geometry().right(), 196 - 12 - 1);
    // Index 12 opens the third row, at 52 + 2 × 29 = 110.
    EXPECT_EQ(plain.swatchButtons()[12]->geometry().top(), 12 + 30 + 10 + 2 * (22 + 7));
    // The order is part of the contract: other tests click swatches by index, such as 9 for
    // #007AFF and 3 for #FFCC00.
    const QStringList labels{"#F23B30", "#FF3D0D", "#FF8C00", "#FFCC00", "#FFF000", "#94F51F", "#33C759", "#00991F",
                             "#14C2CC", "#007AFF", "#1414EB", "#57009E", "#8C0896", "#8C8C94", "#FFFFFF", "#1F1F24"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(plain.swatchButtons()[i]->accessibleName(), labels[i]) << i;
}

TEST_F(ColorPickerTest, SwatchMarksFollowTheLooseMatch) {
    // About 0.04 away from swatch 10, which is (0, 0.48, 1), so that swatch is marked although the
    // colours differ.
    AnnotationColorPickerView picker(rgb(0.02, 0.5, 0.97), false);
    EXPECT_EQ(markedSwatches(picker), QList<int>{10});
    // The field shows the colour's own code, not that of the marked swatch: 0.02 × 255 = 5.1 gives
    // 05 and 0.97 × 255 = 247.35 gives F7.
    EXPECT_EQ(picker.hexField()->textField()->text(), "#0580F7");
    // Halfway between swatches 1 and 2 (about 0.15 apart) lies within 0.12 of both.
    picker.setSelectedColor(rgb(0.975, 0.235, 0.12));
    EXPECT_EQ(markedSwatches(picker), (QList<int>{1, 2}));

    // With no colour selected the field shows a word instead of a code, and the mark moves from
    // the swatches to the no-colour button.
    AnnotationColorPickerView nullable(std::nullopt, true);
    EXPECT_EQ(nullable.hexField()->textField()->text(), "None");
    EXPECT_TRUE(nullable.noneButton()->isColorSelected());
    EXPECT_TRUE(markedSwatches(nullable).isEmpty());
}

TEST_F(ColorPickerTest, SwatchAndNoneClicksAreFinalPicks) {
    AnnotationColorPickerView picker(QColor(Qt::red), true);
    PickRecorder recorder(picker);
    picker.show();
    QTest::mouseClick(picker.swatchButtons()[9], Qt::LeftButton);
    ASSERT_EQ(recorder.colorPicks.size(), 1u);
    EXPECT_TRUE(recorder.colorPicks[0].isFinal);
    EXPECT_EQ(hexString(*recorder.colorPicks[0].color), "#007AFF");
    EXPECT_EQ(markedSwatches(picker), QList<int>{10});

    QTest::mouseClick(picker.noneButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.colorPicks.size(), 1u); // no real colour
    // The swatch click was reported here too, so the no-colour pick is the second entry.
    ASSERT_EQ(recorder.nullablePicks.size(), 2u);
    EXPECT_FALSE(recorder.nullablePicks[1].color);
    EXPECT_TRUE(recorder.nullablePicks[1].isFinal);
    EXPECT_FALSE(picker.selectedColor());
    EXPECT_TRUE(picker.noneButton()->isColorSelected());
}

TEST_F(ColorPickerTest, TypingACodeIsOneLiveChangeAndReturnAFinalPick) {
    AnnotationColorPickerView picker(QColor(Qt::red), false);
    PickRecorder recorder(picker);
    focusField(picker);
    typeText(picker, "#00ff00");
    ASSERT_EQ(recorder.colorPicks.size(), 1u); // only at the sixth digit
    EXPECT_FALSE(recorder.colorPicks[0].isFinal);
    EXPECT_EQ(hexString(*recorder.colorPicks[0].color), "#00FF00");
    EXPECT_EQ(picker.hexField()->textField()->text(), "#00ff00"); // the text being typed is left alone

    QTest::keyClick(picker.hexField()->textField(), Qt::Key_Return);
    // Return reports the colour again although the live change has already set it; without that a
    // listener waiting for a final pick would never get one.
    ASSERT_EQ(recorder.colorPicks.size(), 2u);
    EXPECT_TRUE(recorder.colorPicks[1].isFinal);
    EXPECT_EQ(hexString(*recorder.colorPicks[1].color), "#00FF00");
    // Both colour picks were mirrored to the nullable callback.
    EXPECT_EQ(recorder.nullablePicks.size(), 2u);
}

TEST_F(ColorPickerTest, NoColourWordsOnlyWhereNoColourIsOffered) {
    AnnotationColorPickerView picker(QColor(Qt::red), true);
    PickRecorder recorder(picker);
    focusField(picker);
    // The word counts in upper case and with a space after it, while the prefixes "C" to "CLEA"
    // report nothing.
    typeText(picker, "CLEAR ");
    QTest::keyClick(picker.hexField()->textField(), Qt::Key_Return);
    EXPECT_TRUE(recorder.colorPicks.empty());
    ASSERT_EQ(recorder.nullablePicks.size(), 3u); // "CLEAR", "CLEAR " (trimmed), Return
    EXPECT_FALSE(recorder.nullablePicks[0].color);
    EXPECT_FALSE(recorder.nullablePicks[0].isFinal);
    EXPECT_FALSE(recorder.nullablePicks[1].isFinal);
    EXPECT_FALSE(recorder.nullablePicks[2].color);
    EXPECT_TRUE(recorder.nullablePicks[2].isFinal);

    // In the well's picker the words are just invalid text.
    AnnotationColorPickerView strict(QColor(Qt::red), false);
    PickRecorder strictRecorder(strict);
    focusField(strict);
    typeText(strict, "none");
    QTest::keyClick(strict.hexField()->textField(), Qt::Key_Return);
    EXPECT_TRUE(strictRecorder.nullablePicks.empty());
    // Return puts back the code of the colour that is still selected.
    EXPECT_EQ(strict.hexField()->textField()->text(), "#FF0000");
    EXPECT_TRUE(colorNear(*strict.selectedColor(), QColor(Qt::red)));
}

TEST_F(ColorPickerTest, InvalidCodeBeepsOnReturnAndIsRestoredSilentlyOnLeaving) {
    AnnotationColorPickerView picker(rgb(0, 0.48, 1), false);
    PickRecorder recorder(picker);
    focusField(picker);
    // Five digits are one short of a code, so no live change fires on the way and the selected
    // colour stays as it was.
    typeText(picker, "#12345");
    QTest::keyClick(picker.hexField()->textField(), Qt::Key_Return);
    EXPECT_EQ(picker.hexField()->textField()->text(), "#007AFF");
    EXPECT_TRUE(recorder.nullablePicks.empty());

    focusField(picker);
    typeText(picker, "#12345");
    // The second way out of an edit: leaving the field must restore the text as Return does, and
    // also end the editing state.
    picker.hexEditingEnded();
    EXPECT_FALSE(picker.hexField()->isEditing());
    EXPECT_EQ(picker.hexField()->textField()->text(), "#007AFF");
    EXPECT_TRUE(recorder.nullablePicks.empty());
    EXPECT_TRUE(colorNear(*picker.selectedColor(), rgb(0, 0.48, 1)));
}

TEST_F(ColorPickerTest, LeavingTheFieldEmptyMeansNoColourWhenOffered) {
    AnnotationColorPickerView picker(QColor(Qt::red), true);
    PickRecorder recorder(picker);
    // focusField leaves the field empty, so ending the edit at once is the same as deleting the
    // text and leaving. Unlike typing a no-colour word, this gives a final pick straight away.
    focusField(picker);
    picker.hexEditingEnded();
    ASSERT_EQ(recorder.nullablePicks.size(), 1u);
    EXPECT_FALSE(recorder.nullablePicks[0].color);
    EXPECT_TRUE(recorder.nullablePicks[0].isFinal);
    EXPECT_EQ(picker.hexField()->textField()->text(), "None");
}

TEST_F(ColorPickerTest, SettingTheColourFromOutsideCallsNothing) {
    AnnotationColorPickerView picker(QColor(Qt::red), true);
    PickRecorder recorder(picker);
    picker.setSelectedColor(std::nullopt);
    picker.setSelectedColor(rgb(0.2, 0.78, 0.35));
    // Checking the nullable list is enough, since real colours are reported there as well.
    EXPECT_TRUE(recorder.nullablePicks.empty());
    EXPECT_EQ(markedSwatches(picker), QList<int>{7});
    EXPECT_EQ(picker.preview() != nullptr, true);
}

TEST_F(ColorPickerTest, WellUpdatesLiveAndClosesOnAFinalPick) {
    QWidget window;
    window.resize(300, 300);
    // The window is the well's Qt parent and deletes it, so the test must not.
    auto* well = new AnnotationColorWell(rgb(0, 0.48, 1), &window);
    well->move(20, 20);
    window.show();
    // Wait for the window to be on screen first: the position check below maps the button's corner
    // to global coordinates.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<QColor> changes;
    well->onColorChanged = [&](const QColor& c) { changes.push_back(c); };
    QSignalSpy actions(well, &AnnotationColorWell::colorChosen);

    QTest::mouseClick(well->colorButton(), Qt::LeftButton);
    ASSERT_TRUE(well->isPopoverShown());
    EXPECT_EQ(markedSwatches(*well->colorPickerView()), QList<int>{10});
    // The panel opens below the button.
    EXPECT_GE(well->colorPopover()->geometry().top(), well->colorButton()->mapToGlobal(QPoint(0, 24)).y());

    focusField(*well->colorPickerView());
    // Seven keys make one change, because the text becomes a code only at the sixth digit.
    typeText(*well->colorPickerView(), "#112233");
    EXPECT_TRUE(well->isPopoverShown()); // live change keeps it open
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(hexString(well->color()), "#112233");

    QTest::mouseClick(well->colorPickerView()->swatchButtons()[3], Qt::LeftButton);
    EXPECT_FALSE(well->isPopoverShown());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(hexString(changes[1]), "#FFCC00");
    // The signal keeps step with the callback: one for the live change, one for the final pick.
    EXPECT_EQ(actions.count(), 2);

    // pick() runs like a swatch click; setColor reports nothing.
    well->pick(rgb(0.5, 0.5, 0.5));
    EXPECT_EQ(changes.size(), 3u);
    well->setColor(rgb(0.1, 0.1, 0.1));
    EXPECT_EQ(changes.size(), 3u);
    // setColor also reaches the picker view, which is still there after the popover has closed.
    // 0.1 × 255 = 25.5 rounds up to 26, or 1A.
    EXPECT_EQ(hexString(*well->colorPickerView()->selectedColor()), "#1A1A1A");
}

TEST_F(ColorPickerTest, WellButtonTogglesThePopoverAndIgnoresPicksAfterItIsGone) {
    QWidget window;
    window.resize(200, 200);
    auto* well = new AnnotationColorWell(QColor(Qt::red), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    well->showPopover();
    ASSERT_TRUE(well->isPopoverShown());
    well->showPopover(); // already shown: nothing
    EXPECT_TRUE(well->isPopoverShown());
    // The button toggles, so a click on it while the panel is open closes it, whereas showPopover
    // only ever opens.
    QTest::mouseClick(well->colorButton(), Qt::LeftButton);
    EXPECT_FALSE(well->isPopoverShown());

    // Copied out so that it can still be called once the well is deleted. The handler therefore
    // has to find out whether its well is alive before it touches it.
    std::function<void(const QColor&, bool)> handler = well->colorPickerView()->onColorSelected;
    delete well;
    handler(QColor(Qt::blue), true); // the well is gone: nothing happens
}

// Placement is worked out from plain rectangles, so no window has to be shown and the screen size
// can be chosen freely.
TEST(PopoverPlacement, PrefersItsEdgeAndFlipsWhenTheScreenHasNoRoom) {
    const QRect screen(0, 0, 1000, 800);
    const QSize panel(198, 146);
    const QRect anchor(400, 100, 24, 24);
    // The anchor ends at 100 + 24 = 124, and a gap of 4 puts the panel at 128.
    EXPECT_EQ(PopoverWindow::placement(anchor, panel, PopoverWindow::Edge::below, screen).top(), 128);
    // One pixel of slack, since QRect::center() rounds to whole pixels.
    EXPECT_LE(std::abs(PopoverWindow::placement(anchor, panel, PopoverWindow::Edge::below, screen).center().x() -
                       anchor.center().x()),
              1);
    // Near the bottom of the screen a panel that prefers below opens above.
    const QRect low(400, 760, 24, 24);
    // Below, the panel would run from 788 to 934, past the screen's 800. Above, its last row lies
    // just before the 4-pixel gap, at 755.
    EXPECT_EQ(PopoverWindow::placement(low, panel, PopoverWindow::Edge::below, screen).bottom(), 760 - 4 - 1);
    // Near the left edge it slides to stay on the screen.
    const QRect left(0, 100, 24, 24);
    // Centred on the anchor, the panel would start at 12 − 99 = −87.
    EXPECT_EQ(PopoverWindow::placement(left, panel, PopoverWindow::Edge::below, screen).left(), 0);
    // Trailing measures from the right side: 400 + 24 + 4 = 428.
    EXPECT_EQ(PopoverWindow::placement(anchor, panel, PopoverWindow::Edge::trailing, screen).left(), 428);
}

TEST(ColorSwatch, SideAndSelectionLook) {
    ColorSwatchButton swatch(QColor(Qt::blue), 22);
    EXPECT_EQ(swatch.size(), QSize(22, 22));
    EXPECT_EQ(swatch.cursor().shape(), Qt::PointingHandCursor);
    auto render = [&] {
        QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the widget's background out of the
        // image, so pixels the swatch does not paint stay transparent.
        swatch.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // The 18-point disc leaves a 2-point clear border whatever the side.
    QImage plain = render();
    EXPECT_EQ(qAlpha(plain.pixel(0, 11)), 0);
    EXPECT_EQ(qAlpha(plain.pixel(11, 0)), 0);
    EXPECT_EQ(QColor(plain.pixel(11, 11)), QColor(Qt::blue));
    // Selected: a white ring 2 points in from the disc's edge.
    swatch.setColorSelected(true);
    QImage selected = render();
    // The disc starts at x = 2, so the ring is met at x = 4. A lightness limit instead of exact
    // white leaves room for smoothed edges.
    EXPECT_GT(QColor(selected.pixel(4, 11)).lightness(), 200);
    // The same pixel is blue when unselected, which shows that the ring comes from the selection.
    EXPECT_EQ(QColor(plain.pixel(4, 11)), QColor(Qt::blue));
    EXPECT_EQ(QColor(selected.pixel(11, 11)), QColor(Qt::blue));
}
