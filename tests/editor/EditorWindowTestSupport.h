/*
 * Opens a real editor window for tests and drives its canvas with synthetic mouse and key events.
 * The gesture helpers build on send, which turns a canvas point into widget, window and global
 * positions and delivers the event synchronously, so its direct effects can be checked on return.
 * Work that the window finishes later needs waitFor, which keeps the event loop running.
 */
#pragma once

#include "Eventually.h"
#include "editor/EditorTestSupport.h"

#include "editor/ScreenshotEditorCanvasView.h"
#include "editor/ScreenshotEditorDocument.h"
#include "editor/ScreenshotEditorWindowController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>

namespace EditorTest {

// An editor window around a plain screenshot, shown, with the pointer driven through the canvas as a
// mouse sends it. Points are canvas points (y up); the helpers turn them into widget positions.
class EditorWindowFixture {
public:
    // The size is in image pixels, so {1000, 500} at scale 2 is a canvas of 500 × 250 points. A
    // given image replaces the noise, and size is then ignored.
    explicit EditorWindowFixture(QSize size = {400, 300}, double scale = 1,
                                 std::optional<QString> sessionID = std::nullopt, const QImage& image = QImage())
        : controller(std::make_unique<ScreenshotEditorWindowController>(
              document(image.isNull() ? noiseImage(size.width(), size.height()) : image, scale), std::nullopt,
              sessionID, nullptr, ScreenshotOutputOptions{ScreenshotOutputFormat::png, ScreenshotCompression::none},
              ScreenshotEditorTool::select)) {
        controller->show();
        // Shown and laid out: the zoom below fits a canvas of its final size.
        if (!QTest::qWaitForWindowExposed(controller->window()) || !Eventually::queuedWorkRan())
            ADD_FAILURE() << "the editor window never showed";
        controller->setZoom(1);
    }
    // A test may already have closed the window or reset the controller, so both are checked
    // first.
    ~EditorWindowFixture() {
        if (controller && !controller->isClosed())
            controller->window()->close();
    }

    ScreenshotEditorCanvasView& canvas() const { return *controller->canvasView(); }
    ScreenshotEditorDocument& doc() const { return controller->document(); }

    void send(QEvent::Type type, const QPointF& canvasPoint, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        const QPointF local = canvas().widgetPoint(canvasPoint);
        const QPointF scene = QPointF(canvas().mapTo(canvas().window(), QPoint(0, 0))) + local;
        // Qt reports no causing button for a move; the held buttons travel separately in buttons.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, scene, canvas().mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(&canvas(), &event);
    }
    void press(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier) const {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, m);
    }
    void moveTo(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier) const {
        send(QEvent::MouseMove, p, Qt::LeftButton, m);
    }
    // The button state describes the moment after the event, so a release has none held.
    void release(const QPointF& p) const { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void drag(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers m = Qt::NoModifier) const {
        press(from, m);
        // A stop halfway gives the canvas more than one move: (40, 40) to (160, 120) passes
        // through (100, 80).
        moveTo((from + to) / 2, m);
        moveTo(to, m);
        release(to);
    }
    void click(const QPointF& p) const {
        press(p);
        release(p);
    }
    // As a mouse sends a double click: press, release, press with the double click, release.
    void doubleClick(const QPointF& p) const {
        press(p);
        release(p);
        press(p);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        release(p);
    }
    // Sends the press alone and returns whether it was accepted.
    bool key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) const {
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, text);
        QApplication::sendEvent(&canvas(), &event);
        return event.isAccepted();
    }

    std::unique_ptr<ScreenshotEditorWindowController> controller;
};

} // namespace EditorTest

namespace EditorTest {
// Tests the condition before waiting, so one already met returns at once. Returns false once ms
// has passed.
template <typename Pred> bool waitFor(Pred pred, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}
} // namespace EditorTest
