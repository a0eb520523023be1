#pragma once

#include "capture/engine/CaptureEngine.h"
#include "capture/engine/CaptureFrame.h"
#include "capture/engine/DetectedWindow.h"
#include "capture/engine/IntelligentCaptureResult.h"
#include "capture/output/CaptureOutputMode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

class QScreen;

// The intelligent-capture overlay over every screen. The engine builds it with the frozen stills and
// the application that had the focus, shows it and keeps it while it is open. A confirmed capture
// closes the overlay first (onClose) and then reports the result (onCapture); a cancel only closes.
//
// The suggestion panels are not part of this build: showing the overlay says so in the trace and
// closes it on the next turn of the event loop, so the engine is never left waiting for it.
class IntelligentCaptureOverlay : public QObject {
    Q_OBJECT
public:
    IntelligentCaptureOverlay(const QList<CaptureFrame>& frames,
                              const std::optional<OriginatingApplication>& originatingApplication,
                              std::function<void()> onClose,
                              std::function<void(const IntelligentCaptureResult&)> onCapture,
                              QObject* parent = nullptr);

    void show();
    // Idempotent: onClose runs once.
    void close();
    // Closes, then hands the result on; nothing once the overlay is closed.
    void confirm(const IntelligentCaptureResult& result);

    bool isClosed() const { return isClosed_; }
    const QList<CaptureFrame>& frames() const { return frames_; }
    const std::optional<OriginatingApplication>& originatingApplication() const { return originatingApplication_; }

private:
    QList<CaptureFrame> frames_;
    std::optional<OriginatingApplication> originatingApplication_;
    std::function<void()> onClose_;
    std::function<void(const IntelligentCaptureResult&)> onCapture_;
    bool isClosed_ = false;
};
