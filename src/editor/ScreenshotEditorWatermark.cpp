/*
 * Sizes, places, paints and stores a pill-shaped badge with an icon and a label in two font
 * weights. frame() alone decides the geometry: it derives a height from the output's shorter side,
 * shrinks the pill to fit or gives up, and draw() paints only if it returns a rectangle. Measures
 * inside the pill are multiples of its height h, so pillWidth() and draw() must keep the same
 * factors and fonts, or the text no longer ends where the pill expects. Coordinates are y-up: a
 * larger y is higher.
 */
#include "editor/ScreenshotEditorWatermark.h"

#include "annotation/AnnotationPainter.h"
#include "annotation/AnnotationTextGeometry.h"
#include "editor/ShadowRenderer.h"
#include "platform/UserDefaults.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace {

// The trailing space is measured with the prefix and makes the gap before the product name.
const QString kPrefix = QStringLiteral("Captured with ");
const QString kProduct = QStringLiteral("Glintframe");

QFont labelFont(double height, bool semibold) {
    return annotationSystemFont(0.42 * height, semibold ? QFont::DemiBold : QFont::Normal);
}

// The application's mark, rendered once for a 256 × 256 square.
const QImage& productMark() {
    // Built once, on first use. An SVG that fails to load leaves a null image for the life of the
    // process, and draw() then omits the icon but still reserves its space.
    static const QImage mark = [] {
        QSvgRenderer svg(QStringLiteral(":/app/AppIcon.svg"));
        if (!svg.isValid())
            return QImage();
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, 256, 256));
        return image;
    }();
    return mark;
}

struct StyleColors {
    QColor fill, outline, shadow, text;
};

StyleColors colors(ScreenshotEditorWatermarkStyle style) {
    if (style == ScreenshotEditorWatermarkStyle::dark)
        return {QColor::fromRgbF(0.07f, 0.07f, 0.08f, 0.82f), QColor::fromRgbF(1, 1, 1, 0.14f),
                QColor::fromRgbF(0, 0, 0, 0.28f), QColor::fromRgbF(1, 1, 1, 0.96f)};
    return {QColor::fromRgbF(1, 1, 1, 0.94f), QColor::fromRgbF(0, 0, 0, 0.08f), QColor::fromRgbF(0, 0, 0, 0.16f),
            QColor::fromRgbF(0.09f, 0.09f, 0.11f, 1)};
}

// From left to right draw() uses a 0.22 h inset, a 0.62 h icon, a 0.2 h gap, the label and 0.42 h
// at the right end. At h = 40 that is 58.4 points plus the label's width rounded up.
double pillWidth(double h) {
    return 0.42 * h + std::ceil(ScreenshotEditorWatermark::labelWidth(h)) + 0.2 * h + 0.22 * h + 0.62 * h;
}

} // namespace

double ScreenshotEditorWatermark::labelWidth(double height) {
    return QFontMetricsF(labelFont(height, false)).horizontalAdvance(kPrefix) +
           QFontMetricsF(labelFont(height, true)).horizontalAdvance(kProduct);
}

std::optional<QRectF> ScreenshotEditorWatermark::frame(const QRectF& R) const {
    const double W = R.width(), H = R.height();
    // The negated comparisons refuse a NaN size as well as zero and negative ones.
    if (!isEnabled || !(W > 0) || !(H > 0))
        return std::nullopt;
    // The base height is 5.5% of the shorter side, held between 22 and 46: a 1000 × 600 output
    // gives 33 and a margin of 18.15. The margin follows b rather than h, so raising the scale
    // does not widen it.
    const double b = std::clamp(std::min(W, H) * 0.055, 22.0, 46.0);
    double h = b * scale;
    double m = 0.55 * b;
    double w = pillWidth(h);
    // Shrinks by the tighter of the two ratios. In a wide output 40 high, b = 22 and m = 12.1
    // leave 15.8, so at scale 1 h drops to 15.8 and the margin to 8.69. The width is measured anew
    // because the rounded-up label does not shrink in exact proportion.
    if (W - 2 * m < w || H - 2 * m < h) {
        const double g = std::min((H - 2 * m) / h, (W - 2 * m) / w);
        h *= g;
        w = pillWidth(h);
        m = std::min(m, 0.55 * h);
    }
    if (!(h >= 8) || w > W - 2 * m || h > H - 2 * m)
        return std::nullopt;
    double x = 0, y = 0;
    if (center) {
        // A free centre overrides the anchor and ignores the margin; it is only clamped to the
        // output. With R.x() = 0, W = 1000, w = 200 and a centre x of 1.0, the left edge moves
        // from 900 to 800.
        x = R.x() + W * center->x() - w / 2;
        y = R.y() + H * center->y() - h / 2;
        x = std::min(R.x() + W - w, std::max(R.x(), x));
        y = std::min(R.y() + H - h, std::max(R.y(), y));
    } else {
        switch (alignmentColumn(position)) {
        case 0:
            x = R.x() + m;
            break;
        case 1:
            x = R.center().x() - w / 2;
            break;
        default:
            x = R.x() + W - m - w;
            break;
        }
        // Row 0 is the top row, since with y up the output's top edge is at R.y() + H.
        switch (alignmentRow(position)) {
        case 0:
            y = R.y() + H - m - h;
            break;
        case 1:
            y = R.center().y() - h / 2;
            break;
        default:
            y = R.y() + m;
            break;
        }
    }
    return QRectF(x, y, w, h);
}

