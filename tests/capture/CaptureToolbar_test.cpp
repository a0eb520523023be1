/*
 * Checks the assembled toolbar: the order and texts of its buttons, tool switching, the callbacks,
 * the tints and the two upload popovers. Many tests pick buttons by their place in allButtons(),
 * where 0 to 10 are the tools and 11 to 19 the actions from Undo to Done, so inserting or moving a
 * button shifts these numbers. Clicks leave the bar through callbacks that the tests fill with
 * recorders. Shortcuts are shared by the whole process, so a test that changes one has to restore
 * it.
 */
#include "annotation/AnnotationToolCatalog.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "core/AppPreferences.h"
#include "core/Hotkeys.h"
#include "platform/Appearance.h"
#include "ui/CaptureGlassSurfaceView.h"
#include "ui/LinkButton.h"
#include "ui/PopoverWindow.h"
#include "ui/UiTestSupport.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The names are declared before a bar is built, because the button tips include the shortcuts
// registered under them.
struct CaptureToolbarTest : ::testing::Test {
    void SetUp() override { Hotkeys::declareNames(); }
};

// Sends a real press and release at the middle of a 30 pixel button. click() would carry neither
// the mouse button nor the modifiers that tell a secondary click apart.
void press(QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(w, button, modifiers, QPoint(15, 15));
}

} // namespace

TEST_F(CaptureToolbarTest, ButtonsInBarOrderWithShortcutTips) {
    CaptureToolbarView bar;
    // Buttons without a shortcut of their own have no brackets at all, unlike an action whose
    // shortcut was cleared, which reads "(None)".
    const QStringList expected{"Select (V)",
                               "Rectangle (R)",
                               "Filled Rectangle",
                               "Ellipse (O)",
                               "Line (L)",
                               "Arrow (A)",
                               "Pen (P)",
                               "Text (T)",
                               "Pixelate (M)",
                               "Spotlight",
                               "Counter",
                               "Undo (Ctrl+Z)",
                               "Redo (Ctrl+Shift+Z)",
                               "AI Actions",
                               "Open Screenshot Editor",
                               "Copy to Clipboard (Space)",
                               "Save Image (Ctrl+S)",
                               "Upload and Copy Link (U) - Right-click for options",
                               "Cancel (Esc)",
                               "Done / Copy (Return)"};
    QStringList tips;
    for (CaptureToolbarButton* b : bar.allButtons())
        tips << b->toolTipText();
    EXPECT_EQ(tips, expected);
    // The tip doubles as the accessible name, and the desktop tip stays as a fallback outside overlays.
    EXPECT_EQ(bar.allButtons()[3]->accessibleName(), "Ellipse (O)");
    EXPECT_EQ(bar.allButtons()[3]->toolTip(), "Ellipse (O)");
    EXPECT_EQ(bar.toolButtons().size(), 11);
    EXPECT_EQ(bar.aiActionButton(), bar.allButtons()[13]);
    EXPECT_EQ(bar.editButton(), bar.allButtons()[14]);
    EXPECT_EQ(bar.uploadButton(), bar.allButtons()[17]);
    // Each tool button carries its tool's raw value as object name. toolClicked() depends on this
    // to find the tool, as the stray button in a later test shows.
    for (AnnotationTool tool : AnnotationToolCatalog::catalogTools())
        EXPECT_EQ(bar.toolButtons().value(tool)->objectName(), annotationToolRawValue(tool));
    // 20 buttons of 30, 3 separators of 1, 22 gaps of 3 and 16 of insets.
    EXPECT_EQ(bar.sizeHint().width(), 685);
    // The 30 pixel buttons leave 10 pixels of the height for the space above and below them.
    EXPECT_EQ(bar.height(), 40);
}

TEST_F(CaptureToolbarTest, ClearedShortcutReadsNone) {
    // Cleared before the bar is built, so that the tip is made from the changed shortcut.
    Hotkeys::setShortcut(std::nullopt, "captureOverlay.undo");
    CaptureToolbarView bar;
    EXPECT_EQ(bar.allButtons()[11]->toolTipText(), "Undo (None)");
    // Without this the cleared shortcut would stay for later tests in the process, and the one
    // that expects "Undo (Ctrl+Z)" could fail.
    Hotkeys::resetShortcut("captureOverlay.undo");
}

