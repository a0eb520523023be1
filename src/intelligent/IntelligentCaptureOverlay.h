#pragma once

#include "capture/engine/CaptureEngine.h"
#include "capture/engine/CaptureFrame.h"
#include "capture/engine/DetectedWindow.h"
#include "capture/engine/IntelligentCaptureResult.h"
#include "capture/output/CaptureOutputMode.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

class CaptureWindow;
class IntelligentCaptureOverlayView;
class QScreen;
struct AIChatContext;

// The intelligent-capture overlay over every screen. The engine builds it with the frozen stills and
// the application that had the focus, shows it and keeps it while it is open. One pooled window per
// screen shows that screen's still (matched by display id; a screen without one is grabbed now). A
// press on one screen clears the others. The overlay ends by a cancel, by inserting an answer into the
// originating window, by continuing in the chat, or by confirming a capture (onClose, then onCapture).
class IntelligentCaptureOverlay : public QObject {
    Q_OBJECT
public:
    IntelligentCaptureOverlay(const QList<CaptureFrame>& frames,
                              const std::optional<OriginatingApplication>& originatingApplication,
                              std::function<void()> onClose,
                              std::function<void(const IntelligentCaptureResult&)> onCapture,
                              QObject* parent = nullptr);
    ~IntelligentCaptureOverlay() override;

    void show();
    // Idempotent: onClose runs once. A cancel gives the focus back to the window the capture started
    // from; paths that hand on to another window (the chat, an insert) do not.
    void close(bool reactivate = false);
    // Closes, then hands the result on; nothing once the overlay is closed.
    void confirm(const IntelligentCaptureResult& result);

    bool isClosed() const { return isClosed_; }
    const QList<CaptureFrame>& frames() const { return frames_; }
    const std::optional<OriginatingApplication>& originatingApplication() const { return originatingApplication_; }
    QList<IntelligentCaptureOverlayView*> views() const;
    QList<CaptureWindow*> windows() const;

    // Its pooled windows' paint buffers made and warmed for the next showing, on a worker.
    static QFuture<void> readyWindows();

    // Where "Insert" and "Continue in Chat" go; the application's by default, fakes in tests.
    static void setInsertHandlerForTesting(std::function<void(const QString&, std::optional<quint32>)> handler);

private:
    void insertAnswer(const QString& text);
    void continueInChat(const AIChatContext& context);

    QList<CaptureFrame> frames_;
    std::optional<OriginatingApplication> originatingApplication_;
    std::function<void()> onClose_;
    std::function<void(const IntelligentCaptureResult&)> onCapture_;
    QList<QPointer<CaptureWindow>> windows_;
    QList<QPointer<IntelligentCaptureOverlayView>> views_;
    bool isClosed_ = false;
};
