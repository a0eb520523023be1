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
    const QRect dirty = event->rect();
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        painter.fillRect(dirty, Qt::black);
        return;
    }
    // The usual case, one pixel of the still per pixel of the window: the dirty part is copied row by
    // row into the paint buffer, which has the still's format (32-bit, opaque), so nothing is converted.
    if (image_.size() == size() && painter.deviceTransform().type() <= QTransform::TxTranslate) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(dirty.topLeft(), image_, dirty);
        return;
    }
    // A scaled screen: the still is stretched over the view.
    const double sx = double(image_.width()) / width(), sy = double(image_.height()) / height();
    const QRectF source(dirty.x() * sx, dirty.y() * sy, dirty.width() * sx, dirty.height() * sy);
    painter.drawImage(QRectF(dirty), image_, source);
}
