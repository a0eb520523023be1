// Drawing of the capture overlay: the veil with the clear focus area, the annotations, the selection
// chrome, the size label and the hint.
#include "capture/overlay/CaptureOverlayView.h"

#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationPainter.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

namespace {

const QColor hoverOutlineColor = QColor::fromRgbF(0.35f, 0.65f, 1.0f, 0.95f);

QFont sizeLabelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont hintFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

double cullingMargin(const AnnotationItem& item) {
    return std::max(5 * item.strokeWidth, 20.0) + 2 * item.textStrokeWidth + 16 + 64;
}

} // namespace

void CaptureOverlayView::drawOverlay(QPainter& painter) {
    enum class Mode { none, hover, selected };
    Mode mode = Mode::none;
    std::optional<QRectF> focus;
    double veil = 0.45;
    if (region_.rect()) {
        focus = region_.rect();
        mode = Mode::selected;
        veil = 0.65;
    } else if (isDragging_) {
    } else if (region_.hoveredWindow()) {
        focus = region_.hoveredWindow()->localBounds;
        mode = Mode::hover;
    } else if (region_.isScreenHovered()) {
        focus = QRectF(QPointF(0, 0), QSizeF(size()));
        mode = Mode::hover;
    }
    if (focus && (focus->width() <= 2 || focus->height() <= 2))
        focus.reset();

    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    {
        AnnotationPainter canvasPainter(painter, height());
        QPainterPath veilPath;
        veilPath.addRect(bounds);
        if (focus) {
            veilPath.addRect(*focus);
            veilPath.setFillRule(Qt::OddEvenFill);
        }
        QColor black(0, 0, 0);
        black.setAlphaF(float(veil));
        painter.fillPath(veilPath, black);

        if (focus && mode == Mode::hover) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(hoverOutlineColor, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(*focus);
            painter.restore();
        } else if (focus && mode == Mode::selected) {
            painter.save();
            painter.setClipRect(*focus, Qt::IntersectClip);
            drawAnnotations(painter, canvasPainter);
            if (const std::optional<AnnotationItem> selected = editor_.canvas().selectedItem())
                AnnotationHandles::draw(*selected, canvasPainter);
            painter.restore();
            SelectionGeometry::drawSelection(painter, *focus);
        }
    }
    painter.resetTransform();
    if (focus)
        drawSizeLabel(painter, *focus, mode == Mode::hover);
    else if (!isDragging_)
        drawHint(painter);
}

void CaptureOverlayView::drawAnnotations(QPainter& painter, AnnotationPainter& canvasPainter) {
    const double s = backgroundImage_.isNull() ? 1.0 : backgroundImage_.width() / std::max(double(width()), 1.0);
    const std::optional<QRectF> imageRect =
        backgroundImage_.isNull() ? std::nullopt : std::optional<QRectF>(QRectF(QPointF(0, 0), QSizeF(size())));
    QList<AnnotationItem> items = editor_.canvas().items;
    if (editor_.draft() && editor_.draft()->item)
        items.append(*editor_.draft()->item);
    QList<AnnotationItem> spotlights;
    for (const AnnotationItem& item : items)
        if (item.geometry.kind() == AnnotationGeometry::Kind::spotlight)
            spotlights.append(item);
    const QRectF clip = canvasPainter.clipBoundingBox();
    bool veilDrawn = false;
    for (const AnnotationItem& item : items) {
        if (item.geometry.kind() == AnnotationGeometry::Kind::spotlight) {
            if (veilDrawn)
                continue;
            veilDrawn = true;
            const AnnotationItem& first = spotlights.first();
            const QRectF veilRect = imageRect ? QRectF(imageRect->topLeft(), QSizeF(backgroundImage_.size()) / s)
                                              : first.bounds().adjusted(-10000, -10000, 10000, 10000);
            // The veil and its holes are composed on their own, so the holes show what lies below.
            QPainterPath veil;
            veil.addRect(veilRect);
            QPainterPath holes;
            for (const AnnotationItem& spot : spotlights)
                holes.addRoundedRect(spot.bounds(), spot.cornerRadius, spot.cornerRadius);
            QColor color = first.color;
            color.setAlphaF(float(std::clamp(first.opacity, 0.0, 1.0) * color.alphaF()));
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(veil.subtracted(holes), color);
            painter.restore();
            continue;
        }
        if (!clip.isNull()) {
            const double m = cullingMargin(item);
            if (!item.bounds().adjusted(-m, -m, m, m).intersects(clip))
                continue;
        }
        item.draw(canvasPainter, backgroundImage_, imageRect, renderCache_.get(), s);
    }
}

void CaptureOverlayView::drawSizeLabel(QPainter& painter, const QRectF& r, bool hoverMode) {
    QString text = QStringLiteral("%1 \u00D7 %2").arg(int(std::trunc(r.width()))).arg(int(std::trunc(r.height())));
    if (hoverMode) {
        if (region_.hoveredWindow() && !region_.hoveredWindow()->ownerName.isEmpty())
            text += QStringLiteral(" \u00B7 ") + region_.hoveredWindow()->ownerName;
        else if (region_.isScreenHovered() && screen_)
            text += QStringLiteral(" \u00B7 ") + screen_->name();
    }
    const QFont font = sizeLabelFont();
    const QFontMetricsF metrics(font);
    const double pillW = metrics.horizontalAdvance(text) + 14, pillH = 18;
    const double boundsW = width(), boundsH = height();
    double y = r.y() >= 24 ? r.y() - 22 : std::min(r.y() + r.height() + 4, boundsH - 22);
    y = std::max(y, 4.0);
    double x = std::max(r.x(), 8.0);
    if (x + pillW + 8 > boundsW)
        x = std::max(boundsW - pillW - 8, 8.0);
    const QRectF pill = toWidget(QRectF(x, y, pillW, pillH));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 204));
    painter.drawRoundedRect(pill, 4, 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill.adjusted(7, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

void CaptureOverlayView::drawHint(QPainter& painter) {
    const QString text = tr("Drag to select \u00B7 Click window \u00B7 Esc to cancel");
    const QFont font = hintFont();
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(text), th = metrics.height();
    const double x = (width() - tw) / 2, y = (height() - th) / 2;
    const QRectF pill(x - 14, y - 7, tw + 28, th + 14); // centred: the same in both y conventions
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 166));
    painter.drawRoundedRect(pill, 6, 6);
    painter.setFont(font);
    QColor white(Qt::white);
    white.setAlphaF(0.95f);
    painter.setPen(white);
    painter.drawText(QRectF(x, y, tw, th), Qt::AlignCenter, text);
    painter.restore();
}
