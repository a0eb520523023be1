// The editor as a user meets it under X: a capture with an annotation goes to the editor by Edit, gets
// a background and is saved with Ctrl+S.
#include "../capture/CaptureX11Fixture.h"
#include "X11TestDriver.h"
#include "editor/EditorTestSupport.h"

#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureOverlayView.h"
#include "editor/ScreenshotEditorBackgroundPanelView.h"
#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "history/HistoryStore.h"
#include "platform/Appearance.h"
#include "support/Eventually.h"
#include "ui/ActionStatusHUD.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

namespace {

void click(QWidget* widget) {
    const QPoint p = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// Opens the background panel by its toolbar button; its cells are laid out where they show once it returns.
void openBackgroundPanel(ScreenshotEditorWindowController* editor) {
    click(editor->toolbarView()->backgroundButton());
    ASSERT_TRUE(waitUntil([&] { return editor->backgroundPanelView()->isVisible(); }));
    ASSERT_TRUE(Eventually::queuedWorkRan()) << "the panel's layout never ran";
}

ScreenshotEditorWindowController* openEditor() {
    const QList<QObject*> editors = CaptureEngine::shared().editorWindows();
    return editors.isEmpty() ? nullptr : qobject_cast<ScreenshotEditorWindowController*>(editors.constLast());
}

// Equal within a step of two: the canvas may draw through a colour-managed path.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                std::abs(qBlue(p) - qBlue(q)) > 2)
                return false;
        }
    return true;
}

class EditorEndToEndX11 : public CaptureX11Fixture {
protected:
    void TearDown() override {
        if (ScreenshotEditorWindowController* editor = openEditor())
            editor->window()->close();
        // A window closed while it saves stays until its file is written: the next test starts without it.
        EXPECT_TRUE(waitUntil([] { return openEditor() == nullptr; }, 30000)) << "an editor never closed";
        CaptureX11Fixture::TearDown();
        ActionStatusHUD::shared().dismiss();
        CaptureSaveLocationManager::reset();
    }
    // The pattern on screen, the hot key and a 400 × 300 drag; `annotate` runs in the overlay before
    // Edit. Answers the editor, shown.
    ScreenshotEditorWindowController* captureAndEdit(PatternWindow& window,
                                                     const std::function<void(QPoint)>& annotate) {
        window.move(160, 120);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitUntilShownOnScreen(&window)) << "the pattern never reached the screen the capture freezes";
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+s")});
        if (!waitUntil([] { return openOverlay() != nullptr; }) || !waitUntil(captureWindowHoldsTheKeyboard))
            return nullptr;
        drag(origin + QPoint(100, 80), origin + QPoint(500, 380)); // 400 × 300
        annotate(origin);
        click(openOverlay()->views().constFirst()->toolbarView()->editButton());
        if (!waitUntil([] { return openEditor() != nullptr; }))
            return nullptr;
        ScreenshotEditorWindowController* editor = openEditor();
        window.hide(); // it stays on top and would take the clicks meant for the editor
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
        // Placed by the window manager and drawn: a click aimed at a control meets it there.
        EXPECT_TRUE(waitUntilShownOnScreen(editor->window()));
        return editor;
    }
};

} // namespace

