#pragma once

// The common ground of the capture tests under X: the engine may capture (no permission prompt), the
// global hot keys are registered once per process, and whatever a test leaves open is closed.

#include "X11TestDriver.h"
#include "app/HotkeyBindings.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureWindow.h"
#include "core/Hotkeys.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

// Every pixel differs from its neighbours, so a crop that is off by one shows.
inline QImage patternImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 60 + (y / 256) * 120 + ((x ^ y) & 15)));
    return image;
}

// A frameless window on top that shows the pattern, for a capture to be dragged over.
class PatternWindow : public QWidget {
public:
    explicit PatternWindow(QSize size) : pattern(patternImage(size)) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setFixedSize(pattern.size());
    }
    QImage pattern;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, pattern); }
};

inline CaptureOverlayController* openOverlay() {
    return qobject_cast<CaptureOverlayController*>(CaptureEngine::shared().overlay());
}

inline int visibleCaptureWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CaptureWindow*>(w) && w->isVisible())
            ++n;
    return n;
}

// An overlay window is up and holds the keyboard: a key pressed now goes to it.
inline bool captureWindowHoldsTheKeyboard() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<CaptureWindow*>(w); window && window->isVisible() && window->hasKeyboardGrab())
            return true;
    return false;
}

// Whether a separate X client can take the keyboard now.
inline bool anotherClientCanGrabKeyboard() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    free(reply);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    return ok;
}

// The X input focus, as the server has it now.
inline xcb_window_t xInputFocus() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t focus = XCB_NONE;
    if (!xcb_connection_has_error(c))
        if (xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            focus = reply->focus;
            free(reply);
        }
    xcb_disconnect(c);
    return focus;
}

// Some client holds the keyboard grabbed, with what the program still had to send the server sent.
inline bool keyboardIsGrabbed() {
    QCoreApplication::processEvents();
    return !anotherClientCanGrabKeyboard();
}

// A key pressed now reaches the overlay window: no popover, menu or eyedropper is left to take it, and
// the X server sends keys there (the window has the input focus, or a grab holds the keyboard, which
// with every popup gone is the overlay's).
inline bool keysGoTo(QWidget* overlayWindow) {
    if (QApplication::activePopupWidget() || QWidget::keyboardGrabber())
        return false;
    QCoreApplication::processEvents(); // whatever the program still has to send the server goes first
    return xInputFocus() == xcb_window_t(overlayWindow->winId()) || !anotherClientCanGrabKeyboard();
}

class CaptureX11Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureEngine::shared().setPermissionCheckForTesting([] { return true; });
        static bool registered = false;
        if (!registered) {
            Hotkeys::declareNames();
            Hotkeys::registerGlobalHotkeys();
            registered = true;
        }
    }
    void TearDown() override {
        if (CaptureOverlayController* overlay = openOverlay())
            overlay->close();
        CaptureEngine::shared().discardActiveCapture();
        CaptureEngine::shared().setPermissionCheckForTesting(nullptr);
    }
    // A left-button drag in screen coordinates, through the middle, as a hand would do it.
    static void drag(QPoint from, QPoint to) {
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        const QPoint mid = (from + to) / 2;
        xdotool({QStringLiteral("mousemove"), QString::number(mid.x()), QString::number(mid.y())});
        xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                 QStringLiteral("mouseup"), QStringLiteral("1")});
    }
};
