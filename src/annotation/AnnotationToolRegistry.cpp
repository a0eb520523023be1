/*
 * Collects the traits of the drawing tools in one ordered list and finds a tool's traits by
 * scanning it. It also holds two helpers for building items: one fills in a fresh id and a fixed
 * font size, the other cleans up radii.
 */
#include "annotation/AnnotationToolTraits.h"

#include <QUuid>
#include <cmath>

// The one registration of the drawing tools: each tool's traits live in its own file in tools/.
const AnnotationToolTraits& selectToolTraits();
const AnnotationToolTraits& rectangleToolTraits();
const AnnotationToolTraits& filledRectangleToolTraits();
const AnnotationToolTraits& ellipseToolTraits();
const AnnotationToolTraits& lineToolTraits();
const AnnotationToolTraits& arrowToolTraits();
const AnnotationToolTraits& penToolTraits();
const AnnotationToolTraits& highlightToolTraits();
const AnnotationToolTraits& pixelateToolTraits();
const AnnotationToolTraits& spotlightToolTraits();
const AnnotationToolTraits& counterToolTraits();
const AnnotationToolTraits& textToolTraits();

const QList<const AnnotationToolTraits*>& AnnotationToolTraits::all() {
    // The list keeps addresses, so each function must return a reference to an object that lives
    // as long as the program. The order matters: listings follow it, and the first entry is the
    // fallback in of().
    static const QList<const AnnotationToolTraits*> tools{
        &selectToolTraits(),    &rectangleToolTraits(), &filledRectangleToolTraits(),
        &ellipseToolTraits(),   &lineToolTraits(),      &arrowToolTraits(),
        &penToolTraits(),       &highlightToolTraits(), &pixelateToolTraits(),
        &spotlightToolTraits(), &counterToolTraits(),   &textToolTraits(),
    };
    return tools;
}

const AnnotationToolTraits& AnnotationToolTraits::of(AnnotationTool tool) {
    for (const AnnotationToolTraits* traits : all())
        if (traits->tool == tool)
            return *traits;
    // Callers get a reference without a null check; an unregistered value is treated as the select
    // tool.
    return *all().front();
}

AnnotationItem annotationToolItem(const AnnotationGeometry& geometry, const QColor& color, double strokeWidth,
                                  double opacity, double cornerRadius, AnnotationArrowStyle arrowStyle) {
    return AnnotationItem(QUuid::createUuid(), geometry, color, strokeWidth, 16, opacity, cornerRadius, arrowStyle);
}

double annotationToolNonNegative(double value) {
    // NaN needs its own test because NaN < 0 is false. -3 gives 0, and 2.5 stays 2.5.
    return std::isnan(value) || value < 0 ? 0 : value;
}
