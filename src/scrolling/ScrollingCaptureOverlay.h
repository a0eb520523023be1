#pragma once

#include "capture/engine/CaptureFrame.h"
#include "capture/engine/ScrollingCaptureStartMode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>

class CaptureWindow;
class QScreen;

// The area picker of a scrolling capture over every screen: the frozen screens, dimmed, where the
// user drags the area to scroll and starts by hand or with automatic scrolling. The engine builds it
// with the stills, shows it and keeps it while it is open. Choosing an area closes the picker
// (onClose) and then starts the session for it (onStart); a cancel only closes.
class ScrollingCaptureOverlay : public QObject {
    Q_OBJECT
public:
    using StartHandler = std::function<void(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode)>;

    ScrollingCaptureOverlay(const QList<CaptureFrame>& frames, std::function<void()> onClose, StartHandler onStart,
                            QObject* parent = nullptr);
    ~ScrollingCaptureOverlay() override;

    // One pooled capture window per screen, with the screen's still.
    void show();
    // Idempotent: onClose runs once; the windows go back to the pool.
    void close();
    // The chosen area in the screen's points (origin bottom-left): closes, then starts; nothing once closed.
    void choose(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode);

    bool isClosed() const { return isClosed_; }
    const QList<CaptureFrame>& frames() const { return frames_; }
    const QList<QPointer<CaptureWindow>>& windows() const { return windows_; }

private:
    QList<CaptureFrame> frames_;
    std::function<void()> onClose_;
    StartHandler onStart_;
    QList<QPointer<CaptureWindow>> windows_;
    bool isClosed_ = false;
};
