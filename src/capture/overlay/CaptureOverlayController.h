#pragma once

#include "capture/engine/CaptureEngine.h"
#include "capture/engine/CaptureFrame.h"
#include "capture/engine/CaptureOverlayResult.h"
#include "capture/overlay/CaptureOverlayView.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class CaptureWindow;
class QScreen;

// The selection step of one capture: one full-screen overlay window per screen, each showing that
// screen's frozen still with a CaptureOverlayView. A result from any view closes every window first,
// then reaches the engine; a cancel only closes. The windows themselves are built once per screen and
// kept hidden between captures, so opening the overlay never waits for a new native window.
class CaptureOverlayController : public QObject {
    Q_OBJECT
public:
    CaptureOverlayController(const QList<CaptureFrame>& frames, CaptureSelectionMode mode,
                             std::function<void()> onClose, std::function<void(const CaptureOverlayResult&)> onCapture,
                             QObject* parent = nullptr);
    ~CaptureOverlayController() override;

    void show();
    // Idempotent: a second close finds nothing open and does not call onClose again.
    void close();
    bool isOpen() const { return open_; }

    // The windows still open (a screen removed while the overlay is up takes its window with it).
    QList<CaptureWindow*> windows() const;
    QList<CaptureOverlayView*> views() const;
    CaptureSelectionMode selectionMode() const { return selectionMode_; }

    // The pooled window of a screen (made on first use). Made at launch for every screen so that the
    // first capture finds them ready.
    static CaptureWindow* windowForScreen(QScreen* screen);
    static void prepareWindows();
    // The pooled windows' paint buffers made and warmed for the next showing, on a worker.
    static QFuture<void> readyWindows();

protected:
    // A press on a screen that does not have the keys gives them to that screen's window, as clicking
    // a window does on a desktop.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleViewCapture(const CaptureOverlaySelection& selection, const std::optional<CaptureFrame>& frame,
                           QScreen* screen);
    void clearOtherSelections(CaptureOverlayView* caller);
    void makeKey(CaptureWindow* window);
    // A popover, a menu or the eyedropper took the keyboard from the key window while it was up; once
    // none is left, the key window grabs it again.
    void restoreKeyboardSoon();
    void screenRemoved(QScreen* screen);

    QList<CaptureFrame> frames_;
    CaptureSelectionMode selectionMode_;
    std::function<void()> onClose_;
    std::function<void(const CaptureOverlayResult&)> onCapture_;
    QList<QPointer<CaptureWindow>> windows_;
    QPointer<CaptureWindow> keyWindow_;
    bool keyboardRestorePending_ = false;
    QList<QPointer<CaptureOverlayView>> views_;
    bool open_ = false;
};
