#include "capture/overlay/CaptureWindow.h"

#include "platform/BackgroundThread.h"
#include "platform/FreedMemory.h"
#include "platform/PageMapping.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>
#include <vector>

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
    waitForPaintBufferWarming();
    releaseGrabs();
}

void CaptureWindow::waitForPaintBufferWarming() {
    warming_.waitForFinished();
}

void CaptureWindow::preparePaintBuffer() {
    QBackingStore* store = backingStore();
    if (!store || !windowHandle())
        return;
    waitForPaintBufferWarming();
    // Made at the window's size now, so the first paint finds it; its pages stay untouched (and cost no
    // memory) until then.
    if (store->size() != size())
        store->resize(size());
}

void CaptureWindow::mapPaintBufferPages() {
    QBackingStore* store = backingStore();
    if (!store || store->size() != size())
        return;
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    auto* image = static_cast<QImage*>(device);
    // Once per buffer: the first paint of a whole screen would otherwise fault its pages in one by one.
    if (image->constBits() == mappedPaintBuffer_)
        return;
    mappedPaintBuffer_ = image->constBits();
    PageMapping::mapForWriting(image->bits(), size_t(image->sizeInBytes()));
}

QFuture<void> CaptureWindow::readyPaintBuffers(const QList<CaptureWindow*>& windows) {
    std::vector<std::pair<uchar*, size_t>> cold;
    QList<CaptureWindow*> warming;
    for (CaptureWindow* window : windows) {
        if (!window || window->isVisible())
            continue;
        if (!window->windowHandle())
            window->winId();
        if (window->screen_)
            window->setGeometry(window->screen_->geometry());
        window->preparePaintBuffer();
        QBackingStore* store = window->backingStore();
        QPaintDevice* device = store && store->size() == window->size() ? store->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image)
            continue;
        auto* image = static_cast<QImage*>(device);
        if (image->constBits() == window->mappedPaintBuffer_)
            continue;
        window->mappedPaintBuffer_ = image->constBits();
        cold.emplace_back(image->bits(), size_t(image->sizeInBytes()));
        warming.append(window);
    }
    if (cold.empty())
        return QtFuture::makeReadyFuture();
    QFuture<void> done = QtConcurrent::run(&BackgroundThread::pool(), [cold = std::move(cold)] {
        for (const auto& [bits, bytes] : cold) {
            PageMapping::mapForWriting(bits, bytes);
            PageMapping::touchForWriting(bits, bytes);
        }
    });
    for (CaptureWindow* window : std::as_const(warming))
        window->warming_ = done;
    return done;
}

void CaptureWindow::showOnScreen() {
    Q_ASSERT(QThread::currentThread() == thread());
    waitForPaintBufferWarming();
    if (screen_) {
        setScreen(screen_);
        setGeometry(screen_->geometry());
    }
    bufferRelease_.stop();
    preparePaintBuffer();
    mapPaintBufferPages();
    // A hot key may come while one of our modal dialogs is open, and Qt keeps every other window's
    // input from reaching the user while it is. Shown as the dialog's own child the overlay gets the
    // keys and the pointer; the dialog waits underneath until the overlay has gone.
    if (QWindow* handle = windowHandle())
        handle->setTransientParent(QGuiApplication::modalWindow());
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
    if (QWindow* handle = windowHandle())
        handle->setTransientParent(nullptr);
    bufferRelease_.start();
}

void CaptureWindow::releaseBuffer() {
    // Shrunk rather than destroyed: the window stays built, and the next showing paints it whole into
    // a buffer of the right size again.
    if (!isVisible())
        if (QBackingStore* store = backingStore(); store && store->size() != QSize(1, 1)) {
            waitForPaintBufferWarming();
            store->resize(QSize(1, 1));
            // The next buffer may come at the same address, cold.
            mappedPaintBuffer_ = nullptr;
        }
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
    // Qt resizes the paint buffer to match at the next paint.
    waitForPaintBufferWarming();
    QWidget::resizeEvent(event);
    if (content_)
        content_->setGeometry(rect());
}
