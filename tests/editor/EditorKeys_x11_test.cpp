// The editor's keys, sliders and fit on the screen, met as a user meets them under X: clicks and keys go
// through the real window by XTest, and nothing focuses the canvas by hand.
#include "X11TestDriver.h"
#include "editor/EditorTestSupport.h"

#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "editor/ScreenshotAlignmentGridControl.h"
#include "editor/ScreenshotEditorBackgroundPanelView.h"
#include "editor/ScreenshotEditorBottomBarView.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorLiveSlider.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "editor/ScreenshotEditorWatermarkOptionsView.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "support/Eventually.h"
#include "ui/ActionStatusHUD.h"
#include "ui/PopoverWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>

namespace {

// Gives the last editor in the engine's list, or null when the list is empty. The tests learn that
// an editor has closed by comparing its pointer with this answer, so they don't have to read from
// an editor that may already be gone.
ScreenshotEditorWindowController* newestEditor() {
    const QList<QObject*> editors = CaptureEngine::shared().editorWindows();
    return editors.isEmpty() ? nullptr : qobject_cast<ScreenshotEditorWindowController*>(editors.constLast());
}

// Takes screen coordinates, so callers map a widget's point with mapToGlobal first. Move and click
// go in one xdotool call, which runs them in that order. The click comes back through the X server
// and the event loop, so callers wait for its effect before they go on.
void clickAt(QPoint global) {
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// Aims at the centre, so the widget must be laid out, in view and uncovered there; cells of the
// scrolling panel go through reveal first.
void click(QWidget* widget) {
    clickAt(widget->mapToGlobal(widget->rect().center()));
}

// Takes xdotool key names such as "r", "Escape" or "ctrl+z". No widget is named: the key goes to
// whatever holds the keyboard, which is what these tests are about.
void key(const char* keys) {
    xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
}

// An editor for a 600 × 400 picture, opened as Home opens an image, shown and active.
ScreenshotEditorWindowController* openEditor() {
    // Taken before the open call, so that any window missing from this list must be the new one.
    const QList<QObject*> before = CaptureEngine::shared().editorWindows();
    CaptureEngine::shared().openImageInEditor(EditorTest::noiseImage(600, 400));
    // Bounds for a sanitized build on a busy machine: the editor opens once the history entry is recorded.
    // An earlier editor may still be closing (it waits for its save), so the new one is told apart by
    // identity, not by the count.
    ScreenshotEditorWindowController* editor = nullptr;
    // The engine opens the editor later, so the list is polled for up to 30 seconds and the new
    // window is kept in `editor`. On a timeout the answer is null, which each test asserts on
    // before it goes further.
    if (!waitUntil(
            [&] {
                for (QObject* window : CaptureEngine::shared().editorWindows())
                    if (!before.contains(window))
                        editor = qobject_cast<ScreenshotEditorWindowController*>(window);
                return editor != nullptr;
            },
            30000))
        return nullptr;
    // Being exposed is not enough: keys sent by X go to the active window, so a test that typed
    // earlier could lose its first key.
    if (!editor || !QTest::qWaitForWindowExposed(editor->window()) ||
        !waitUntil([&] { return editor->window()->isActiveWindow(); }, 30000))
        return nullptr;
    // Placed by the window manager and drawn: a click aimed at a control meets it there.
    if (!waitUntilShownOnScreen(editor->window()))
        return nullptr;
    return editor;
}

// A failed ASSERT in a void helper leaves only the helper. The failure is recorded, but the
// calling test carries on with its next line.
void openBackgroundPanel(ScreenshotEditorWindowController* editor) {
    click(editor->toolbarView()->backgroundButton());
    ASSERT_TRUE(waitUntil([&] { return editor->backgroundPanelView()->isVisible(); }));
    ASSERT_TRUE(Eventually::queuedWorkRan()) << "the panel's layout never ran"; // its cells are where they show
}

// Brings a cell of the panel into view before it is clicked.
void reveal(ScreenshotEditorWindowController* editor, QWidget* control) {
    // Without a scroll area nothing is moved, and the wait below alone decides whether the control
    // can be clicked. The margins keep 10 pixels of room around the control.
    if (auto* scroll = editor->backgroundPanelView()->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(control, 10, 10);
    // Tests the centre and not the whole control, because the centre is where click() aims. A cell
    // that is cut off at its edge still passes.
    ASSERT_TRUE(waitUntil([&] { return control->visibleRegion().contains(control->rect().center()); }))
        << "the control never came into view";
}

// Sends saves to a temporary folder of its own, so that Ctrl+S in a test leaves nothing elsewhere
// and the files written can be counted. The folder is a member, so it outlives TearDown and is
// removed with the fixture.
class EditorKeysX11 : public ::testing::Test {
protected:
    void SetUp() override { CaptureSaveLocationManager::setSaveDirectory(folder.path()); }
    // Also runs after a failed ASSERT, when an editor may still be open. The save directory, the
    // editor list and the status message belong to the whole process, so they are put back here
    // for the next test.
    void TearDown() override {
        for (QObject* editor : CaptureEngine::shared().editorWindows())
            qobject_cast<ScreenshotEditorWindowController*>(editor)->window()->close();
        CaptureSaveLocationManager::reset();
        ActionStatusHUD::shared().dismiss();
    }
    // Counts every file the current test has saved so far. A test that saves more than once has to
    // compare with the count from before the key.
    int savedFiles() const { return int(QDir(folder.path()).entryList(QDir::Files).size()); }
    QTemporaryDir folder;
};

// One row of the table below: a way to use a control, and what the loop must do around it. `use`
// acts on the open editor and itself waits for any popup it opens to close again.
struct UseOfAControl {
    const char* name;
    // Opens the background panel before `use` runs, and also turns on the check that the canvas
    // does not have the focus afterwards.
    bool needsPanel;
    bool changesThePicture; // how the test knows the control took the click
    std::function<void(ScreenshotEditorWindowController*)> use;
};

} // namespace

// Each row gets a fresh editor, uses one control and then sends R, Escape, Ctrl+Z and Ctrl+S
// without touching the canvas. The order matters: Escape has a drawing tool to leave only after R,
// and Ctrl+S comes last because it closes the editor.
TEST_F(EditorKeysX11, AfterAnyPanelControlOrPopoverTheEditorKeysAct) {
    const QList<UseOfAControl> uses{
        {"padding slider", true, true,
         [](ScreenshotEditorWindowController* e) {
             QSlider* s = e->backgroundPanelView()->paddingSlider();
             // Three quarters along the track is to the right of the handle while the padding is
             // 0, so the click counts as a step on the track and changes the value. A click on the
             // handle itself would change nothing.
             clickAt(s->mapToGlobal(QPoint(s->width() * 3 / 4, s->height() / 2)));
         }},
        {"corner slider", true, true,
         [](ScreenshotEditorWindowController* e) {
             QSlider* s = e->backgroundPanelView()->cornerSlider();
             clickAt(s->mapToGlobal(QPoint(s->width() * 3 / 4, s->height() / 2)));
         }},
        {"gradient template", true, true,
         [](ScreenshotEditorWindowController* e) { click(e->backgroundPanelView()->gradientButtons()[3]); }},
        {"wallpaper cell", true, true,
         [](ScreenshotEditorWindowController* e) {
             QWidget* cell = e->backgroundPanelView()->visibleWallpaperCells()[2];
             reveal(e, cell);
             click(cell);
         }},
        {"colour swatch", true, true,
         [](ScreenshotEditorWindowController* e) {
             QWidget* cell = e->backgroundPanelView()->plainColorButtons()[2];
             reveal(e, cell);
             click(cell);
         }},
        {"alignment grid", true, true,
         [](ScreenshotEditorWindowController* e) {
             auto* grid = e->backgroundPanelView()->findChild<ScreenshotAlignmentGridControl*>();
             reveal(e, grid);
             // A point 4 pixels in from the corner picks a cell at the edge of the grid; the
             // centre, where click() aims, would pick the middle one.
             clickAt(grid->mapToGlobal(QPoint(4, 4)));
         }},
        {"ratio list", true, false,
         [](ScreenshotEditorWindowController* e) {
             QComboBox* list = e->backgroundPanelView()->aspectPopup();
             reveal(e, list);
             click(list);
             ASSERT_TRUE(waitUntil([&] { return list->view()->isVisible(); })) << "the list never opened";
             // The list is opened and closed with no choice made, which is why this row is marked
             // as not changing the picture. An Escape that reached the editor with nothing
             // selected would close it.
             key("Escape"); // closes the list, not the editor
             ASSERT_TRUE(waitUntil([&] { return !list->view()->isVisible(); })) << "Escape left the list open";
         }},
        {"export popover", false, false,
         [](ScreenshotEditorWindowController* e) {
             click(e->toolbarView()->outputButton());
             ASSERT_TRUE(waitUntil([&] { return e->toolbarView()->outputPopover()->isVisible(); }));
             key("Escape");
             // The popover has to be gone before the loop sends R, or the letter could still go to
             // the popover.
             ASSERT_TRUE(waitUntil([&] { return !e->toolbarView()->outputPopover()->isVisible(); }));
         }},
        {"watermark popover", false, false,
         [](ScreenshotEditorWindowController* e) {
             click(e->toolbarView()->watermarkButton());
             PopoverWindow* popover = e->toolbarView()->watermarkPopover();
             ASSERT_TRUE(waitUntil([&] { return popover->isVisible(); }));
             click(e->toolbarView()->watermarkOptionsView()->findChild<QCheckBox*>());
             // Turning the watermark on does change the presentation, but the row waits for that
             // here itself, so its changesThePicture stays false.
             ASSERT_TRUE(waitUntil([&] { return e->document().presentation.watermark.isEnabled; }));
             // A click outside closes it.
             QWidget* bar = e->bottomBarView();
             clickAt(bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2)));
             ASSERT_TRUE(waitUntil([&] { return !popover->isVisible(); }));
         }},
    };
    for (const UseOfAControl& use : uses) {
        SCOPED_TRACE(use.name);
        ScreenshotEditorWindowController* editor = openEditor();
        ASSERT_TRUE(editor);
        ScreenshotEditorCanvasView* canvas = editor->canvasView();
        click(editor->toolbarView()->rotateButton()); // something to undo whatever the control does
        // The rotation must be on the undo stack before the control is used. Rows that change
        // nothing, such as the ratio list, then still have a step for Ctrl+Z.
        ASSERT_TRUE(waitUntil([&] { return editor->toolbarView()->canUndo; }));
        if (use.needsPanel)
            openBackgroundPanel(editor);
        // A copy taken after the rotation and the opening of the panel, so that a difference from
        // it can only come from the control.
        const ScreenshotEditorPresentation untouched = editor->document().presentation;
        use.use(editor);
        if (use.changesThePicture) {
            // Waits for the button to be up as well: the value can change on the press, and the
            // keys below must not arrive in the middle of a click.
            ASSERT_TRUE(waitUntil([&] { return editor->document().presentation != untouched && pointerReleased(); }))
                << "the control never took the click";
        }
        if (use.needsPanel) {
            // This gives the key checks their meaning: with the focus on a panel control, the keys
            // have to find their way to the editor from there.
            EXPECT_FALSE(canvas->hasFocus()) << "the control keeps the focus, as a click leaves it";
        }

        key("r");
        EXPECT_TRUE(waitUntil([&] { return canvas->activeTool() == ScreenshotEditorTool::rect; }, 30000))
            << "the tool letter";
        key("Escape");
        EXPECT_TRUE(waitUntil([&] { return canvas->activeTool() == ScreenshotEditorTool::select; }, 30000))
            << "Escape leaves the drawing tool";
        // The Escape above was used up by leaving the tool. It must not also count as the Escape
        // that closes an editor with nothing selected.
        EXPECT_FALSE(editor->isClosed());
        key("ctrl+z");
        // Redo becomes possible once a step has been undone, whichever it was: the control's
        // change or, where there was none, the rotation.
        EXPECT_TRUE(waitUntil([&] { return editor->toolbarView()->canRedo; }, 30000)) << "Ctrl+Z undoes a step";
        // All rows save into the same folder, so by the third row it already holds the files of
        // the first two.
        const int before = savedFiles();
        key("ctrl+s");
        EXPECT_TRUE(waitUntil([&] { return savedFiles() == before + 1; })) << "Ctrl+S saves";
        EXPECT_TRUE(waitUntil([&] { return newestEditor() != editor; })) << "and the saved editor closes";
        // The checks above are EXPECTs, so the loop goes on after a failure. An editor that did
        // not close by itself is closed here, to keep it out of the next row.
        if (newestEditor() == editor)
            editor->window()->close();
        ActionStatusHUD::shared().dismiss();
    }
}

