#pragma once

#include "annotation/AnnotationGeometry.h"
#include "annotation/AnnotationTool.h"

#include <QColor>
#include <QUuid>
#include <optional>

class AnnotationPainter;
class AnnotationRenderCache;
class QFont;
class QImage;

// One drawn annotation: identity, shape and the style it was drawn with. A plain value: every
// change returns a modified copy with the same id, which the canvas stores.
class AnnotationItem {
public:
    // Member-wise; the rectangle payloads are taken as given.
    AnnotationItem(const QUuid& id, const AnnotationGeometry& geometry, const QColor& color, double strokeWidth,
                   double fontSize, double opacity, double cornerRadius,
                   AnnotationArrowStyle arrowStyle = AnnotationArrowStyle::straight,
                   AnnotationTextStyle textStyle = AnnotationTextStyle::plain,
                   const std::optional<QColor>& textBackgroundColor = std::nullopt,
                   const std::optional<QColor>& textStrokeColor = std::nullopt, double textStrokeWidth = 2,
                   const QString& counterLabel = QString());

    static AnnotationItem rect(const QRectF& rect, const QColor& color, double strokeWidth);
    static AnnotationItem filledRect(const QRectF& rect, const QColor& color, double opacity, double cornerRadius);
    static AnnotationItem ellipse(const QRectF& rect, const QColor& color, double strokeWidth);
    static AnnotationItem line(const QPointF& from, const QPointF& to, const QColor& color, double strokeWidth);
    static AnnotationItem arrow(const QPointF& from, const QPointF& to, const QColor& color, AnnotationArrowStyle style,
                                double strokeWidth);
    static AnnotationItem pen(const QList<QPointF>& points, const QColor& color, double strokeWidth);
    static AnnotationItem highlight(const QRectF& rect, const QColor& color, double opacity);
    static AnnotationItem spotlight(const QRectF& rect);
    static AnnotationItem counter(int number, const QPointF& center, const QColor& color, double fontSize);
    static AnnotationItem mosaic(const QRectF& rect, double blockSize);
    static AnnotationItem text(const QString& text, const QRectF& frame, const QColor& color,
                               AnnotationTextStyle textStyle, const std::optional<QColor>& backgroundColor,
                               const std::optional<QColor>& strokeColor, double fontSize, double strokeWidth);
    static AnnotationItem text(const QString& text, const QRectF& frame, const QColor& color, const QFont& font,
                               const std::optional<QColor>& backgroundColor, const std::optional<QColor>& strokeColor,
                               double strokeWidth);
    // The colour pixelate items carry (they never draw it).
    static QColor systemRed();

    QUuid id;
    AnnotationGeometry geometry;
    QColor color;
    double strokeWidth;
    double fontSize;
    double opacity;
    double cornerRadius;
    AnnotationArrowStyle arrowStyle;
    AnnotationTextStyle textStyle;
    std::optional<QColor> textBackgroundColor;
    std::optional<QColor> textStrokeColor;
    double textStrokeWidth;
    QString counterLabel;

    AnnotationItem withColor(const QColor& value) const;
    AnnotationItem withStrokeWidth(double value) const;
    // A text item's frame is measured again for the new size; its origin stays.
    AnnotationItem withFontSize(double value) const;
    AnnotationItem withOpacity(double value) const;      // clamped to 0.05…1
    AnnotationItem withCornerRadius(double value) const; // negative → 0
    AnnotationItem withArrowStyle(AnnotationArrowStyle value) const;
    AnnotationItem withTextStyle(AnnotationTextStyle value) const;
    AnnotationItem withTextBackgroundColor(const std::optional<QColor>& value) const;
    AnnotationItem withTextStrokeColor(const std::optional<QColor>& value) const;
    AnnotationItem withTextStrokeWidth(double value) const;
    AnnotationItem withText(const QString& value) const;         // text items only
    AnnotationItem withCounterNumber(int value) const;           // counters only; below 1 → 1
    AnnotationItem withCounterLabel(const QString& value) const; // counters only
    AnnotationItem withGeometry(const AnnotationGeometry& value) const;
    AnnotationItem offsetBy(double dx, double dy) const;
    // A copy moved by (dx, dy) with a fresh id.
    AnnotationItem duplicated(double offsetX, double offsetY) const;

    // The shape rectangle without the stroke width.
    QRectF bounds() const;
    std::optional<QRectF> counterLabelFrame() const;
    // The margin around bounds that covers arrow heads, round caps, outlines and shadows when culling.
    double renderPadding() const;
    bool contains(const QPointF& point, double tolerance) const;

    // Draws this item with the item's opacity; the base image, frame and scale tie it to the image
    // under the canvas (pixelate needs them). A null base image and an absent frame mean none.
    void draw(AnnotationPainter& painter, const QImage& baseImage, const std::optional<QRectF>& imageFrame,
              AnnotationRenderCache* renderCache, double scale) const;

    bool operator==(const AnnotationItem& other) const;
    bool operator!=(const AnnotationItem& other) const { return !(*this == other); }
};

// The frame of a text item measured for its string and size, keeping `origin`.
QRectF annotationMeasuredTextFrame(const QString& text, double fontSize, const QPointF& origin);
