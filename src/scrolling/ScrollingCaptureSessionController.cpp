#include "scrolling/ScrollingCaptureSessionController.h"

#include "capture/output/CaptureSoundManager.h"
#include "platform/TraceLog.h"

#include <QScreen>
#include <QTimer>

ScrollingCaptureSessionController::ScrollingCaptureSessionController(QScreen* screen, const QRectF& selectionRect,
                                                                     ScrollingCaptureStartMode startMode,
                                                                     std::function<void()> onClose,
                                                                     OpenEditorHandler onOpenEditor, QObject* parent)
    : QObject(parent), screen_(screen), selectionRect_(selectionRect), startMode_(startMode),
      onClose_(std::move(onClose)), onOpenEditor_(std::move(onOpenEditor)) {}

void ScrollingCaptureSessionController::start() {
    debugTrace(QStringLiteral("[Glintframe] scrolling capture session is not part of this build; ending"));
    QPointer<ScrollingCaptureSessionController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->close();
    });
}

void ScrollingCaptureSessionController::close() {
    if (isClosed_)
        return;
    isClosed_ = true;
    if (onClose_)
        onClose_();
}

void ScrollingCaptureSessionController::finish(const QImage& image, double scale) {
    if (isClosed_)
        return;
    CaptureSoundManager::playCaptureSound();
    const OpenEditorHandler onOpenEditor = onOpenEditor_;
    close();
    if (onOpenEditor)
        onOpenEditor(image, scale);
}
