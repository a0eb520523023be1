#pragma once

#include <QFuture>
#include <QList>
#include <QTimer>
#include <QWidget>

class QScreen;

// The borderless, always-on-top window that covers one screen for the selection overlay (and the
// other capture overlays). It bypasses the window manager, so it sits exactly on the screen's
// geometry, and it takes the keyboard with a grab while it is the key window: without a window
// manager giving it focus, the grab is what brings it key presses.
class CaptureWindow : public QWidget {
    Q_OBJECT
public:
    explicit CaptureWindow(QScreen* screen);
    ~CaptureWindow() override;

    QScreen* targetScreen() const { return screen_; }
    // Puts the window on its screen's whole geometry and shows it.
    void showOnScreen();
    // Makes this the window that receives the keys: activates it and grabs the keyboard.
    void makeKey();
    // Drops the grabs and hides the window; it stays built for the next capture.
    void orderOut();
    bool hasKeyboardGrab() const { return keyboardGrabbed_; }
    // Gives the keys up for another screen's window; the window stays shown.
    void resignKey() { releaseGrabs(); }

    // Makes the paint buffer at the window's size without touching its pages, so that showing the
    // window does not wait for it.
    void preparePaintBuffer();

    // Makes the paint buffers of these hidden windows at full size now and has a worker write each of
    // their pages once (see PageMapping::touchForWriting); the future finishes when they are ready.
    // Shown after it, a window's first frame costs its drawing only, not the memory's first use: a
    // screen's worth of that took 50–400 ms on a virtual machine, all of it on the UI thread.
    static QFuture<void> readyPaintBuffers(const QList<CaptureWindow*>& windows);

    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }

    // A hidden window keeps its drawing buffer (a screen's worth of memory shared with the X server)
    // for captures in quick succession, and hands it back after FreedMemory::kScreenBufferIdleMs.
    // Whether the buffer is the window's full size (drawn into, or ready to be).
    bool holdsFullBuffer() const;
    // Hands the buffer back now if the window is hidden; the next showing makes a new one.
    void releaseBuffer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void releaseGrabs();
    void mapPaintBufferPages();
    // The buffer's memory may be in a worker's hands: it is never resized or freed before it is done.
    void waitForPaintBufferWarming();

    QScreen* screen_;
    QWidget* content_ = nullptr;
    bool keyboardGrabbed_ = false;
    const uchar* mappedPaintBuffer_ = nullptr;
    QFuture<void> warming_;
    QTimer bufferRelease_;
};
