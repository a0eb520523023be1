/*
 * Builds annotation items of the different kinds, derives changed copies from them and answers
 * where an item lies and whether a point hits it. The factory functions normalise their rectangles
 * and give each item a new id. The with… methods leave the original alone and return a copy with
 * the same id, so it still stands for the same annotation. Where the frame depends on the text or
 * font size, it is measured again. bounds() covers the bare geometry without the stroke, while
 * contains() adds the tolerance and, for lines, arrows and pen strokes, the stroke width.
 */
#include "annotation/AnnotationItem.h"

#include "annotation/AnnotationArrowGeometry.h"
#include "annotation/AnnotationTextGeometry.h"

#include <cmath>

namespace {

// Two missing colours are equal, and a missing one differs from any that is set. The presence
// check comes first, so both are known to hold a value when they are compared.
bool sameOptionalColor(const std::optional<QColor>& a, const std::optional<QColor>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

// Qt's containment counts the maximum edges as inside; ours, like the usual rectangle test, does not.
bool rectContains(const QRectF& rect, const QPointF& p) {
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

// Widens the rectangle on all four sides, so its width and height grow by twice the amount.
QRectF grown(const QRectF& rect, double by) {
    return rect.adjusted(-by, -by, by, by);
}

// Common path of the factory functions. It draws a new id on each call, so two items built from
// the same values still compare unequal.
AnnotationItem withDefaults(const AnnotationGeometry& geometry, const QColor& color, double strokeWidth,
                            double opacity = 1, double cornerRadius = 0, double fontSize = 16) {
    return AnnotationItem(QUuid::createUuid(), geometry, color, strokeWidth, fontSize, opacity, cornerRadius);
}

} // namespace

QRectF annotationMeasuredTextFrame(const QString& text, double fontSize, const QPointF& origin) {
    return annotationTextFrame(text, annotationBoldFont(fontSize), origin);
}

AnnotationItem::AnnotationItem(const QUuid& id, const AnnotationGeometry& geometry, const QColor& color,
                               double strokeWidth, double fontSize, double opacity, double cornerRadius,
                               AnnotationArrowStyle arrowStyle, AnnotationTextStyle textStyle,
                               const std::optional<QColor>& textBackgroundColor,
                               const std::optional<QColor>& textStrokeColor, double textStrokeWidth,
                               const QString& counterLabel)
    : id(id), geometry(geometry), color(color), strokeWidth(strokeWidth), fontSize(fontSize), opacity(opacity),
      cornerRadius(cornerRadius), arrowStyle(arrowStyle), textStyle(textStyle),
      textBackgroundColor(textBackgroundColor), textStrokeColor(textStrokeColor), textStrokeWidth(textStrokeWidth),
      counterLabel(counterLabel) {}

QColor AnnotationItem::systemRed() {
    return QColor::fromRgbF(1.f, 0.23f, 0.19f);
}

// The rectangle is normalised, so a drag in any direction may be passed in with a negative width
// or height.
AnnotationItem AnnotationItem::rect(const QRectF& r, const QColor& color, double strokeWidth) {
    return withDefaults(AnnotationGeometry::rect(annotationStandardized(r)), color, strokeWidth);
}

AnnotationItem AnnotationItem::filledRect(const QRectF& r, const QColor& color, double opacity, double cornerRadius) {
    return withDefaults(AnnotationGeometry::filledRect(annotationStandardized(r)), color, 4, opacity, cornerRadius);
}

AnnotationItem AnnotationItem::ellipse(const QRectF& r, const QColor& color, double strokeWidth) {
    return withDefaults(AnnotationGeometry::ellipse(annotationStandardized(r)), color, strokeWidth);
}

AnnotationItem AnnotationItem::line(const QPointF& from, const QPointF& to, const QColor& color, double strokeWidth) {
    return withDefaults(AnnotationGeometry::line(from, to), color, strokeWidth);
}

AnnotationItem AnnotationItem::arrow(const QPointF& from, const QPointF& to, const QColor& color,
                                     AnnotationArrowStyle style, double strokeWidth) {
    AnnotationItem item = withDefaults(AnnotationGeometry::arrow(from, to), color, strokeWidth);
    item.arrowStyle = style;
    return item;
}

AnnotationItem AnnotationItem::pen(const QList<QPointF>& points, const QColor& color, double strokeWidth) {
    return withDefaults(AnnotationGeometry::pen(points), color, strokeWidth);
}

// The stroke width of 4 is only a filler here; the fixed corner radius is 3.
AnnotationItem AnnotationItem::highlight(const QRectF& r, const QColor& color, double opacity) {
    return withDefaults(AnnotationGeometry::highlight(annotationStandardized(r)), color, 4, opacity, 3);
}

AnnotationItem AnnotationItem::spotlight(const QRectF& r) {
    return withDefaults(AnnotationGeometry::spotlight(annotationStandardized(r)), QColor(Qt::black), 4, 0.58, 8);
}

AnnotationItem AnnotationItem::counter(int number, const QPointF& center, const QColor& color, double fontSize) {
    return withDefaults(AnnotationGeometry::counter(number, center), color, 4, 1, 0, fontSize);
}

// The block size is stored in the stroke width as a third of its value, so a block size of 12
// gives a stroke width of 4. Whoever reads it back has to multiply by 3.
AnnotationItem AnnotationItem::mosaic(const QRectF& r, double blockSize) {
    return withDefaults(AnnotationGeometry::mosaic(annotationStandardized(r)), systemRed(), blockSize / 3);
}

AnnotationItem AnnotationItem::text(const QString& text, const QRectF& frame, const QColor& color,
                                    AnnotationTextStyle textStyle, const std::optional<QColor>& backgroundColor,
                                    const std::optional<QColor>& strokeColor, double fontSize, double strokeWidth) {
    AnnotationItem item =
        withDefaults(AnnotationGeometry::text(text, annotationStandardized(frame)), color, 4, 1, 0, fontSize);
    item.textStyle = textStyle;
    item.textBackgroundColor = backgroundColor;
    item.textStrokeColor = strokeColor;
    item.textStrokeWidth = strokeWidth;
    return item;
}

// Only the point size of the font is kept; its family and weight are dropped, as the item stores
// no font.
AnnotationItem AnnotationItem::text(const QString& text, const QRectF& frame, const QColor& color, const QFont& font,
                                    const std::optional<QColor>& backgroundColor,
                                    const std::optional<QColor>& strokeColor, double strokeWidth) {
    return AnnotationItem::text(text, frame, color, AnnotationTextStyle::plain, backgroundColor, strokeColor,
                                font.pointSizeF(), strokeWidth);
}

AnnotationItem AnnotationItem::withColor(const QColor& value) const {
    AnnotationItem copy = *this;
    copy.color = value;
    return copy;
}

AnnotationItem AnnotationItem::withStrokeWidth(double value) const {
    AnnotationItem copy = *this;
    copy.strokeWidth = value;
    return copy;
}

// A text frame is measured again for the new size, starting from the corner with the smallest x
// and y. A counter needs no such step, because bounds() derives its badge from the font size each
// time. For other kinds just the number changes.
AnnotationItem AnnotationItem::withFontSize(double value) const {
    AnnotationItem copy = *this;
    copy.fontSize = value;
    if (geometry.kind() == AnnotationGeometry::Kind::text) {
        const QRectF frame = annotationStandardized(geometry.rect());
        copy.geometry = geometry.withRect(annotationMeasuredTextFrame(geometry.text(), value, frame.topLeft()));
    }
    return copy;
}

AnnotationItem AnnotationItem::withOpacity(double value) const {
    AnnotationItem copy = *this;
    // The lower limit keeps an item from becoming fully invisible: 0 is stored as 0.05.
    copy.opacity = std::clamp(value, 0.05, 1.0);
    return copy;
}

AnnotationItem AnnotationItem::withCornerRadius(double value) const {
    AnnotationItem copy = *this;
    // Negative values become 0. There is no upper limit here, so a radius may exceed half the box.
    copy.cornerRadius = std::max(value, 0.0);
    return copy;
}

AnnotationItem AnnotationItem::withArrowStyle(AnnotationArrowStyle value) const {
    AnnotationItem copy = *this;
    copy.arrowStyle = value;
    return copy;
}

AnnotationItem AnnotationItem::withTextStyle(AnnotationTextStyle value) const {
    AnnotationItem copy = *this;
    copy.textStyle = value;
    return copy;
}

AnnotationItem AnnotationItem::withTextBackgroundColor(const std::optional<QColor>& value) const {
    AnnotationItem copy = *this;
    copy.textBackgroundColor = value;
    return copy;
}

AnnotationItem AnnotationItem::withTextStrokeColor(const std::optional<QColor>& value) const {
    AnnotationItem copy = *this;
    copy.textStrokeColor = value;
    return copy;
}

AnnotationItem AnnotationItem::withTextStrokeWidth(double value) const {
    AnnotationItem copy = *this;
    copy.textStrokeWidth = value;
    return copy;
}

// Changes text items only; any other kind comes back as an identical copy. The frame is measured
// for the new text from the same corner as before.
AnnotationItem AnnotationItem::withText(const QString& value) const {
    if (geometry.kind() != AnnotationGeometry::Kind::text)
        return *this;
    AnnotationItem copy = *this;
    const QRectF frame = annotationStandardized(geometry.rect());
    copy.geometry = AnnotationGeometry::text(value, annotationMeasuredTextFrame(value, fontSize, frame.topLeft()));
    return copy;
}

AnnotationItem AnnotationItem::withCounterNumber(int value) const {
    if (geometry.kind() != AnnotationGeometry::Kind::counter)
        return *this;
    AnnotationItem copy = *this;
    // Numbers start at 1, so 0 and negative values are raised to it. The centre is carried over
    // because the geometry is built anew.
    copy.geometry = AnnotationGeometry::counter(std::max(value, 1), geometry.center());
    return copy;
}

AnnotationItem AnnotationItem::withCounterLabel(const QString& value) const {
    if (geometry.kind() != AnnotationGeometry::Kind::counter)
        return *this;
    AnnotationItem copy = *this;
    // An empty label is accepted and turns the counter back into a plain badge.
    copy.counterLabel = value;
    return copy;
}

AnnotationItem AnnotationItem::withGeometry(const AnnotationGeometry& value) const {
    AnnotationItem copy = *this;
    copy.geometry = value;
    return copy;
}

// Keeps the id, so the result is the same annotation in another place; duplicated() is the one
// that makes a separate item.
AnnotationItem AnnotationItem::offsetBy(double dx, double dy) const {
    AnnotationItem copy = *this;
    copy.geometry = geometry.translated(dx, dy);
    return copy;
}

AnnotationItem AnnotationItem::duplicated(double offsetX, double offsetY) const {
    AnnotationItem copy = offsetBy(offsetX, offsetY);
    // Without a new id, the copy and its original couldn't be told apart by id.
    copy.id = QUuid::createUuid();
    return copy;
}

std::optional<QRectF> AnnotationItem::counterLabelFrame() const {
    if (geometry.kind() != AnnotationGeometry::Kind::counter)
        return std::nullopt;
    return annotationCounterLabelFrame(counterLabel, geometry.center(), fontSize);
}

// The box of the geometry alone. Thick strokes and arrowheads reach beyond it, which is what
// renderPadding() allows for. The result has no negative width or height, and a horizontal line
// gives a height of 0.
QRectF AnnotationItem::bounds() const {
    using Kind = AnnotationGeometry::Kind;
    switch (geometry.kind()) {
    case Kind::line:
    case Kind::arrow:
        return annotationRect(geometry.start(), geometry.end());
    case Kind::pen: {
        const QList<QPointF>& points = geometry.points();
        if (points.isEmpty())
            return QRectF(0, 0, 0, 0);
        // Starts from the first point rather than from 0, which would stretch the box to the
        // origin.
        double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
        for (const QPointF& p : points) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        return QRectF(minX, minY, maxX - minX, maxY - minY);
    }
    case Kind::counter: {
        const double r = annotationBadgeRadius(fontSize);
        const QPointF c = geometry.center();
        // The badge is a square around the centre: with a centre of (50, 50) and a radius of 12 it
        // spans 38 to 62 on both axes. A label frame, if there is one, enlarges the box to cover
        // both.
        const QRectF badge(c.x() - r, c.y() - r, 2 * r, 2 * r);
        const auto label = counterLabelFrame();
        return label ? badge.united(*label) : badge;
    }
    default:
        return annotationStandardized(geometry.rect());
    }
}

double AnnotationItem::renderPadding() const {
    // The first term equals the arrowhead length used in contains(), and the text outline adds
    // twice its width. A stroke width of 4 without an outline gives 20 + 0 + 80 = 100; a stroke
    // width of 10 with an outline of 2 gives 50 + 4 + 80 = 134.
    return std::max(strokeWidth * 5, 20.0) + textStrokeWidth * 2 + 16 + 64;
}

bool AnnotationItem::contains(const QPointF& point, double t) const {
    using Kind = AnnotationGeometry::Kind;
    // A thick stroke can be hit across its full width even with a small tolerance: at a stroke
    // width of 20 and a tolerance of 8, m is 10. Shapes hit by their area use the plain tolerance
    // t instead.
    const double m = std::max(t, strokeWidth / 2);
    switch (geometry.kind()) {
    case Kind::ellipse: {
        const QRectF r = annotationStandardized(geometry.rect());
        const QPointF c = r.center();
        const double a = r.width() / 2, b = r.height() / 2;
        const double dx = point.x() - c.x(), dy = point.y() - c.y();
        // A flattened ellipse has no area to test, so only points near its centre count.
        if (a <= 0 || b <= 0)
            return std::hypot(dx, dy) <= t;
        // Tests against an ellipse whose half axes are longer by the tolerance, and the inside
        // counts as well. With half axes of 50 and 20 and a tolerance of 5, a point 55 to the
        // right of the centre gives u = 1 and is just a hit.
        const double u = dx / (t + a), v = dy / (t + b);
        return u * u + v * v <= 1;
    }
    case Kind::line:
        return distanceToSegment(point, geometry.start(), geometry.end()) <= m;
    case Kind::arrow: {
        const QPointF S = geometry.start(), E = geometry.end();
        if (distanceToSegment(point, S, E) <= m)
            return true;
        // For an arrow this short only the shaft can be hit; the head isn't tested.
        if (std::hypot(E.x() - S.x(), E.y() - S.y()) <= 4)
            return false;
        const double theta = std::atan2(E.y() - S.y(), E.x() - S.x());
        // Rebuilds the two sides of the head. For an arrow from (0, 0) to (100, 0) with a stroke
        // width of 4, the length is 20 and half the width 10, so the base lies at (80, 0) and the
        // wings at (80, 10) and (80, -10).
        const double L = std::max(strokeWidth * 5, 20.0), H = L / 2;
        const QPointF B = E - L * QPointF(std::cos(theta), std::sin(theta));
        const QPointF wing1 = B + H * QPointF(-std::sin(theta), std::cos(theta));
        const QPointF wing2 = B + H * QPointF(std::sin(theta), -std::cos(theta));
        return distanceToSegment(point, E, wing1) <= m || distanceToSegment(point, E, wing2) <= m;
    }
    case Kind::pen: {
        const QList<QPointF>& points = geometry.points();
        if (points.isEmpty())
            return false;
        // A single point forms no segment, so the loop below would never find it.
        if (points.size() == 1)
            return std::hypot(point.x() - points[0].x(), point.y() - points[0].y()) <= m;
        // Rejects distant points cheaply before walking along the segments. The box is grown by m
        // because the stroke can be hit that far outside its points.
        if (!rectContains(grown(bounds(), m), point))
            return false;
        for (qsizetype i = 0; i + 1 < points.size(); ++i)
            if (distanceToSegment(point, points[i], points[i + 1]) <= m)
                return true;
        return false;
    }
    case Kind::counter:
        // The box around both badge and label counts, including the corners outside the round
        // badge.
        return rectContains(grown(bounds(), t), point);
    default:
        // The whole inside counts, so a rectangle can also be grabbed in its middle and not just
        // at its outline.
        return rectContains(grown(annotationStandardized(geometry.rect()), t), point);
    }
}

// Compares every stored field including the id, with exact equality for the plain numbers, so a
// duplicate is never equal to its original.
bool AnnotationItem::operator==(const AnnotationItem& o) const {
    return id == o.id && geometry == o.geometry && strokeWidth == o.strokeWidth && fontSize == o.fontSize &&
           opacity == o.opacity && cornerRadius == o.cornerRadius && arrowStyle == o.arrowStyle &&
           textStyle == o.textStyle && sameOptionalColor(textBackgroundColor, o.textBackgroundColor) &&
           sameOptionalColor(textStrokeColor, o.textStrokeColor) && textStrokeWidth == o.textStrokeWidth &&
           counterLabel == o.counterLabel && color == o.color;
}
