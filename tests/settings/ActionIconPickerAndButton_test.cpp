/*
 * Checks the icon grid's layout, marking and click handling, and the float button that reports a
 * prompt variable. Mouse and key events are sent to the widgets, and string lists filled by their
 * callbacks record what was reported. The button's key path is delayed, so its test looks before
 * the delay, after it, and once more when queued work has drained, which would expose a second
 * firing.
 */
#include "Eventually.h"
#include "settings/ActionIconPicker.h"
#include "settings/PromptVariableFloatButton.h"
#include "support/Eventually.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(ActionIconPicker, GridPlacesAndMarksSymbols) {
    ASSERT_EQ(ActionIcons::symbols().size(), 20);
    // (162, 10) measured from the grid's lower left corner.
    const QRect camera = ActionIcons::cellRect(19);
    EXPECT_EQ(ActionIcons::symbols()[19], "camera");
    // Cells are 32 wide and 38 apart: cell 19 sits in the fifth column, 10 + 4 * 38 = 162, and
    // cell 2 in the third, 10 + 2 * 38 = 86.
    EXPECT_EQ(camera.x(), 162);
    // bottom() is the last row inside a QRect, so the extra 1 turns the difference into the gap
    // below the cell.
    EXPECT_EQ(ActionIcons::gridSize.height() - camera.bottom() - 1, 10);
    EXPECT_EQ(ActionIcons::cellRect(0), QRect(10, 10, 32, 32));

    ActionIconPickerView globe(QStringLiteral("globe"));
    QStringList marked;
    for (ActionIconGridButton* cell : globe.cells())
        if (cell->isSelectedIcon())
            marked << cell->symbol();
    EXPECT_EQ(marked, QStringList{"globe"});
    EXPECT_EQ(globe.cells()[2]->geometry(), QRect(86, 10, 32, 32));
    // A current icon that no cell carries must not fall back to marking some other cell.
    ActionIconPickerView summarize(QStringLiteral("text.alignleft"));
    for (ActionIconGridButton* cell : summarize.cells())
        EXPECT_FALSE(cell->isSelectedIcon());
}

TEST(ActionIconPicker, ReleaseInsideChoosesOnceOutsideNothing) {
    ActionIconPickerView picker(QStringLiteral("sparkles"));
    picker.show();
    QStringList chosen;
    picker.onSelectIcon = [&](const QString& s) { chosen << s; };
    ActionIconGridButton* camera = picker.cells()[19];
    QTest::mouseClick(camera, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(chosen, QStringList{"camera"});
    QTest::mousePress(camera, Qt::LeftButton, {}, QPoint(16, 16));
    // The cell is 32 by 32, so (60, 60) is outside it: a press followed by this release cancels
    // the choice.
    QTest::mouseRelease(camera, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(chosen, QStringList{"camera"});
    // An empty callback is allowed: the click goes nowhere and the count stays at 1.
    picker.onSelectIcon = nullptr;
    QTest::mouseClick(camera, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(chosen.size(), 1);
}

TEST(PromptVariableFloatButton, PresentDisabledAndKeyFiresOnceAfterDelay) {
    PromptVariableFloatButton button(QStringLiteral("{ocr}"), QStringLiteral("Screenshot context"),
                                     QStringLiteral("Insert screenshot context at cursor"));
    button.resize(button.sizeHint());
    button.show();
    QStringList fired;
    button.onClick = [&](const QString& t) { fired << t; };
    EXPECT_EQ(button.toolTip(), "Insert screenshot context at cursor");
    EXPECT_EQ(button.symbolName(), "plus");

    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_TRUE(fired.isEmpty());
    // Not with what is already queued either: the key fires after its delay.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired.isEmpty());
    GF_TRY_COMPARE(fired.size(), 1);
    // What the last event started has run before it is judged.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    ASSERT_TRUE(Eventually::poolWorkSettled());
    EXPECT_EQ(fired, QStringList{"{ocr}"});
    QTest::keyClick(&button, Qt::Key_Space);
    GF_TRY_COMPARE(fired.size(), 2);

    button.setPresentInPrompt(true);
    button.setEnabled(false);
    EXPECT_EQ(button.symbolName(), "checkmark");
    EXPECT_EQ(button.toolTip(), "Screenshot context already added to prompt");
    // Return and Space brought the count to 2; a disabled button must add nothing for key or
    // mouse.
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::mouseClick(&button, Qt::LeftButton);
    // What the last event started has run before it is judged.
    ASSERT_TRUE(Eventually::queuedWorkRan());
    ASSERT_TRUE(Eventually::poolWorkSettled());
    EXPECT_EQ(fired.size(), 2);
}
