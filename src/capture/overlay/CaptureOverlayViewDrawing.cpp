// Drawing of the capture overlay: the veil with the clear focus area, the annotations, the selection
// chrome, the size label and the hint.
#include "capture/overlay/CaptureOverlayView.h"

#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationPainter.h"
#include "capture/chrome/CapturePropertiesBarView.h"
#include "capture/chrome/CaptureToolbarView.h"
#include "capture/overlay/CaptureOverlayDrawingView.h"
#include "capture/overlay/SelectionGeometry.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>
#include <initializer_list>

namespace {

// Paints the overlay from one derived state. currentFocus reads region_ and isDragging_ and
// decides which area stays clear, how dark the veil is and whether the hint shows; drawOverlay
// paints exactly that. redisplayFocusChange compares such a state, taken by the caller before it
// changes the region, with the present one and repaints just the two areas where it can. The size
// label's place depends on where the bars stand, so painting records it in paintedSizeLabel_ for
// the next partial repaint.
const QColor hoverOutlineColor = QColor::fromRgbF(0.35f, 0.65f, 1.0f, 0.95f);

// Used both to measure the label in sizeLabelRect and to paint it in drawSizeLabel, so the pill
// fits its text. A change made in just one of those places would break that fit.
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

} // namespace

CaptureOverlayView::Focus CaptureOverlayView::currentFocus() const {
    Focus focus;
    // The order is the priority: a chosen rectangle wins over hovering, and a hovered window over
    // the hovered screen. The empty drag branch keeps a hover outline from showing while a drag
    // has no rectangle yet.
    if (region_.rect()) {
        focus.rect = region_.rect();
        focus.veil = 0.65;
    } else if (isDragging_) {
    } else if (region_.hoveredWindow()) {
        focus.rect = region_.hoveredWindow()->localBounds;
        focus.hover = true;
    } else if (region_.isScreenHovered()) {
        focus.rect = QRectF(QPointF(0, 0), QSizeF(size()));
        focus.hover = true;
    }
    // A strip such as 2 by 300 counts as no focus, so it gets no hole in the veil, no outline and
    // no label. The veil value set above stays as it is.
    if (focus.rect && (focus.rect->width() <= 2 || focus.rect->height() <= 2))
        focus.rect.reset();
    focus.hint = !focus.rect && !isDragging_;
    return focus;
}

// Gives the area in widget coordinates that painting this focus can touch, or nothing when there
// is no focus.
std::optional<QRect> CaptureOverlayView::focusPaintBounds(const Focus& focus) const {
    if (!focus.rect)
        return std::nullopt;
    // The outline, the brackets and the handles reach past the edge by half a handle and a pen.
    const int reach = int(std::ceil(SelectionGeometry::handleSize + SelectionGeometry::cornerLineWidth));
    const QRect outline = toWidget(*focus.rect).toAlignedRect().adjusted(-reach, -reach, reach, reach);
    // Computed from the bars as they stand now, so it can differ from the place where the label
    // was last painted. The margin of 2 matches the one stored in paintedSizeLabel_.
    const QRect label =
        sizeLabelRect(*focus.rect, sizeLabelText(*focus.rect, focus.hover)).toAlignedRect().adjusted(-2, -2, 2, 2);
    return outline | label;
}

void CaptureOverlayView::redisplayFocusChange(const Focus& before) {
    const Focus after = currentFocus();
    const std::optional<QRect> was = focusPaintBounds(before), is = focusPaintBounds(after);
    // A change of veil or hint is not confined to the focus, and a focus that appears or vanishes
    // has no second area to join with. Both cases repaint the whole view.
    if (before.veil != after.veil || before.hint != after.hint || !was || !is) {
        redisplay();
        return;
    }
    // The label was placed when it was painted, next to the bars as they were then.
    drawingView_->update(*was | *is | paintedSizeLabel_);
}

void CaptureOverlayView::drawOverlay(QPainter& painter) {
    const Focus current = currentFocus();
    const std::optional<QRectF> focus = current.rect;
    const bool isHover = focus && current.hover, isSelection = focus && !current.hover;

    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    {
        // The scope ends before the label and the hint are drawn, because those work in widget
        // coordinates while everything in here uses model coordinates.
        AnnotationPainter canvasPainter(painter, height());
        // Only the clipped part of the veil can change pixels, and the rasteriser would walk a path
        // over the whole screen on every small repaint.
        const QRectF clip = canvasPainter.clipBoundingBox();
        QPainterPath veilPath;
        // A null clip box means the whole view. Otherwise the margin of 2 keeps the path's own
        // border outside the pixels being repainted.
        veilPath.addRect(clip.isNull() ? bounds : bounds.intersected(clip.adjusted(-2, -2, 2, 2)));
        if (focus) {
            // Under the odd-even rule a point inside both rectangles counts twice and stays
            // unfilled, which cuts the hole. Focus parts beyond the first rectangle count once,
            // but they lie outside the clip and change no pixel.
            veilPath.addRect(*focus);
            veilPath.setFillRule(Qt::OddEvenFill);
        }
        QColor black(0, 0, 0);
        black.setAlphaF(float(current.veil));
        painter.fillPath(veilPath, black);

        if (isHover) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(hoverOutlineColor, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(*focus);
            painter.restore();
        } else if (isSelection) {
            painter.save();
            // Intersecting keeps the clip of the current repaint; replacing it would let
            // annotations paint outside the area being refreshed. The restore below lifts the
            // limit again, since the selection's brackets and handles reach past its edge.
            painter.setClipRect(*focus, Qt::IntersectClip);
            drawAnnotations(canvasPainter);
            if (const std::optional<AnnotationItem> selected = editor_.canvas().selectedItem())
                AnnotationHandles::draw(*selected, canvasPainter);
            painter.restore();
            SelectionGeometry::drawSelection(painter, *focus);
        }
    }
    painter.resetTransform();
    if (focus)
        drawSizeLabel(painter, *focus, isHover);
    else if (current.hint)
        drawHint(painter);
}

