#pragma once

#include "annotation/AnnotationHitTarget.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <Qt>

class AnnotationPainter;

// The resize handles of a selected item: where they sit, which one a point grabs, how a drag on one
// reshapes the item, the cursor over it and the drawing of the selection outline.
class AnnotationHandles {
public:
    // The diameter of a drawn handle and the hit tolerance of the canvas's hit test.
    static constexpr double kHandleSize = 8;
    // The smallest box edge a resize leaves.
    static constexpr double kMinimumSize = 4;

    static QColor selectionColor();

    static QList<QPair<AnnotationHandle, QPointF>> positions(const AnnotationItem& item);
    static QHash<AnnotationHandle, QPointF> positionTable(const AnnotationItem& item);
    // The nearest handle within the tolerance; of two at the same distance the later one wins.
    static std::optional<AnnotationHandle> handleAt(const QPointF& point, const AnnotationItem& item, double tolerance);

    // The item as reshaped by dragging `handle` by (dx, dy) since mouse-down, starting from the item
    // as it was then. Everything but the geometry (and a text's font size) is kept.
    static AnnotationItem resize(const AnnotationItem& original, AnnotationHandle handle, bool aspectLocked, double dx,
                                 double dy);
    static QRectF aspectLockedRect(AnnotationHandle handle, const QRectF& box, double dx, double dy,
                                   double minimumSize);

    static Qt::CursorShape cursor(const std::optional<AnnotationHandle>& handle);

    static void draw(const AnnotationItem& item, AnnotationPainter& painter);
};
