#include "annotation/AnnotationDraft.h"

#include <cmath>
#include <numbers>

namespace {

AnnotationItem plainItem(const AnnotationGeometry& geometry, const QColor& color, double strokeWidth, double opacity,
                         double cornerRadius, AnnotationArrowStyle arrowStyle = AnnotationArrowStyle::straight) {
    return AnnotationItem(QUuid::createUuid(), geometry, color, strokeWidth, 16, opacity, cornerRadius, arrowStyle);
}

// max(x; 0): negative or undefined radii become 0.
double nonNegative(double value) {
    return std::isnan(value) || value < 0 ? 0 : value;
}

} // namespace

AnnotationDraft AnnotationDraft::begin(AnnotationTool tool, const QPointF& start, const AnnotationStyle& style) {
    AnnotationDraft draft{tool, start, std::nullopt, {}};
    if (tool == AnnotationTool::pen) {
        draft.penPoints = {start};
        draft.item = plainItem(AnnotationGeometry::pen(draft.penPoints), style.color, style.strokeWidth, 1, 0);
    }
    return draft;
}

std::optional<AnnotationItem> AnnotationDraft::update(const QPointF& point, Qt::KeyboardModifiers modifiers,
                                                      const AnnotationStyle& style, std::optional<double> opacity,
                                                      double defaultOpacity, std::optional<double> cornerRadius,
                                                      AnnotationArrowStyle arrowStyle) {
    std::optional<AnnotationItem> previous = std::move(item);
    item.reset();

    if (tool == AnnotationTool::pen)
        penPoints.append(point);

    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool option = modifiers.testFlag(Qt::AltModifier);
    const bool isSegment = tool == AnnotationTool::line || tool == AnnotationTool::arrow;
    const QPointF S = start;
    QPointF E = point;
    const double dx = E.x() - S.x(), dy = E.y() - S.y();
    if (shift && tool != AnnotationTool::pen) {
        if (isSegment) {
            const double length = std::hypot(dx, dy);
            const double step = std::numbers::pi / 4;
            const double snapped = std::round(std::atan2(dy, dx) / step) * step;
            E = S + QPointF(length * std::cos(snapped), length * std::sin(snapped));
        } else {
            const double side = std::max(std::abs(dx), std::abs(dy));
            E = S + QPointF(dx < 0 ? -side : side, dy < 0 ? -side : side);
        }
    }
    const double w = std::abs(E.x() - S.x()), h = std::abs(E.y() - S.y());
    const QRectF R = option && tool != AnnotationTool::pen
                         ? QRectF(S.x() - w, S.y() - h, 2 * w, 2 * h)
                         : QRectF(std::min(S.x(), E.x()), std::min(S.y(), E.y()), w, h);

    switch (tool) {
    case AnnotationTool::select:
    case AnnotationTool::counter:
    case AnnotationTool::text:
        break;
    case AnnotationTool::rect:
        item = plainItem(AnnotationGeometry::rect(R), style.color, style.strokeWidth, 1,
                         nonNegative(cornerRadius.value_or(0)));
        break;
    case AnnotationTool::filledRect:
        item = plainItem(AnnotationGeometry::filledRect(R), style.color, 4, opacity.value_or(defaultOpacity),
                         cornerRadius.value_or(6));
        break;
    case AnnotationTool::ellipse:
        item = plainItem(AnnotationGeometry::ellipse(R), style.color, style.strokeWidth, 1, 0);
        break;
    case AnnotationTool::line:
        item = plainItem(AnnotationGeometry::line(S, E), style.color, style.strokeWidth, 1, 0);
        break;
    case AnnotationTool::arrow:
        item = plainItem(AnnotationGeometry::arrow(S, E), style.color, style.strokeWidth, 1, 0, arrowStyle);
        break;
    case AnnotationTool::pen:
        item = plainItem(AnnotationGeometry::pen(penPoints), style.color, style.strokeWidth, 1, 0);
        break;
    case AnnotationTool::highlight:
        item = plainItem(AnnotationGeometry::highlight(R), style.color, 4, opacity.value_or(0.45),
                         nonNegative(cornerRadius.value_or(3)));
        break;
    case AnnotationTool::mosaic:
        item = plainItem(AnnotationGeometry::mosaic(R), AnnotationItem::systemRed(), style.mosaicStrokeWidth, 1, 0);
        break;
    case AnnotationTool::spotlight:
        item = plainItem(AnnotationGeometry::spotlight(R), QColor(Qt::black), 4, 0.58, 8);
        break;
    }
    return previous;
}

std::optional<AnnotationItem> AnnotationDraft::itemToCommit() const {
    if (!item)
        return std::nullopt;
    if (item->geometry.kind() == AnnotationGeometry::Kind::pen)
        return item->geometry.points().size() > 1 ? item : std::nullopt;
    const QRectF bounds = item->bounds();
    if (bounds.width() >= 2 || bounds.height() >= 2)
        return item;
    return std::nullopt;
}
