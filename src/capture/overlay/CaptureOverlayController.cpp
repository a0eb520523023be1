/*
 * Runs the selection step over several screens. show() matches each Qt screen to its frame by
 * output name, puts a new CaptureOverlayView into that screen's pooled window and wires the view's
 * callbacks back through weak pointers. A result or a cancel goes through close(), which clears
 * open_ before it touches the windows, so late callbacks, filtered events and deferred keyboard
 * restores then do nothing. The pool outlives the controllers, while windows_, views_ and
 * keyWindow_ belong to one controller and hold weak pointers that can turn null.
 */
#include "capture/overlay/CaptureOverlayController.h"

#include "capture/engine/CaptureGeometry.h"
#include "capture/engine/WindowDetector.h"
#include "capture/overlay/CaptureWindow.h"
#include "platform/ScreenGrabber.h"
#include "platform/TraceLog.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {

// A function-local static, so the pool is made on first use and shared by all controllers. The
// screen pointer serves as the key.
QHash<QScreen*, CaptureWindow*>& windowPool() {
    static QHash<QScreen*, CaptureWindow*> pool;
    return pool;
}

} // namespace

CaptureWindow* CaptureOverlayController::windowForScreen(QScreen* screen) {
    QHash<QScreen*, CaptureWindow*>& pool = windowPool();
    if (CaptureWindow* existing = pool.value(screen))
        return existing;
    auto* window = new CaptureWindow(screen);
    window->setGeometry(screen->geometry());
    // Creating the native window now keeps that cost off the next capture.
    window->winId();
    pool.insert(screen, window);
    // By the time destroyed is emitted the screen is half torn down, so it is used here only as a
    // key and never dereferenced. Taking the entry out also keeps a later screen at the same
    // address from being given this old window.
    QObject::connect(screen, &QObject::destroyed, [screen] {
        if (CaptureWindow* w = windowPool().take(screen))
            w->deleteLater();
    });
    return window;
}

void CaptureOverlayController::prepareWindows() {
    for (QScreen* screen : QGuiApplication::screens()) {
        CaptureWindow* window = windowForScreen(screen);
        // A visible window belongs to an overlay that is up, and moving it away would pull it from
        // under the user.
        if (window->isVisible())
            continue;
        // One paint where no screen shows it sets up the window's buffers now rather than on the first
        // hot key. The window bypasses the window manager, so it goes exactly where it is put.
        const QRect home = screen->geometry();
        // For a 1920 by 1080 screen the window lands at (-1984, -1144), so it ends 64 points
        // before the origin in both directions.
        window->setGeometry(QRect(QPoint(-home.width() - 64, -home.height() - 64), home.size()));
        window->show();
        // repaint() paints at once. With update() the paint would wait for the event loop, and the
        // window is hidden by then.
        window->repaint();
        window->hide();
        // windowForScreen() returns an existing window without setting its geometry again, so the
        // window must be back in its screen's place before the next capture.
        window->setGeometry(home);
        window->preparePaintBuffer();
    }
}

// Windows still missing from the pool are created here, on the calling thread, before the buffer
// work is handed on.
QFuture<void> CaptureOverlayController::readyWindows() {
    QList<CaptureWindow*> windows;
    for (QScreen* screen : QGuiApplication::screens())
        windows.append(windowForScreen(screen));
    return CaptureWindow::readyPaintBuffers(windows);
}

CaptureOverlayController::CaptureOverlayController(const QList<CaptureFrame>& frames, CaptureSelectionMode mode,
                                                   std::function<void()> onClose,
                                                   std::function<void(const CaptureOverlayResult&)> onCapture,
                                                   QObject* parent)
    : QObject(parent), frames_(frames), selectionMode_(mode), onClose_(std::move(onClose)),
      onCapture_(std::move(onCapture)) {}

// After close() the list is empty and this loop touches nothing, so windows that another
// controller has since taken from the pool are left alone. Destroying an open controller does not
// call onClose_.
CaptureOverlayController::~CaptureOverlayController() {
    qApp->removeEventFilter(this);
    // Windows go back to the pool hidden, with their grabs released, on every path.
    for (CaptureWindow* window : windows()) {
        window->setContentView(nullptr);
        window->orderOut();
    }
}

