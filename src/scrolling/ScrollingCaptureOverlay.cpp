#include "scrolling/ScrollingCaptureOverlay.h"

#include "platform/TraceLog.h"

#include <QPointer>
#include <QScreen>
#include <QTimer>

ScrollingCaptureOverlay::ScrollingCaptureOverlay(const QList<CaptureFrame>& frames, std::function<void()> onClose,
                                                 StartHandler onStart, QObject* parent)
    : QObject(parent), frames_(frames), onClose_(std::move(onClose)), onStart_(std::move(onStart)) {}

void ScrollingCaptureOverlay::show() {
    debugTrace(QStringLiteral("[Glintframe] scrolling capture area picker is not part of this build; closing"));
    QPointer<ScrollingCaptureOverlay> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->close();
    });
}

void ScrollingCaptureOverlay::close() {
    if (isClosed_)
        return;
    isClosed_ = true;
    if (onClose_)
        onClose_();
}

void ScrollingCaptureOverlay::choose(QScreen* screen, const QRectF& rect, ScrollingCaptureStartMode mode) {
    if (isClosed_)
        return;
    const StartHandler onStart = onStart_;
    close();
    if (onStart)
        onStart(screen, rect, mode);
}