TEST_F(CaptureToolbarTest, ToolClicksToggleBackToSelect) {
    CaptureToolbarView bar;
    QList<AnnotationTool> reported;
    bar.onToolSelected = [&](AnnotationTool t) { reported << t; };
    auto click = [&](AnnotationTool t) { bar.toolButtons().value(t)->click(); };
    // The second click on the active rectangle falls back to select. Clicking select while it is
    // active keeps it and still reports it, so four clicks give rect, select, select, pen.
    click(AnnotationTool::rect);
    click(AnnotationTool::rect);
    click(AnnotationTool::select);
    click(AnnotationTool::pen);
    EXPECT_EQ(reported, (QList<AnnotationTool>{AnnotationTool::rect, AnnotationTool::select, AnnotationTool::select,
                                               AnnotationTool::pen}));
    // Setting the tool from code moves the highlight but reports nothing; the count at the end of
    // this test is still 4.
    bar.setActiveTool(AnnotationTool::text);
    for (auto it = bar.toolButtons().cbegin(); it != bar.toolButtons().cend(); ++it) {
        EXPECT_EQ(it.value()->isToolActive(), it.key() == AnnotationTool::text)
            << annotationToolRawValue(it.key()).toStdString();
        EXPECT_EQ(it.value()->currentBackground(),
                  it.key() == AnnotationTool::text ? QColor::fromRgbF(0, 0, 0, 0.12f) : QColor(Qt::transparent));
    }
    // A button whose name is no tool is ignored.
    CaptureToolbarButton stray(QImage(), "x", 30, 18);
    // No tool has this raw value, so the click must neither change the active tool nor reach
    // onToolSelected.
    stray.setObjectName("lasso");
    bar.toolClicked(&stray);
    EXPECT_EQ(bar.activeTool(), AnnotationTool::text);
    EXPECT_EQ(reported.size(), 4);
}

TEST_F(CaptureToolbarTest, EachButtonRunsItsOwnCallbackOnly) {
    CaptureToolbarView bar;
    // Starts at 11 to skip the tool buttons. The bar has to check for an empty callback before
    // calling it.
    for (int i = 11; i < bar.allButtons().size(); ++i)
        bar.allButtons()[i]->click(); // no callbacks yet: nothing happens
    QStringList calls;
    bar.onUndo = [&] { calls << "undo"; };
    bar.onRedo = [&] { calls << "redo"; };
    bar.onAIRailToggled = [&] { calls << "ai"; };
    bar.onEdit = [&] { calls << "edit"; };
    bar.onCopy = [&] { calls << "copy"; };
    bar.onSave = [&] { calls << "save"; };
    bar.onUpload = [&](std::optional<CloudShareVisibility> v) {
        // A plain click passes no visibility and is recorded as "upload"; a chosen one would add
        // its raw value after a colon.
        calls << (v ? QString("upload:" + rawValue(*v)) : QString("upload"));
    };
    bar.onCancel = [&] { calls << "cancel"; };
    bar.onDone = [&] { calls << "done"; };
    for (int i = 11; i < bar.allButtons().size(); ++i)
        bar.allButtons()[i]->click();
    // Nine buttons give nine calls in bar order, so a button wired to the wrong callback, or to
    // two, shows up here.
    EXPECT_EQ(calls, QStringList({"undo", "redo", "ai", "edit", "copy", "save", "upload", "cancel", "done"}));
    // The AI button's look is the owner's business.
    EXPECT_FALSE(bar.aiActionButton()->isToolActive());
}