// Skips windows that have been deleted, so an index into the result need not match one into
// windows_. The result is a separate list, which lets callers change windows_ while they loop over
// it.
QList<CaptureWindow*> CaptureOverlayController::windows() const {
    QList<CaptureWindow*> out;
    for (const QPointer<CaptureWindow>& w : windows_)
        if (w)
            out.append(w);
    return out;
}

QList<CaptureOverlayView*> CaptureOverlayController::views() const {
    QList<CaptureOverlayView*> out;
    for (const QPointer<CaptureOverlayView>& v : views_)
        if (v)
            out.append(v);
    return out;
}

void CaptureOverlayController::show() {
    Q_ASSERT(QThread::currentThread() == thread());
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QPoint pointer = QCursor::pos();
    // With one screen there is nothing to choose, so full-screen mode selects it straight away
    // further down. From two screens on, the user picks one by pointing.
    const bool picksEntireScreen = selectionMode_ == CaptureSelectionMode::fullScreen && screens.size() >= 2;
    const bool detects =
        selectionMode_ == CaptureSelectionMode::smart || selectionMode_ == CaptureSelectionMode::window;
    const QList<ScreenDescription> descriptions = ScreenGrabber::screens();
    QPointer<CaptureOverlayController> weakSelf(this);
    open_ = true;

    for (int i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens[i];
        // Stays empty when no frame carries this screen's name. The view then gets a null image,
        // its backdrop paints black, and the result is delivered without a frame.
        std::optional<CaptureFrame> frame;
        for (const CaptureFrame& f : std::as_const(frames_))
            if (f.displayID == screen->name()) {
                frame = f;
                break;
            }
        QList<DetectedWindow> windows;
        if (detects) {
            if (frame) {
                windows = frame->detectedWindows;
            } else {
                // The grabber's list and Qt's need not be in the same order: a screen is its output name.
                for (const ScreenDescription& d : descriptions)
                    if (d.name == screen->name())
                        windows = WindowDetector::detectWindows(d, descriptions);
            }
        }
        CaptureWindow* window = windowForScreen(screen);
        auto* view = new CaptureOverlayView(screen, frame ? frame->image : QImage(),
                                            selectionMode_ != CaptureSelectionMode::window, picksEntireScreen, windows,
                                            QSizeF(screen->geometry().size()));
        view->onCancel = [weakSelf] {
            if (weakSelf)
                weakSelf->close();
        };
        view->onCapture = [weakSelf, frame, screen](const CaptureOverlaySelection& selection) {
            debugTrace(QStringLiteral("[Glintframe] overlay view.onCapture mode=%1").arg(selection.mode.description()));
            if (weakSelf)
                weakSelf->handleViewCapture(selection, frame, screen);
        };
        QPointer<CaptureOverlayView> weakView(view);
        view->onEntireScreenSelected = [weakSelf, weakView] {
            if (weakSelf)
                weakSelf->clearOtherSelections(weakView);
        };
        window->setContentView(view);
        view->installEventFilter(this);
        views_.append(view);
        if (picksEntireScreen)
            view->setScreenHovered(screen->geometry().contains(pointer));
        else if (selectionMode_ == CaptureSelectionMode::fullScreen)
            view->selectEntireScreen();
        window->showOnScreen();
        windows_.append(window);
    }
    // The screen under the pointer takes the keys; without one, the last screen, as with any new window.
    const QList<CaptureWindow*> shown = windows();
    CaptureWindow* key = shown.isEmpty() ? nullptr : shown.last();
    for (CaptureWindow* w : shown)
        if (w->targetScreen() && w->targetScreen()->geometry().contains(pointer))
            key = w;
    if (key)
        makeKey(key);
    // Popovers and the eyedropper are windows of their own; when they go, the keys come back here.
    qApp->installEventFilter(this);
    // The unique connection keeps a repeated show() from running screenRemoved() twice for one
    // screen.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CaptureOverlayController::screenRemoved,
            Qt::UniqueConnection);
}

// The other windows give up the keyboard before this one takes it. Focus is then set by call,
// because the view's NoFocus policy means a click would not bring it.
void CaptureOverlayController::makeKey(CaptureWindow* window) {
    for (CaptureWindow* w : windows())
        if (w != window)
            w->resignKey();
    keyWindow_ = window;
    window->makeKey();
    if (QWidget* content = window->contentView())
        content->setFocus(Qt::ActiveWindowFocusReason);
}

