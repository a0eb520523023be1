/*
 * Works out where a selection's handles sit, which one a point hits and how dragging it changes
 * the rect, and paints the result. The anchor of each handle is the base: handleRects builds
 * squares around the anchors, and both hit testing and drawing use those squares, so the edge
 * handles are drawn where they can be grabbed. Nothing is kept between calls; a caller passes the
 * rect in and takes a new one from resize. Rects with a negative width or height are accepted,
 * because edges are read through the min and max helpers.
 */
#include "capture/overlay/SelectionGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace SelectionHandles {

const QList<SelectionHandle>& allCases() {
    // Built on the first call and then shared, so the returned reference stays usable. The order
    // matters beyond listing: handleRects follows it, and so it decides which handle wins when
    // squares overlap.
    static const QList<SelectionHandle> cases{
        SelectionHandle::none,     SelectionHandle::topLeft,    SelectionHandle::top,
        SelectionHandle::topRight, SelectionHandle::right,      SelectionHandle::bottomRight,
        SelectionHandle::bottom,   SelectionHandle::bottomLeft, SelectionHandle::left};
    return cases;
}

std::optional<SelectionHandle> fromRawValue(int raw) {
    // The bounds are the enum's first and last values, none (0) and left (8). A new handle needs
    // this limit and the list in allCases changed together.
    if (raw < 0 || raw > 8)
        return std::nullopt;
    return static_cast<SelectionHandle>(raw);
}

