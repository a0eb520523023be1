/*
 * Paints an icon as a flat silhouette in the current tint, using an off-screen buffer that is then
 * copied to the widget. Changing the image or the tint schedules a repaint, and a null image draws
 * nothing.
 */
#include "capture/chrome/CaptureToolbarIconView.h"

#include <QPainter>

CaptureToolbarIconView::CaptureToolbarIconView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CaptureToolbarIconView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CaptureToolbarIconView::setContentTintColor(const QColor& color) {
    if (tint_ == color)
        return;
    tint_ = color;
    update();
}

void CaptureToolbarIconView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    // Tint through the template's alpha, scaled proportionally into the view.
    const qreal dpr = devicePixelRatioF();
    QImage tinted(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(dpr);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the logical image size into the view: 36 × 18 in an 18 × 18 view becomes 18 × 9,
        // placed 4.5 down.
        const QSizeF fitted =
            QSizeF(image_.size() / image_.devicePixelRatio()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.drawImage(target, image_);
        // SourceIn keeps the alpha already drawn and replaces the colour, so the fill shows only
        // where the icon is.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), tint_);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), tinted);
}
