/*
 * Turns a mouse drag into an annotation item that is rebuilt on each move. begin fixes the start
 * point, update applies the modifier keys and hands the resulting points and rectangle to the
 * tool's draw function, and itemToCommit decides at the end whether the result is kept. Freehand
 * tools also collect their points in penPoints and ignore the modifiers.
 */
#include "annotation/AnnotationDraft.h"

#include "annotation/AnnotationToolTraits.h"

#include <cmath>
#include <numbers>

AnnotationDraft AnnotationDraft::begin(AnnotationTool tool, const QPointF& start, const AnnotationStyle& style) {
    AnnotationDraft draft{tool, start, std::nullopt, {}};
    const AnnotationToolTraits& traits = AnnotationToolTraits::of(tool);
    // Other tools have no item until the first update, so a plain click with them commits nothing.
    if (traits.freehand && traits.draw) {
        draft.penPoints = {start};
        const AnnotationToolStroke stroke{start, start, QRectF(start, start), draft.penPoints, style, std::nullopt};
        draft.item = traits.draw(stroke);
    }
    return draft;
}

std::optional<AnnotationItem> AnnotationDraft::update(const QPointF& point, Qt::KeyboardModifiers modifiers,
                                                      const AnnotationStyle& style, std::optional<double> opacity,
                                                      double defaultOpacity, std::optional<double> cornerRadius,
                                                      AnnotationArrowStyle arrowStyle) {
    std::optional<AnnotationItem> previous = std::move(item);
    // Moving out of an optional leaves it engaged, so it is reset explicitly; a tool without a
    // draw function then ends up with no item.
    item.reset();

    const AnnotationToolTraits& traits = AnnotationToolTraits::of(tool);
    if (traits.freehand)
        penPoints.append(point);

    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool option = modifiers.testFlag(Qt::AltModifier);
    const bool isSegment = traits.snapsAngle;
    const QPointF S = start;
    QPointF E = point;
    const double dx = E.x() - S.x(), dy = E.y() - S.y();
    if (shift && !traits.freehand) {
        if (isSegment) {
            const double length = std::hypot(dx, dy);
            const double step = std::numbers::pi / 4;
            // The angle goes to the nearest multiple of 45° and the length is kept: a drag of (10,
            // 8) is about 38.7° and 12.8 long, and becomes about (9.06, 9.06).
            const double snapped = std::round(std::atan2(dy, dx) / step) * step;
            E = S + QPointF(length * std::cos(snapped), length * std::sin(snapped));
        } else {
            // The longer side wins and each axis keeps its direction: (-30, 10) becomes (-30, 30).
            const double side = std::max(std::abs(dx), std::abs(dy));
            E = S + QPointF(dx < 0 ? -side : side, dy < 0 ? -side : side);
        }
    }
    const double w = std::abs(E.x() - S.x()), h = std::abs(E.y() - S.y());
    // Alt makes the start the centre: from (100, 100) to (110, 105) the rectangle is (90, 95) with
    // size 20 by 10. It is based on E after Shift, so both keys combine.
    const QRectF R = option && !traits.freehand ? QRectF(S.x() - w, S.y() - h, 2 * w, 2 * h)
                                                : QRectF(std::min(S.x(), E.x()), std::min(S.y(), E.y()), w, h);

    if (traits.draw) {
        AnnotationToolStroke stroke{S, E, R, penPoints, style, opacity, defaultOpacity, cornerRadius, arrowStyle};
        item = traits.draw(stroke);
    }
    return previous;
}

std::optional<AnnotationItem> AnnotationDraft::itemToCommit() const {
    if (!item)
        return std::nullopt;
    if (item->geometry.kind() == AnnotationGeometry::Kind::pen)
        return item->geometry.points().size() > 1 ? item : std::nullopt;
    const QRectF bounds = item->bounds();
    // One side is enough, so bounds of 40 by 0 are kept while 1.5 by 1.5 are dropped.
    if (bounds.width() >= 2 || bounds.height() >= 2)
        return item;
    return std::nullopt;
}