TEST_F(EditorKeysX11, EscapeWithNothingSelectedClosesFromAPanelControl) {
    ScreenshotEditorWindowController* editor = openEditor();
    ASSERT_TRUE(editor);
    openBackgroundPanel(editor);
    const ScreenshotEditorPresentation before = editor->document().presentation;
    click(editor->backgroundPanelView()->gradientButtons()[1]);
    // The click must have taken effect before Escape is sent, so that the key starts from the
    // gradient cell and not from a panel still waiting for its click.
    ASSERT_TRUE(waitUntil([&] { return editor->document().presentation != before; }));
    key("Escape");
    EXPECT_TRUE(waitUntil([&] { return newestEditor() != editor; }));
}

TEST_F(EditorKeysX11, TextFieldsKeepTheirOwnKeys) {
    ScreenshotEditorWindowController* editor = openEditor();
    ASSERT_TRUE(editor);
    ScreenshotEditorCanvasView* canvas = editor->canvasView();
    // Sent straight after opening, with no click on the canvas first: the tool letter has to work
    // in a new editor.
    key("t");
    ASSERT_TRUE(waitUntil([&] { return canvas->activeTool() == ScreenshotEditorTool::text; }));
    clickAt(canvas->mapToGlobal(canvas->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return canvas->activeTextField() != nullptr; }));
    xdotool({QStringLiteral("type"), QStringLiteral("rs")}); // tool letters, typed as text
    // If the editor took the letters as tool keys, the text would stay short and R would switch to
    // the rectangle tool. The two checks below look at both sides of that.
    EXPECT_TRUE(waitUntil([&] { return canvas->activeTextField()->toPlainText().size() >= 2; }));
    EXPECT_EQ(canvas->activeTool(), ScreenshotEditorTool::text);
    EXPECT_EQ(canvas->activeTextField()->toPlainText(), QStringLiteral("rs"));
}

