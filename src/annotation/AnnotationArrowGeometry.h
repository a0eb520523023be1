#pragma once

#include "annotation/AnnotationTool.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <optional>

// The sizes of an arrow drawn with stroke width w.
struct AnnotationArrowMetrics {
    double headLength;           // max(5w, 20)
    double headHalfWidth;        // headLength / 2
    double tailHalfWidth;        // max(0.2w, 0.75)
    double shaftHalfWidthAtHead; // max(0.75w, 2.25)
    static AnnotationArrowMetrics forStrokeWidth(double strokeWidth);
};

// The parts of an arrow before they are merged into one filled shape; handy for hit-testing and tests.
struct AnnotationArrowParts {
    QList<QPointF> shaft;
    double shaftStartHalfWidth = 0;
    double shaftEndHalfWidth = 0;
    bool roundTailCap = false;
    // Each head: tip, wing 1, notch, wing 2.
    QList<QList<QPointF>> heads;
    // The bend point of an elbow arrow (the start for a straight one) and the control point of a curve.
    QPointF corner;
    QPointF control;
};

// Nothing (empty parts) when the arrow is 4 points long or shorter.
std::optional<AnnotationArrowParts> annotationArrowParts(const QPointF& start, const QPointF& end, double strokeWidth,
                                                         AnnotationArrowStyle style);
// The filled outline of an arrow in canvas coordinates; empty when the arrow is too short to draw.
QPainterPath annotationArrowPath(const QPointF& start, const QPointF& end, double strokeWidth,
                                 AnnotationArrowStyle style);
// A closed polygon around a polyline whose half-width goes linearly from startHalfWidth to endHalfWidth.
QList<QPointF> taperedStrokeOutline(const QList<QPointF>& points, double startHalfWidth, double endHalfWidth);
