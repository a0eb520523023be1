#pragma once

#include "capture/engine/CaptureFrame.h"
#include "capture/engine/ScrollingCaptureStartMode.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <functional>

class QScreen;

// The area picker of a scrolling capture over every screen. The engine builds it with the frozen
// stills, shows it and keeps it while it is open. Choosing an area closes the picker (onClose) and
// then starts the session for it (onStart); a cancel only closes.
//
// The picker itself is not part of this build: showing it says so in the trace and closes it on the
// next turn of the event loop, so the engine is never left waiting for it.
class ScrollingCaptureOverlay : public QObject {
    Q_OBJECT
public:
    using StartHandler = std::function<void(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode)>;

    ScrollingCaptureOverlay(const QList<CaptureFrame>& frames, std::function<void()> onClose, StartHandler onStart,
                            QObject* parent = nullptr);

    void show();
    // Idempotent: onClose runs once.
    void close();
    // The chosen area in the screen's points (origin bottom-left): closes, then starts; nothing once closed.
    void choose(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode);

    bool isClosed() const { return isClosed_; }
    const QList<CaptureFrame>& frames() const { return frames_; }

private:
    QList<CaptureFrame> frames_;
    std::function<void()> onClose_;
    StartHandler onStart_;
    bool isClosed_ = false;
};