TEST_F(EditorKeysX11, ASliderClickOrArrowMovesByWholePointsAndThePictureFollows) {
    ScreenshotEditorWindowController* editor = openEditor();
    ASSERT_TRUE(editor);
    openBackgroundPanel(editor);
    ScreenshotEditorBackgroundPanelView* panel = editor->backgroundPanelView();
    ScreenshotEditorLiveSlider* padding = panel->paddingSlider();
    // Picture and width are taken at padding 0, as the base for the comparisons below.
    const QImage before = editor->canvasView()->grab().toImage();
    const double width = editor->document().outputSize().width;

    clickAt(padding->mapToGlobal(QPoint(padding->width() * 3 / 4, padding->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return editor->document().presentation.padding > 0 && pointerReleased(); }));
    // The click lands at three quarters of the track, yet the value goes from 0 to 10 and does not
    // jump to the pointer.
    EXPECT_DOUBLE_EQ(editor->document().presentation.padding, 10) << "a click on the track moves ten points";
    EXPECT_EQ(panel->paddingValueLabel()->text(), QStringLiteral("10"));
    // The padding is added on both sides, so 10 points widen the output by 20.
    EXPECT_DOUBLE_EQ(editor->document().outputSize().width, width + 20);

    // Goes to the slider because the click above left the focus there.
    key("Right");
    ASSERT_TRUE(waitUntil([&] { return editor->document().presentation.padding > 10; }));
    EXPECT_DOUBLE_EQ(editor->document().presentation.padding, 11) << "an arrow key moves one point";
    EXPECT_EQ(panel->paddingValueLabel()->text(), QStringLiteral("11"));
    // The canvas may paint later than the document changes, so it is grabbed again and again until
    // it differs from the first picture.
    EXPECT_TRUE(waitUntil([&] { return editor->canvasView()->grab().toImage() != before; })) << "the picture follows";

    ScreenshotEditorLiveSlider* shadow = panel->shadowSlider();
    click(shadow); // focus and a page step
    key("Right");
    ASSERT_TRUE(waitUntil([&] { return panel->shadowValueLabel()->text() != QStringLiteral("0%"); }));
    const double percent = editor->document().presentation.shadowIntensity * 100;
    // The tolerance is for binary fractions: 0.29 × 100 gives 28.999999999999996, not 29. For the
    // same reason the label is compared with the rounded number, as cutting off the fraction would
    // give 28.
    EXPECT_NEAR(percent, std::round(percent), 1e-9) << "the shadow moves in whole percent";
    EXPECT_EQ(panel->shadowValueLabel()->text(), QString::number(std::lround(percent)) + QLatin1Char('%'));
}