// The scale parameter hides the member of the same name, which has already taken effect through
// frame().
void ScreenshotEditorWatermark::draw(QPainter& painter, const QRectF& output, double scale) const {
    const std::optional<QRectF> found = frame(output);
    if (!found)
        return;
    const QRectF f = *found;
    const double h = f.height();
    const StyleColors c = colors(style);
    QPainterPath pill;
    pill.addRoundedRect(f, h / 2, h / 2);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double k = scale > 0 ? scale : 1;
    const ShadowRenderer::Shadow shadow = ShadowRenderer::shared().roundedRectShadow(
        QSize(int(std::lround(f.width() * k)), int(std::lround(h * k))), h / 2 * k, 0.35 * h, c.shadow);
    ShadowRenderer::draw(painter, shadow, f, QPointF(0, -0.06 * h), k);
    painter.fillPath(pill, c.fill);
    // The half-point floor applies to pills less than 20 points high.
    painter.strokePath(pill, QPen(c.outline, std::max(0.025 * h, 0.5)));

    const QRectF mark(f.x() + 0.22 * h, f.center().y() - 0.31 * h, 0.62 * h, 0.62 * h);
    if (const QImage& icon = productMark(); !icon.isNull()) {
        // The icon extends past its layout square by a tenth on each side: at h = 40 it covers
        // 29.76 points instead of 24.8. The text is placed from the unexpanded square, so changing
        // this does not move it.
        const double grow = 0.062 * h;
        const QRectF target = mark.adjusted(-grow, -grow, grow, grow);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Image rows run downward while y points up, so the origin goes to the top edge and the
        // axis is flipped; otherwise the icon would be upside down. The inner save and restore
        // keep the flip away from the text.
        painter.translate(target.x(), target.y() + target.height());
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, target.width(), target.height()), icon);
        painter.restore();
    }

    // Centre the capitals on the pill's middle: in y-up terms the base line sits half a cap height
    // below the centre.
    const QFont regular = labelFont(h, false);
    const QFont semibold = labelFont(h, true);
    const double capHeight = QFontMetricsF(semibold).capHeight();
    const QPointF baseline(mark.x() + mark.width() + 0.2 * h, f.center().y() - capHeight / 2);
    QColor prefixColor = c.text;
    prefixColor.setAlphaF(c.text.alphaF() * 0.7f);
    painter.fillPath(AnnotationPainter::textLinePath(kPrefix, regular, baseline), prefixColor);
    const QPointF productBaseline(baseline.x() + QFontMetricsF(regular).horizontalAdvance(kPrefix), baseline.y());
    painter.fillPath(AnnotationPainter::textLinePath(kProduct, semibold, productBaseline), c.text);
    painter.restore();
}

void ScreenshotEditorWatermark::save(UserDefaults& defaults) const {
    defaults.setValue(QLatin1String(enabledKey), isEnabled);
    defaults.setValue(QLatin1String(positionKey), rawValue(position));
    defaults.setValue(QLatin1String(styleKey), rawValue(style));
    defaults.setValue(QLatin1String(scaleKey), scale);
    // Removing the key keeps an earlier free centre from staying stored beside a newly chosen
    // anchor.
    if (center)
        defaults.setValue(QLatin1String(centerKey), QVariantList{center->x(), center->y()});
    else
        defaults.remove(QLatin1String(centerKey));
}

void ScreenshotEditorWatermark::save() const {
    save(UserDefaults::standard());
}

bool ScreenshotEditorWatermark::operator==(const ScreenshotEditorWatermark& other) const {
    if (center.has_value() != other.center.has_value())
        return false;
    // Compares the coordinates exactly, where QPointF's own equality operator would accept nearly
    // equal points.
    if (center && (center->x() != other.center->x() || center->y() != other.center->y()))
        return false;
    return isEnabled == other.isEnabled && position == other.position && style == other.style && scale == other.scale;
}