TEST_F(CaptureToolbarTest, CancelAndDoneCarryTheirTints) {
    CaptureToolbarView bar;
    const QColor red = Appearance::color(SystemColor::red, false);
    const QColor green = Appearance::color(SystemColor::green, false);
    CaptureToolbarButton* cancel = bar.allButtons()[18];
    CaptureToolbarButton* done = bar.allButtons()[19];
    EXPECT_EQ(cancel->normalTintColor(), red);
    EXPECT_EQ(cancel->activeTintColor(), red);
    // Hovering Cancel washes the background with its own red at 12 percent, while its active
    // background stays the black wash the other buttons use.
    EXPECT_EQ(cancel->hoverBgColor(), Appearance::withAlpha(red, 0.12));
    EXPECT_EQ(cancel->activeBgColor(), QColor::fromRgbF(0, 0, 0, 0.12f));
    EXPECT_EQ(done->normalTintColor(), green);
    EXPECT_EQ(bar.allButtons()[0]->normalTintColor(), QColor::fromRgbF(0.22f, 0.22f, 0.22f));
}

TEST_F(CaptureToolbarTest, SecondaryClickOnUploadOpensOptionsAndReportsTheChoice) {
    CaptureToolbarView bar;
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QList<std::optional<CloudShareVisibility>> uploads;
    int settings = 0;
    bar.onUpload = [&](std::optional<CloudShareVisibility> v) { uploads << v; };
    bar.onOpenCloudSettings = [&] { ++settings; };

    // A plain left click uploads at once and leaves the visibility open, so the options are not
    // needed for the usual case.
    press(bar.uploadButton(), Qt::LeftButton);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_FALSE(uploads[0].has_value());

    for (const auto& [button, modifiers] : {std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)},
                                            std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::AltModifier)},
                                            std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::MetaModifier)}}) {
        // Closed before each press, so that finding it shown proves that this press opened it.
        bar.uploadVisibilityPopover()->hide();
        press(bar.uploadButton(), button, modifiers);
        EXPECT_TRUE(bar.uploadVisibilityPopover()->isShown());
        EXPECT_EQ(uploads.size(), 1) << "a secondary click never uploads by itself";
    }
    auto* privateChoice = bar.uploadVisibilityPopover()->findChild<QPushButton*>("visibility_private");
    ASSERT_NE(privateChoice, nullptr);
    // One click on a choice both closes the popover and starts the upload with that visibility.
    privateChoice->click();
    EXPECT_FALSE(bar.uploadVisibilityPopover()->isShown());
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[1], CloudShareVisibility::privateUpload);

    // The choice above closed the popover, so it is opened again, this time directly and without a
    // click.
    bar.showUploadOptions();
    bar.uploadVisibilityPopover()->findChild<LinkButton*>("uploadSettings")->click();
    EXPECT_EQ(settings, 1);
    EXPECT_FALSE(bar.uploadVisibilityPopover()->isShown());
}

TEST_F(CaptureToolbarTest, RequirementPopoverShowsTheLatestTexts) {
    CaptureToolbarView bar;
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    int actions = 0;
    // Adds 10 where the second action adds 1, so a leftover first action would show in the total:
    // the expected 1 means that only the latest one ran.
    bar.showUploadRequirement("First", "first message", "Go", [&] { actions += 10; });
    bar.showUploadRequirement("Sign in to share", "Sign in to Glintframe Cloud before uploading this screenshot.",
                              "Sign In", [&] { ++actions; });
    QCoreApplication::processEvents();
    PopoverWindow* popover = bar.uploadRequirementPopover();
    EXPECT_TRUE(popover->isShown());
    // Deferred deletions are not certain to be handled by processEvents(), so they are delivered
    // explicitly. A title label still waiting to be deleted would otherwise be found below and
    // make the count 2.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto titles = popover->findChildren<QLabel*>("requirementTitle");
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0]->text(), "Sign in to share");
    popover->findChild<QPushButton*>("requirementAction")->click();
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(popover->isShown());
}

TEST_F(CaptureToolbarTest, StaysLightUnderTheDarkAppearance) {
    // Dark is set before the bar is built, so the bar has to choose the light look itself and not
    // inherit the surrounding one.
    ScopedAppearance dark(true);
    CaptureToolbarView bar;
    EXPECT_FALSE(Appearance::isDark(&bar));
    EXPECT_FALSE(Appearance::isDark(bar.glassSurface()));
    EXPECT_TRUE(bar.glassSurface()->tintColor().has_value());
    // Half the bar's height of 40, which makes its ends full half circles.
    EXPECT_DOUBLE_EQ(bar.glassSurface()->cornerRadius(), 20);
}
