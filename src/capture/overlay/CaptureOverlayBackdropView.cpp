#include "capture/overlay/CaptureOverlayBackdropView.h"

#include <QPaintEvent>
#include <QPainter>

CaptureOverlayBackdropView::CaptureOverlayBackdropView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CaptureOverlayBackdropView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CaptureOverlayBackdropView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // The still is stretched over the view; at matching sizes this is a plain copy of the dirty area.
    const double sx = double(image_.width()) / width(), sy = double(image_.height()) / height();
    const QRect dirty = event->rect();
    const QRectF source(dirty.x() * sx, dirty.y() * sy, dirty.width() * sx, dirty.height() * sy);
    painter.drawImage(QRectF(dirty), image_, source);
}