void CaptureOverlayController::restoreKeyboardSoon() {
    if (keyboardRestorePending_)
        return;
    // Several windows hiding in the same turn share one restore. The zero timer lets the current
    // Hide event finish first, and the state is tested again when it fires because the overlay may
    // have closed meanwhile. With this as context, the timer is dropped if the controller is
    // destroyed.
    keyboardRestorePending_ = true;
    QTimer::singleShot(0, this, [this] {
        keyboardRestorePending_ = false;
        if (!open_ || !keyWindow_ || !keyWindow_->isVisible())
            return;
        // Not while a popover or the eyedropper still holds the keyboard: it gives it back when it goes.
        if (QApplication::activePopupWidget() || QWidget::keyboardGrabber())
            return;
        makeKey(keyWindow_);
    });
}

void CaptureOverlayController::screenRemoved(QScreen* screen) {
    if (!open_)
        return;
    // The screen's pooled window goes with it; the capture carries on on the other screens.
    for (qsizetype i = windows_.size() - 1; i >= 0; --i) {
        // The walk goes backwards so that removeAt() does not shift entries still to be visited.
        // Entries whose window is already deleted are dropped too.
        CaptureWindow* w = windows_[i];
        if (!w || w->targetScreen() == screen) {
            if (w) {
                w->setContentView(nullptr);
                w->orderOut();
            }
            windows_.removeAt(i);
        }
    }
    const QList<CaptureWindow*> left = windows();
    // Losing the last screen ends the capture like a cancel, and onClose_ still runs.
    if (left.isEmpty()) {
        close();
        return;
    }
    if (!keyWindow_ || keyWindow_->targetScreen() == screen)
        makeKey(left.last());
}

// Only observes: it passes each event on to the base class and consumes none itself.
bool CaptureOverlayController::eventFilter(QObject* watched, QEvent* event) {
    if (!open_)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        for (CaptureWindow* window : windows())
            if (window->contentView() == watched && !window->hasKeyboardGrab())
                makeKey(window);
    } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A tip never takes the keyboard, so its going gives nothing back (and taking the focus back
        // then would end the text being typed).
        const bool takesKeys =
            !(widget->windowFlags() & Qt::WindowDoesNotAcceptFocus) && widget->windowType() != Qt::ToolTip;
        // Child widgets hiding do not count, only top-level windows. Overlay windows are excluded
        // because screenRemoved() hides them itself while the overlay is open and then chooses the
        // key window.
        if (widget->isWindow() && takesKeys && !qobject_cast<CaptureWindow*>(widget))
            restoreKeyboardSoon();
    }
    return QObject::eventFilter(watched, event);
}

void CaptureOverlayController::close() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!open_)
        return;
    // Cleared before anything else, so a callback or event set off by hiding the windows cannot
    // start a second close.
    open_ = false;
    qApp->removeEventFilter(this);
    for (CaptureWindow* window : windows()) {
        window->orderOut();
        window->setContentView(nullptr);
    }
    windows_.clear();
    views_.clear();
    if (onClose_) {
        // The callback may destroy this controller and onClose_ with it, so a local copy is called
        // and no member is used afterwards.
        const auto callback = onClose_;
        callback();
    }
}

void CaptureOverlayController::handleViewCapture(const CaptureOverlaySelection& selection,
                                                 const std::optional<CaptureFrame>& frame, QScreen* screen) {
    if (!open_)
        return;
    // The result is built and onCapture_ copied before close(), which detaches the view whose
    // callback supplied these references and runs onClose_, where the controller may be destroyed.
    // Only locals are used after it.
    CaptureOverlayResult result{frame, screen, selection};
    const auto deliver = onCapture_;
    close();
    if (deliver)
        deliver(result);
}

// The caller keeps its selection. A null caller excludes no view, so every remaining one is
// cleared.
void CaptureOverlayController::clearOtherSelections(CaptureOverlayView* caller) {
    for (const QPointer<CaptureOverlayView>& view : std::as_const(views_))
        if (view && view != caller)
            view->clearSelectionForOtherScreen();
}
