#pragma once

#include "capture/engine/ScrollingCaptureStartMode.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <functional>

// One running scrolling capture over an area of a screen. It ends either without an image (onClose)
// or with the stitched image: then it plays the capture sound, closes (onClose) and hands the image
// and its scale on (onOpenEditor).
//
// Frame stitching is not part of this build: a started session says so in the trace and ends without
// an image on the next turn of the event loop, unless it was finished before.
class ScrollingCaptureSessionController : public QObject {
    Q_OBJECT
public:
    using OpenEditorHandler = std::function<void(const QImage& image, double scale)>;

    ScrollingCaptureSessionController(QScreen* screen, const QRectF& selectionRect, ScrollingCaptureStartMode startMode,
                                      std::function<void()> onClose, OpenEditorHandler onOpenEditor,
                                      QObject* parent = nullptr);

    void start();
    // Idempotent: onClose runs once.
    void close();
    // The stitched image and its pixels per point; nothing once the session is closed.
    void finish(const QImage& image, double scale);

    bool isClosed() const { return isClosed_; }
    QScreen* screen() const { return screen_; }
    QRectF selectionRect() const { return selectionRect_; }
    ScrollingCaptureStartMode startMode() const { return startMode_; }

private:
    QPointer<QScreen> screen_;
    QRectF selectionRect_;
    ScrollingCaptureStartMode startMode_;
    std::function<void()> onClose_;
    OpenEditorHandler onOpenEditor_;
    bool isClosed_ = false;
};
