#pragma once

#include "annotation/AnnotationTool.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The small vocabularies of the editor. Each has a raw value (its case name, which is what the panels
// use as identifiers), lists its cases in display order and parses raw values exactly.

enum class ScreenshotEditorTool {
    select,
    crop,
    rect,
    filledRect,
    ellipse,
    line,
    arrow,
    pen,
    text,
    pixelate,
    spotlight,
    counter
};

enum class ScreenshotEditorAspectRatio {
    automatic,
    square,
    landscape,
    widescreen,
    portrait,
    threeByTwo,
    story,
    twoByOne
};

// Rows top to bottom, columns left to right.
enum class ScreenshotEditorAlignment {
    topLeft,
    top,
    topRight,
    leading,
    center,
    trailing,
    bottomLeft,
    bottom,
    bottomRight
};

enum class ScreenshotEditorWatermarkStyle { dark, light };

QString rawValue(ScreenshotEditorTool value);
QString rawValue(ScreenshotEditorAspectRatio value);
QString rawValue(ScreenshotEditorAlignment value);
QString rawValue(ScreenshotEditorWatermarkStyle value);

// Every case in display order, and exact parsing of a raw value (anything else gives nothing).
template <typename E> QList<E> editorAllCases();
template <typename E> std::optional<E> editorFromRawValue(const QString& raw);

// The annotation tool a tool draws with; the crop tool draws nothing.
std::optional<AnnotationTool> annotationTool(ScreenshotEditorTool tool);
// The editor tool for an annotation tool; highlight, which the editor does not offer, selects.
ScreenshotEditorTool editorTool(AnnotationTool tool);

// What the ratio popup shows ("Auto", "1:1", …) and width / height; automatic has no ratio.
QString title(ScreenshotEditorAspectRatio value);
std::optional<double> ratio(ScreenshotEditorAspectRatio value);

QString title(ScreenshotEditorWatermarkStyle value);

// Which third of the grid a place is in: 0 left/top … 2 right/bottom.
int alignmentColumn(ScreenshotEditorAlignment value);
int alignmentRow(ScreenshotEditorAlignment value);

inline size_t qHash(ScreenshotEditorTool v, size_t seed = 0) {
    return ::qHash(rawValue(v), seed);
}
inline size_t qHash(ScreenshotEditorAspectRatio v, size_t seed = 0) {
    return ::qHash(rawValue(v), seed);
}
inline size_t qHash(ScreenshotEditorAlignment v, size_t seed = 0) {
    return ::qHash(rawValue(v), seed);
}