TEST_F(EditorEndToEndX11, EditAnnotatedCaptureAddBackgroundAndSave) {
    for (const bool dark : {false, true}) {
        qApp->setPalette(Appearance::standardPalette(dark));
        QTemporaryDir folder;
        CaptureSaveLocationManager::setSaveDirectory(folder.path());
        PatternWindow window({700, 520});
        ScreenshotEditorWindowController* editor = captureAndEdit(window, [](QPoint origin) {
            xdotool({QStringLiteral("key"), QStringLiteral("r")});
            drag(origin + QPoint(300, 200), origin + QPoint(420, 300)); // a rectangle in the lower right
        });
        ASSERT_TRUE(editor);

        // The canvas shows the still with the rectangle.
        ScreenshotEditorCanvasView* canvas = editor->canvasView();
        EXPECT_DOUBLE_EQ(canvas->magnification(), 1.0);
        const QImage shown = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(400, 300));
        EXPECT_TRUE(samePixels(shown.copy(10, 10, 150, 90), window.pattern.copy(110, 90, 150, 90)));
        EXPECT_FALSE(samePixels(shown.copy(195, 115, 10, 10), window.pattern.copy(295, 195, 10, 10)))
            << "the rectangle's corner is drawn";
        EXPECT_EQ(editor->document().canvas.items.size(), 1);

        openBackgroundPanel(editor);
        click(editor->backgroundPanelView()->gradientButtons().constFirst());
        ASSERT_TRUE(waitUntil([&] { return editor->document().presentation.padding == 64 && pointerReleased(); }));
        ASSERT_TRUE(Eventually::queuedWorkRan()); // the picture below shows the gradient painted
        editor->window()->grab().save(EditorTest::picturePath(dark ? QStringLiteral("editor-window-dark.png")
                                                                   : QStringLiteral("editor-window-light.png")));

        const QString sessionID = editor->historySessionID().value_or(QString());
        ASSERT_FALSE(sessionID.isEmpty());
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}); // the gradient cell has the focus
        ASSERT_TRUE(waitUntil([&] { return !QDir(folder.path()).entryList(QDir::Files).isEmpty(); }));
        ASSERT_TRUE(waitUntil([] { return openEditor() == nullptr; })) << "a saved editor closes";
        const QString path = QDir(folder.path()).filePath(QDir(folder.path()).entryList(QDir::Files).constFirst());
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(saved.size(), QSize(528, 428));
        EXPECT_TRUE(samePixels(saved.copy(64 + 20, 64 + 20, 150, 90), window.pattern.copy(120, 100, 150, 90)));
        EXPECT_EQ(ActionStatusHUD::shared().currentMessage(), QStringLiteral("Screenshot saved"));

        const HistoryStore* store = CaptureDelivery::shared().historyStore();
        ASSERT_TRUE(store);
        const std::optional<CaptureSession> session = store->fetchSession(sessionID);
        ASSERT_TRUE(session);
        EXPECT_EQ(QSize(int(session->width), int(session->height)), QSize(528, 428));
        EXPECT_EQ(session->exportedPath, path);
        EXPECT_EQ(QImage(session->imagePath).convertToFormat(QImage::Format_RGB32), saved);
        window.close();
        ActionStatusHUD::shared().dismiss();
    }
    qApp->setPalette(Appearance::standardPalette(false));
}

TEST_F(EditorEndToEndX11, CropPickAGradientUndoOnceAndSave) {
    QTemporaryDir folder;
    CaptureSaveLocationManager::setSaveDirectory(folder.path());
    PatternWindow window({700, 520});
    ScreenshotEditorWindowController* editor = captureAndEdit(window, [](QPoint) {});
    ASSERT_TRUE(editor);

    // Crop: the left edge moves in by 100 points, and Return applies it.
    click(editor->toolbarView()->toolButtons().value(ScreenshotEditorTool::crop));
    ScreenshotEditorCanvasView* canvas = editor->canvasView();
    ASSERT_EQ(canvas->activeTool(), ScreenshotEditorTool::crop);
    const QPoint edge = canvas->mapToGlobal(canvas->widgetPoint(QPointF(0, 150)).toPoint());
    drag(edge, edge + QPoint(100, 0));
    ASSERT_TRUE(waitUntil(pointerReleased));
    ASSERT_TRUE(Eventually::queuedWorkRan()); // the picture below shows the dragged edge painted
    editor->window()->grab().save(EditorTest::picturePath(QStringLiteral("editor-window-crop.png")));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return editor->document().outputSize().width == 300; }));

    openBackgroundPanel(editor);
    click(editor->backgroundPanelView()->gradientButtons()[2]);
    ASSERT_TRUE(waitUntil([&] { return editor->document().presentation.padding == 64; }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}); // the gradient goes, the crop stays
    ASSERT_TRUE(waitUntil([&] { return editor->document().presentation.padding == 0; }));
    EXPECT_EQ(editor->document().outputSize().width, 300);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    ASSERT_TRUE(waitUntil([&] { return !QDir(folder.path()).entryList(QDir::Files).isEmpty(); }));
    const QString path = QDir(folder.path()).filePath(QDir(folder.path()).entryList(QDir::Files).constFirst());
    const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(saved.size(), QSize(300, 300));
    EXPECT_TRUE(samePixels(saved, window.pattern.copy(200, 80, 300, 300)));
}