// At 200 % on a 1920 × 1080 screen the window and every control of its bars lie on the screen. The
// scale is fixed when the program starts, so the check runs in a second process of this test
// program started with QT_SCALE_FACTOR=2.
TEST(EditorScaledScreenX11, AtTwiceTheScaleEveryControlIsOnTheScreen) {
    // The variable marks the child process. It keeps this test from starting a further child if it
    // is ever run inside one.
    if (qEnvironmentVariableIsSet("GF_EDITOR_SCALED_CHILD"))
        GTEST_SKIP() << "the child runs the check itself";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GF_EDITOR_SCALED_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter picks the single test below. Its DISABLED_ prefix keeps it out of ordinary runs,
    // so the child needs the second flag to run it at all.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EditorScaledScreenChildX11.*"),
                                                          QStringLiteral("--gtest_also_run_disabled_tests")});
    // False when the child could not be started as well as when it takes longer than a minute.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone proves little: GoogleTest also returns 0 when the filter matches nothing
    // or the test is skipped. Only a test that really ran and passed prints this line.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(EditorScaledScreenChildX11, DISABLED_EveryControlLiesOnTheScreen) {
    // Covers a run with disabled tests turned on by hand, where the scale would not be 2.
    if (!qEnvironmentVariableIsSet("GF_EDITOR_SCALED_CHILD"))
        GTEST_SKIP() << "runs in the child started at twice the scale";
    QScreen* screen = QGuiApplication::primaryScreen();
    // These two ASSERTs check the setting and not the editor: 1920 × 1080 pixels at a ratio of 2
    // are 960 × 540 points, and the rectangles below are measured in those points.
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 2);
    const QRect onScreen = screen->geometry();
    ASSERT_EQ(onScreen.size(), QSize(960, 540));
    ScreenshotEditorWindowController* editor = openEditor();
    ASSERT_TRUE(editor);
    // Within a point: the frame's device pixels round up to whole points.
    EXPECT_TRUE(onScreen.adjusted(-1, -1, 1, 1).contains(editor->window()->frameGeometry()))
        << "window frame " << editor->window()->frameGeometry().width() << "×"
        << editor->window()->frameGeometry().height();
    QList<QWidget*> controls;
    ScreenshotEditorToolbarView* toolbar = editor->toolbarView();
    for (CaptureToolbarButton* b : toolbar->toolButtons())
        controls.append(b);
    // Listed by name, so a toolbar button that is hidden for lack of room fails the visibility
    // check below and is not passed over.
    controls << toolbar->undoButton() << toolbar->redoButton() << toolbar->rotateButton() << toolbar->flipButton()
             << toolbar->backgroundButton() << toolbar->watermarkButton() << toolbar->aiRailButton()
             << toolbar->outputButton() << toolbar->saveButton() << toolbar->uploadButton() << toolbar->copyButton();
    // Only the buttons showing are taken here, so a hidden button in the bottom bar is no failure,
    // unlike one in the toolbar.
    for (QAbstractButton* b : editor->bottomBarView()->findChildren<QAbstractButton*>())
        if (b->isVisible())
            controls.append(b);
    // The window's area without its frame, in screen coordinates like the control rectangles
    // below, so the two can be compared directly.
    const QRect window(editor->window()->mapToGlobal(QPoint()), editor->window()->size());
    for (QWidget* control : controls) {
        const QRect r(control->mapToGlobal(QPoint()), control->size());
        EXPECT_TRUE(control->isVisible()) << control->accessibleName().toStdString();
        // Both are needed: a control can lie within the screen and still be cut off by the edge of
        // its window.
        EXPECT_TRUE(onScreen.contains(r) && window.contains(r))
            << control->accessibleName().toStdString() << " at " << r.x() << "," << r.y() << " " << r.width() << "×"
            << r.height();
        // Nothing of its bar covers it: the control itself is what lies under its centre.
        QWidget* hit = QApplication::widgetAt(r.center());
        // A child of the control, such as a label inside a button, may be what is hit, and that
        // counts as the control.
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit)) << control->accessibleName().toStdString();
    }
    editor->window()->grab().save(EditorTest::picturePath(QStringLiteral("editor-window-200-percent.png")));
    // This test has no fixture to close the editor for it.
    editor->window()->close();
}
