#pragma once

#include <QList>
#include <QString>
#include <optional>

// The drawing tools of an annotation host. The raw values are what settings and other programs see,
// so they never change; parsing is exact (case-sensitive) and unknown strings give nothing.
enum class AnnotationTool {
    select,
    rect,
    filledRect,
    ellipse,
    line,
    arrow,
    pen,
    highlight,
    mosaic,
    spotlight,
    counter,
    text,
};

enum class AnnotationArrowStyle { straight, curved, elbow, doubleEnded };

enum class AnnotationTextStyle { plain, outline, label };

QString annotationToolRawValue(AnnotationTool tool);
std::optional<AnnotationTool> annotationToolFromRawValue(const QString& raw);
const QList<AnnotationTool>& allAnnotationTools();

QString annotationArrowStyleRawValue(AnnotationArrowStyle style);
std::optional<AnnotationArrowStyle> annotationArrowStyleFromRawValue(const QString& raw);
const QList<AnnotationArrowStyle>& allAnnotationArrowStyles();

QString annotationTextStyleRawValue(AnnotationTextStyle style);
std::optional<AnnotationTextStyle> annotationTextStyleFromRawValue(const QString& raw);
const QList<AnnotationTextStyle>& allAnnotationTextStyles();
