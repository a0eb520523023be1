#pragma once

#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"

#include <QList>
#include <QPointF>
#include <Qt>
#include <optional>

// The item being drawn while the mouse is dragged with a drawing tool. Shift squares boxes and snaps
// lines and arrows to 45°; Alt (Option) grows boxes from the start point.
struct AnnotationDraft {
    AnnotationTool tool;
    QPointF start; // canvas coordinates, fixed at mouse-down
    std::optional<AnnotationItem> item;
    QList<QPointF> penPoints;

    // The draft a mouse-down starts; the pen already holds its first point.
    static AnnotationDraft begin(AnnotationTool tool, const QPointF& start, const AnnotationStyle& style);

    // Rebuilds the item for the current point and returns the previous one, so the host can repaint
    // the area it covered. Only Shift and Alt are read from `modifiers`.
    std::optional<AnnotationItem> update(const QPointF& point, Qt::KeyboardModifiers modifiers,
                                         const AnnotationStyle& style, std::optional<double> opacity = std::nullopt,
                                         double defaultOpacity = 1, std::optional<double> cornerRadius = std::nullopt,
                                         AnnotationArrowStyle arrowStyle = AnnotationArrowStyle::straight);

    // The item worth keeping at mouse-up: a pen stroke of more than one point, or any other item at
    // least 2 points wide or high. Nothing otherwise.
    std::optional<AnnotationItem> itemToCommit() const;
};
