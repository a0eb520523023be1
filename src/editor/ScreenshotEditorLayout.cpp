/*
 * Computes where a cropped, flipped, turned and padded screenshot lies in the output, and converts
 * points and rectangles between the two spaces. The sizes build on each other: the turned crop
 * plus padding, widened to the chosen ratio, gives the output size, and the screenshot rectangle
 * is placed inside it. canvasPoint is the single definition of the mapping; both transforms and
 * both rectangle conversions derive from it, so a change there carries through to all of them.
 * Nothing is cached, and each call recomputes from the constructor's values.
 */
#include "editor/ScreenshotEditorLayout.h"

#include "annotation/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

bool onWholePixel(double value, double k) {
    return std::abs(value * k - std::round(value * k)) < 0.0001;
}

// Flips and turns change which corner is lowest or leftmost, so all four are compared.
QRectF boundingBox(const QPointF (&corners)[4]) {
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF& c : corners) {
        minX = std::min(minX, c.x());
        maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y());
        maxY = std::max(maxY, c.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

ScreenshotEditorLayout::ScreenshotEditorLayout(const ScreenshotEditorPresentation& presentation,
                                               const QRectF& clampedCrop, double scale)
    : presentation_(presentation), crop_(clampedCrop), k_(scale > 0 ? scale : 1) {}

// Rounds the edges rather than the size, so both ends sit on pixels. For 200 × 100 pixels at k =
// 2, x 10.3 with width 20.1 has edges at 20.6 and 60.8 pixels, rounded to 21 and 61: x 10.5, width
// 20. k is a divisor here without the constructor's fallback, so it must be positive.
QRectF ScreenshotEditorLayout::clampedCropRect(const QRectF& rect, const QSize& pixelSize, double k) {
    const QRectF whole(0, 0, pixelSize.width() / k, pixelSize.height() / k);
    const QRectF s = annotationStandardized(rect).intersected(whole);
    // Written as negations so that NaN sizes also select the whole image.
    if (s.isEmpty() || !(s.width() > 0) || !(s.height() > 0))
        return whole;
    const double pw = pixelSize.width(), ph = pixelSize.height();
    const double x0 = std::max(0.0, std::min(std::round(s.left() * k), pw));
    const double y0 = std::max(0.0, std::min(std::round(s.top() * k), ph));
    const double x1 = std::min(std::round((s.left() + s.width()) * k), pw);
    const double y1 = std::min(std::round((s.top() + s.height()) * k), ph);
    return QRectF(x0 / k, y0 / k, std::max(std::max(x1, 0.0) - x0, 1.0) / k, std::max(std::max(y1, 0.0) - y0, 1.0) / k);
}

double ScreenshotEditorLayout::padding() const {
    return presentation_.padding >= 0 ? presentation_.padding : 0;
}

// The mask also normalises negative counts: -1 becomes 3 and 5 becomes 1.
int ScreenshotEditorLayout::turns() const {
    return presentation_.quarterTurns & 3;
}

QSizeF ScreenshotEditorLayout::rotatedCropSize() const {
    return turns() % 2 == 0 ? crop_.size() : QSizeF(crop_.height(), crop_.width());
}

// The ratio only ever enlarges one side, so padding is never reduced. A 400 × 300 crop with
// padding 50 is 500 × 400; 16:9 widens it to 711.1 × 400, which at k = 2 rounds to 1422 pixels, or
// 711 points.
QSizeF ScreenshotEditorLayout::outputSize() const {
    const QSizeF rotated = rotatedCropSize();
    const double p = padding();
    double W = rotated.width() + 2 * p, H = rotated.height() + 2 * p;
    if (const std::optional<double> r = ratio(presentation_.aspectRatio); r && W > 0 && H > 0) {
        if (W / H < *r)
            W = H * *r;
        else
            H = W / *r;
    }
    return QSizeF(std::round(W * k_) / k_, std::round(H * k_) / k_);
}

QSize ScreenshotEditorLayout::outputPixelSize() const {
    const QSizeF size = outputSize();
    return QSize(std::max(1, int(std::lround(size.width() * k_))), std::max(1, int(std::lround(size.height() * k_))));
}

QRectF ScreenshotEditorLayout::screenshotRect() const {
    const QSizeF out = outputSize();
    const double W = out.width(), H = out.height(), p = padding();
    double w = rotatedCropSize().width(), h = rotatedCropSize().height();
    if (presentation_.inset > 0) {
        // The inset shrinks the shot relative to its longer side, counted as at least 100, and
        // never below a fifth. For 400 × 300 and inset 40, f = 1 - 28 / 400 = 0.93, giving 372 ×
        // 279.
        const double m = std::max(w, h);
        const double d = m <= 100 ? 100 : m;
        const double f = std::max(1 - 0.7 * presentation_.inset / d, 0.2);
        w *= f;
        h *= f;
    }
    double x = 0, y = 0;
    switch (alignmentColumn(presentation_.alignment)) {
    case 0:
        x = p;
        break;
    case 1:
        x = (W - w) / 2;
        break;
    default:
        x = std::max(p, W - p - w);
        break;
    }
    // y points up, so the top row takes the high end and the bottom row starts at the padding.
    switch (alignmentRow(presentation_.alignment)) {
    case 0:
        y = std::max(p, H - p - h);
        break;
    case 1:
        y = (H - h) / 2;
        break;
    default:
        y = p;
        break;
    }
    return QRectF(std::round(x * k_) / k_, std::round(y * k_) / k_, std::round(w * k_) / k_, std::round(h * k_) / k_);
}

// The order matters: crop origin, flips, turns, then scaling into the screenshot rectangle. Flips
// therefore act along the image's own axes, before any turn.
QPointF ScreenshotEditorLayout::canvasPoint(const QPointF& imagePoint) const {
    const double cw = crop_.width(), ch = crop_.height();
    double x0 = imagePoint.x() - crop_.x(), y0 = imagePoint.y() - crop_.y();
    if (presentation_.flipHorizontal)
        x0 = cw - x0;
    if (presentation_.flipVertical)
        y0 = ch - y0;
    QPointF turned;
    switch (turns()) {
    case 0:
        turned = QPointF(x0, y0);
        break;
    // One turn is counterclockwise: in a 400 × 300 crop the bottom right corner (400, 0) goes to
    // (300, 400), the top right.
    case 1:
        turned = QPointF(ch - y0, x0);
        break;
    case 2:
        turned = QPointF(cw - x0, ch - y0);
        break;
    default:
        turned = QPointF(y0, cw - x0);
        break;
    }
    const QRectF r = screenshotRect();
    const QSizeF rotated = rotatedCropSize();
    const double sx = rotated.width() > 0 ? r.width() / rotated.width() : 1;
    const double sy = rotated.height() > 0 ? r.height() / rotated.height() : 1;
    return QPointF(r.x() + turned.x() * sx, r.y() + turned.y() * sy);
}

QRectF ScreenshotEditorLayout::canvasRect(const QRectF& imageRect) const {
    const QRectF r = imageRect;
    const QPointF corners[4] = {canvasPoint(QPointF(r.left(), r.top())),
                                canvasPoint(QPointF(r.left() + r.width(), r.top())),
                                canvasPoint(QPointF(r.left() + r.width(), r.top() + r.height())),
                                canvasPoint(QPointF(r.left(), r.top() + r.height()))};
    return boundingBox(corners);
}

// The mapping is affine, so the images of the origin and the two unit points determine it
// completely.
QTransform ScreenshotEditorLayout::imageToCanvas() const {
    const QPointF o = canvasPoint(QPointF(0, 0));
    const QPointF e1 = canvasPoint(QPointF(1, 0)) - o;
    const QPointF e2 = canvasPoint(QPointF(0, 1)) - o;
    return QTransform(e1.x(), e1.y(), e2.x(), e2.y(), o.x(), o.y());
}

QTransform ScreenshotEditorLayout::canvasToImage() const {
    return imageToCanvas().inverted();
}

QRectF ScreenshotEditorLayout::imageRect(const QRectF& canvasRect) const {
    const QTransform t = canvasToImage();
    const QRectF r = canvasRect;
    const QPointF corners[4] = {t.map(QPointF(r.left(), r.top())), t.map(QPointF(r.left() + r.width(), r.top())),
                                t.map(QPointF(r.left() + r.width(), r.top() + r.height())),
                                t.map(QPointF(r.left(), r.top() + r.height()))};
    return boundingBox(corners);
}

// Any inset, zoom or size change means resampling. Both crop edges and the canvas origin must also
// fall on pixels, or the rows would be blended.
bool ScreenshotEditorLayout::drawsPixelExact(double magnification) const {
    if (presentation_.inset != 0)
        return false;
    if (!(std::abs(magnification - 1) < 0.0001))
        return false;
    const QRectF r = screenshotRect();
    const QSizeF rotated = rotatedCropSize();
    if (std::abs(r.width() - rotated.width()) >= 0.0001 || std::abs(r.height() - rotated.height()) >= 0.0001)
        return false;
    for (double v : {r.x(), r.y(), crop_.x(), crop_.y(), crop_.x() + crop_.width(), crop_.y() + crop_.height()})
        if (!onWholePixel(v, k_))
            return false;
    return true;
}
