#include "capture/overlay/CaptureWindow.h"

#include "platform/FreedMemory.h"

#include <QBackingStore>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>

CaptureWindow::CaptureWindow(QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      screen_(screen) {
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Glintframe Capture"));
    if (screen)
        setScreen(screen);
    bufferRelease_.setSingleShot(true);
    bufferRelease_.setInterval(FreedMemory::kScreenBufferIdleMs);
    connect(&bufferRelease_, &QTimer::timeout, this, &CaptureWindow::releaseBuffer);
}

CaptureWindow::~CaptureWindow() {
    releaseGrabs();
}

void CaptureWindow::showOnScreen() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (screen_) {
        setScreen(screen_);
        setGeometry(screen_->geometry());
    }
    bufferRelease_.stop();
    show();
    raise();
}

void CaptureWindow::makeKey() {
    Q_ASSERT(QThread::currentThread() == thread());
    activateWindow();
    if (QWindow* w = windowHandle()) {
        // An override-redirect window gets no focus from the window manager; the grab brings the keys.
        keyboardGrabbed_ = w->setKeyboardGrabEnabled(true);
    }
}

void CaptureWindow::releaseGrabs() {
    if (!keyboardGrabbed_)
        return;
    if (QWindow* w = windowHandle()) {
        w->setKeyboardGrabEnabled(false);
        w->setMouseGrabEnabled(false);
    }
    keyboardGrabbed_ = false;
}

void CaptureWindow::orderOut() {
    Q_ASSERT(QThread::currentThread() == thread());
    releaseGrabs();
    hide();
    bufferRelease_.start();
}

void CaptureWindow::releaseBuffer() {
    // Shrunk rather than destroyed: the window stays built, and the next showing paints it whole into
    // a buffer of the right size again.
    if (!isVisible())
        if (QBackingStore* store = backingStore(); store && store->size() != QSize(1, 1))
            store->resize(QSize(1, 1));
}

bool CaptureWindow::holdsFullBuffer() const {
    const QBackingStore* store = backingStore();
    return store && store->size() == size();
}

void CaptureWindow::setContentView(QWidget* view) {
    if (content_ == view)
        return;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
}

void CaptureWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_)
        content_->setGeometry(rect());
}
