/*
 * Builds style values and serves the fixed choices for stroke width, text size, counter size and
 * colour. Each list is a function-local static, built once on first use even with several threads,
 * and the returned references stay valid while the program runs.
 */
#include "annotation/AnnotationStyle.h"

AnnotationStyle::AnnotationStyle(double strokeWidth, const QColor& color, double fontSize,
                                 const std::optional<QColor>& textBackgroundColor,
                                 const std::optional<QColor>& textStrokeColor, double textStrokeWidth,
                                 double counterFontSize)
    : strokeWidth(strokeWidth), color(color), fontSize(fontSize), textBackgroundColor(textBackgroundColor),
      textStrokeColor(textStrokeColor), textStrokeWidth(textStrokeWidth), counterFontSize(counterFontSize) {}

// Text starts without background or outline: the outline width of 2 has no effect until a stroke
// colour is set. mosaicStrokeWidth is not a constructor parameter and keeps its member default of
// 2.
AnnotationStyle AnnotationStyle::makeDefault(const QColor& color) {
    return AnnotationStyle(4, color, 16, std::nullopt, std::nullopt, 2, 15);
}

const QList<double>& AnnotationStyle::strokeWidthOptions() {
    static const QList<double> options{2, 4, 6, 10};
    return options;
}

const QList<double>& AnnotationStyle::fontSizeOptions() {
    static const QList<double> options{14, 18, 24, 32};
    return options;
}

const QList<double>& AnnotationStyle::counterSizeOptions() {
    static const QList<double> options{11, 15, 19, 25};
    return options;
}

const QList<QColor>& AnnotationStyle::palette() {
    static const QList<QColor> colors{
        QColor::fromRgbF(0.95f, 0.23f, 0.19f), QColor::fromRgbF(0.f, 0.48f, 1.f),
        QColor::fromRgbF(0.2f, 0.78f, 0.35f),  QColor::fromRgbF(1.f, 0.8f, 0.f),
        QColor::fromRgbF(0.12f, 0.12f, 0.14f), QColor::fromRgbF(0.55f, 0.55f, 0.58f),
        QColor::fromRgbF(0.82f, 0.82f, 0.84f), QColor::fromRgbF(1.f, 0.22f, 0.37f),
    };
    return colors;
}
