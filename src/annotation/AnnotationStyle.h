#pragma once

#include <QColor>
#include <QList>
#include <optional>

// The current drawing style of one annotation host (overlay or editor); new items take their
// colour, widths and sizes from it.
struct AnnotationStyle {
    AnnotationStyle(double strokeWidth, const QColor& color, double fontSize,
                    const std::optional<QColor>& textBackgroundColor, const std::optional<QColor>& textStrokeColor,
                    double textStrokeWidth, double counterFontSize);

    double strokeWidth;
    // The pixelate tool's size; a new mosaic item's block edge is three times this.
    double mosaicStrokeWidth = 2;
    QColor color;
    double fontSize;
    std::optional<QColor> textBackgroundColor;
    std::optional<QColor> textStrokeColor;
    double textStrokeWidth;
    double counterFontSize;

    // The style both hosts start from, in the given annotation colour.
    static AnnotationStyle makeDefault(const QColor& color);

    static const QList<double>& strokeWidthOptions();
    static const QList<double>& fontSizeOptions();
    static const QList<double>& counterSizeOptions();
    // Eight sRGB colours; the first is the colour of new annotations until the user picks another.
    static const QList<QColor>& palette();

    bool operator==(const AnnotationStyle& other) const = default;
};
