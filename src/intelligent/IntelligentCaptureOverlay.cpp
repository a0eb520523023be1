#include "intelligent/IntelligentCaptureOverlay.h"

#include "platform/TraceLog.h"

#include <QTimer>

IntelligentCaptureOverlay::IntelligentCaptureOverlay(
    const QList<CaptureFrame>& frames, const std::optional<OriginatingApplication>& originatingApplication,
    std::function<void()> onClose, std::function<void(const IntelligentCaptureResult&)> onCapture, QObject* parent)
    : QObject(parent), frames_(frames), originatingApplication_(originatingApplication), onClose_(std::move(onClose)),
      onCapture_(std::move(onCapture)) {}

void IntelligentCaptureOverlay::show() {
    debugTrace(QStringLiteral("[Glintframe] intelligent capture overlay is not part of this build; closing"));
    QPointer<IntelligentCaptureOverlay> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->close();
    });
}

void IntelligentCaptureOverlay::close() {
    if (isClosed_)
        return;
    isClosed_ = true;
    if (onClose_)
        onClose_();
}

void IntelligentCaptureOverlay::confirm(const IntelligentCaptureResult& result) {
    if (isClosed_)
        return;
    // The result may start a new capture at once, which must find this overlay gone.
    const std::function<void(const IntelligentCaptureResult&)> onCapture = onCapture_;
    close();
    if (onCapture)
        onCapture(result);
}