Qt::CursorShape cursor(SelectionHandle handle) {
    switch (handle) {
    case SelectionHandle::top:
    case SelectionHandle::bottom:
        return Qt::SizeVerCursor;
    case SelectionHandle::left:
    case SelectionHandle::right:
        return Qt::SizeHorCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace SelectionHandles

namespace SelectionGeometry {

QColor accentColor() {
    return QColor::fromRgbF(0, 0.48f, 1, 1);
}

namespace {
// The four helpers give the true edges even when a rect runs backwards: x 100 with width -30 has a
// minX of 70 and a maxX of 100.
double minX(const QRectF& r) {
    return std::min(r.x(), r.x() + r.width());
}
double maxX(const QRectF& r) {
    return std::max(r.x(), r.x() + r.width());
}
double minY(const QRectF& r) {
    return std::min(r.y(), r.y() + r.height());
}
double maxY(const QRectF& r) {
    return std::max(r.y(), r.y() + r.height());
}
} // namespace

std::optional<QPointF> anchor(SelectionHandle handle, const QRectF& r) {
    const double midX = (minX(r) + maxX(r)) / 2, midY = (minY(r) + maxY(r)) / 2;
    switch (handle) {
    case SelectionHandle::none:
        return std::nullopt;
    case SelectionHandle::topLeft:
        // Top means the largest y here, so a rect with y from 0 to 50 has its top anchors at y 50.
        // resize moves the same edges for the same names; the two switches must agree.
        return QPointF(minX(r), maxY(r));
    case SelectionHandle::top:
        return QPointF(midX, maxY(r));
    case SelectionHandle::topRight:
        return QPointF(maxX(r), maxY(r));
    case SelectionHandle::right:
        return QPointF(maxX(r), midY);
    case SelectionHandle::bottomRight:
        return QPointF(maxX(r), minY(r));
    case SelectionHandle::bottom:
        return QPointF(midX, minY(r));
    case SelectionHandle::bottomLeft:
        return QPointF(minX(r), minY(r));
    case SelectionHandle::left:
        return QPointF(minX(r), midY);
    }
    return std::nullopt;
}

QList<std::pair<SelectionHandle, QRectF>> handleRects(const QRectF& rect) {
    QList<std::pair<SelectionHandle, QRectF>> rects;
    for (SelectionHandle h : SelectionHandles::allCases()) {
        // none has no anchor and drops out, which leaves eight entries. Half the size is taken off
        // each coordinate: an anchor at (100, 50) gives a square starting at (96, 46).
        if (const auto a = anchor(h, rect))
            rects.append({h, QRectF(a->x() - handleSize / 2, a->y() - handleSize / 2, handleSize, handleSize)});
    }
    return rects;
}

SelectionHandle handle(const QPointF& p, const QRectF& rect, double tolerance) {
    for (const auto& [h, square] : handleRects(rect)) {
        // With a tolerance of 4, an anchor at x 100 is hit from 92 up to but not including 108. On
        // a small rect these areas overlap and the earlier handle wins: topLeft beats top, but top
        // beats topRight.
        const QRectF target = square.adjusted(-tolerance, -tolerance, tolerance, tolerance);
        if (p.x() >= target.x() && p.x() < target.x() + target.width() && p.y() >= target.y() &&
            p.y() < target.y() + target.height())
            return h;
    }
    return SelectionHandle::none;
}

QRectF resize(const QRectF& rect, SelectionHandle h, double dx, double dy) {
    // Starts from sorted edges, so each handle moves the edge it names even if the incoming rect
    // ran backwards.
    double x0 = minX(rect), x1 = maxX(rect), y0 = minY(rect), y1 = maxY(rect);
    switch (h) {
    case SelectionHandle::none:
        break;
    case SelectionHandle::topLeft:
        x0 += dx;
        y1 += dy;
        break;
    case SelectionHandle::top:
        y1 += dy;
        break;
    case SelectionHandle::topRight:
        x1 += dx;
        y1 += dy;
        break;
    case SelectionHandle::right:
        x1 += dx;
        break;
    case SelectionHandle::bottomRight:
        x1 += dx;
        y0 += dy;
        break;
    case SelectionHandle::bottom:
        y0 += dy;
        break;
    case SelectionHandle::bottomLeft:
        x0 += dx;
        y0 += dy;
        break;
    case SelectionHandle::left:
        x0 += dx;
        break;
    }
    // Sorting again is what flips the rect. With x from 0 to 100, dragging left by 130 gives edges
    // 130 and 100, hence x 100 and width 30. Dragging it by 95 leaves 5, which is raised to 15, so
    // the rect spans 95 to 110. This step also runs for none, so an undersized rect grows even
    // without a drag.
    const double x = std::min(x0, x1), y = std::min(y0, y1);
    return QRectF(x, y, std::max(std::max(x0, x1) - x, minimumSide), std::max(std::max(y0, y1) - y, minimumSide));
}

double bracketLength(const QRectF& rect) {
    // A 100 × 50 rect gets 16, a 40 × 20 one gets 10. At half the shorter side, the arms of
    // neighbouring corners just meet and never cross.
    return std::min(std::min(std::abs(rect.width()), std::abs(rect.height())) * 0.5, cornerLength);
}

void drawSelection(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);

    QColor outline = Qt::white;
    outline.setAlphaF(0.85f);
    painter.setPen(QPen(outline, 1.0));
    painter.drawRect(rect);

    const double L = bracketLength(rect);
    const double x0 = minX(rect), x1 = maxX(rect), y0 = minY(rect), y1 = maxY(rect);
    QPainterPath brackets;
    auto arm = [&brackets](QPointF a, QPointF b, QPointF c) {
        brackets.moveTo(a);
        brackets.lineTo(b);
        brackets.lineTo(c);
    };
    // Each bracket runs from one arm's end through the corner to the other's, as one line, so the
    // corner is a real join that the miter style can make sharp.
    arm({x0, y1 - L}, {x0, y1}, {x0 + L, y1});
    arm({x1 - L, y1}, {x1, y1}, {x1, y1 - L});
    arm({x1, y0 + L}, {x1, y0}, {x1 - L, y0});
    arm({x0 + L, y0}, {x0, y0}, {x0, y0 + L});
    QPen bracketPen(accentColor(), cornerLineWidth);
    bracketPen.setCapStyle(Qt::SquareCap);
    bracketPen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(brackets, bracketPen);

    painter.setPen(QPen(accentColor(), 1.5));
    painter.setBrush(Qt::white);
    const auto squares = handleRects(rect);
    // Only the edge handles get a circle, since the brackets already mark the corners; the corners
    // can still be hit. They are painted last to lie on top of the outline and brackets.
    for (SelectionHandle h :
         {SelectionHandle::top, SelectionHandle::bottom, SelectionHandle::left, SelectionHandle::right}) {
        for (const auto& [handle, square] : squares)
            if (handle == h)
                painter.drawEllipse(square);
    }
    painter.restore();
}

} // namespace SelectionGeometry