void CaptureOverlayView::drawAnnotations(AnnotationPainter& canvasPainter) {
    // Image pixels per view unit: an image 3840 wide in a view 1920 wide gives 2. The lower bound
    // of 1 avoids a division by zero while the view has no width.
    const double s = backgroundImage_.isNull() ? 1.0 : backgroundImage_.width() / std::max(double(width()), 1.0);
    const std::optional<QRectF> imageRect =
        backgroundImage_.isNull() ? std::nullopt : std::optional<QRectF>(QRectF(QPointF(0, 0), QSizeF(size())));
    const std::optional<AnnotationItem> draft = editor_.draft() ? editor_.draft()->item : std::nullopt;
    // The canvas skips items far from the clip and dims only the clipped part under spotlights, so a
    // drag repaints in proportion to the area it touches. The handles are drawn by the caller.
    editor_.canvas().draw(canvasPainter, backgroundImage_, imageRect, false, draft, renderCache_.get(), s);
}

QString CaptureOverlayView::sizeLabelText(const QRectF& r, bool hoverMode) const {
    // Fractions are cut, not rounded, so 199.9 shows as 199.
    QString text = QStringLiteral("%1 \u00D7 %2").arg(int(std::trunc(r.width()))).arg(int(std::trunc(r.height())));
    if (hoverMode) {
        if (region_.hoveredWindow() && !region_.hoveredWindow()->ownerName.isEmpty())
            text += QStringLiteral(" \u00B7 ") + region_.hoveredWindow()->ownerName;
        else if (region_.isScreenHovered() && screen_)
            text += QStringLiteral(" \u00B7 ") + screen_->name();
    }
    return text;
}

// Takes the rectangle in model coordinates, where y grows upwards, and returns the pill in widget
// coordinates.
QRectF CaptureOverlayView::sizeLabelRect(const QRectF& r, const QString& text) const {
    const QFontMetricsF metrics(sizeLabelFont());
    const double pillW = metrics.horizontalAdvance(text) + 14, pillH = 18;
    const double boundsW = width(), boundsH = height();
    // With r.y() at 100 the pill covers 78 to 96, which leaves a gap of 4 under the selection.
    // From r.y() below 24 there is no room underneath and the label goes above, held at least 4
    // from the top of the view.
    const double below = r.y() - 22, above = std::min(r.y() + r.height() + 4, boundsH - 22);
    double x = std::max(r.x(), 8.0);
    // In a view 1000 wide, a pill of 100 that starts at 950 moves to 892. If the view is narrower
    // than the pill, the left margin of 8 wins.
    if (x + pillW + 8 > boundsW)
        x = std::max(boundsW - pillW - 8, 8.0);
    QRectF pill = toWidget(QRectF(x, std::max(r.y() >= 24 ? below : above, 4.0), pillW, pillH));
    // The toolbar takes the same side of the selection as the label: there the label moves to the
    // other side rather than hide half behind the bar.
    auto covered = [this](const QRectF& rect) {
        for (const QWidget* bar : std::initializer_list<const QWidget*>{toolbarView_, propertiesBarView_})
            if (bar && !bar->isHidden() && QRectF(bar->geometry()).intersects(rect))
                return true;
        return false;
    };
    // The label moves only if the other side is free of both bars; otherwise it keeps its first
    // place.
    if (covered(pill)) {
        const QRectF moved = toWidget(QRectF(x, std::max(r.y() >= 24 ? above : below, 4.0), pillW, pillH));
        if (!covered(moved))
            pill = moved;
    }
    return pill;
}

void CaptureOverlayView::drawSizeLabel(QPainter& painter, const QRectF& r, bool hoverMode) {
    const QString text = sizeLabelText(r, hoverMode);
    const QFont font = sizeLabelFont();
    const QRectF pill = sizeLabelRect(r, text);
    // Must be stored with each paint: redisplayFocusChange has to erase the label here even if the
    // bars have moved since.
    paintedSizeLabel_ = pill.toAlignedRect().adjusted(-2, -2, 2, 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 204));
    painter.drawRoundedRect(pill, 4, 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The inset of 7 is half of the 14 that sizeLabelRect adds to the text width.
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
