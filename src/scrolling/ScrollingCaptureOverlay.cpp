/*
 * Puts a selection view over each screen and turns the first cancel or start from any of them into
 * one shutdown. The views report back through callbacks, and both outcomes pass through close().
 * Once that has set isClosed_, show(), close() and choose() return at once.
 */
#include "scrolling/ScrollingCaptureOverlay.h"

#include "capture/overlay/CaptureOverlayController.h"
#include "capture/overlay/CaptureWindow.h"
#include "scrolling/ScrollingCaptureSelectionView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

ScrollingCaptureOverlay::ScrollingCaptureOverlay(const QList<CaptureFrame>& frames, std::function<void()> onClose,
                                                 StartHandler onStart, QObject* parent)
    : QObject(parent), frames_(frames), onClose_(std::move(onClose)), onStart_(std::move(onStart)) {}

ScrollingCaptureOverlay::~ScrollingCaptureOverlay() {
    // Deleting an open picker clears its windows without running onClose_; after close() the list
    // is already empty.
    for (const QPointer<CaptureWindow>& window : windows_)
        if (window) {
            window->setContentView(nullptr);
            window->orderOut();
        }
}

void ScrollingCaptureOverlay::show() {
    if (isClosed_ || !windows_.isEmpty())
        return;
    // Guards the view callbacks, which do nothing if they fire after the picker is deleted.
    QPointer<ScrollingCaptureOverlay> self(this);
    CaptureWindow* key = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        // Stays a null image when no frame's displayID matches the screen's name.
        QImage still;
        for (const CaptureFrame& frame : frames_)
            if (frame.displayID == screen->name()) {
                still = frame.image;
                break;
            }
        CaptureWindow* window = CaptureOverlayController::windowForScreen(screen);
        auto* view = new ScrollingCaptureSelectionView(screen, still);
        view->onCancel = [self] {
            if (self)
                self->close();
        };
        view->onStart = [self](QScreen* s, ScrollingCaptureStartMode mode, const QRectF& rect) {
            if (self)
                self->choose(s, rect, mode);
        };
        window->setContentView(view);
        window->showOnScreen();
        windows_.append(window);
        // The first window is the fallback for the keyboard; the one under the cursor replaces it.
        if (!key || screen->geometry().contains(QCursor::pos()))
            key = window;
    }
    if (key) {
        key->makeKey();
        if (QWidget* view = key->contentView())
            view->setFocus(Qt::OtherFocusReason);
    }
}

void ScrollingCaptureOverlay::close() {
    if (isClosed_)
        return;
    // Set before the windows and onClose_ are touched, so a nested close() returns at once.
    isClosed_ = true;
    for (const QPointer<CaptureWindow>& window : windows_)
        if (window) {
            window->setContentView(nullptr);
            window->orderOut();
        }
    windows_.clear();
    if (onClose_)
        onClose_();
}

void ScrollingCaptureOverlay::choose(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode) {
    if (isClosed_)
        return;
    // Copied first because onClose_, run by close(), may delete this picker and onStart_ with it.
    const StartHandler onStart = onStart_;
    close();
    if (onStart)
        onStart(screen, rect, mode);
}
