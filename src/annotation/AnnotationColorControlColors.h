#pragma once

#include <QColor>
#include <QFont>

class QPainter;
class QPainterPath;
class QWidget;

// The themed colours of the colour controls, resolved from the widget's palette at drawing time so
// that they follow the light or dark appearance.
namespace AnnotationColorControlColors {

// The `alpha` forms replace the colour's own alpha.
QColor label(const QWidget* widget);
QColor label(const QWidget* widget, double alpha);
QColor secondaryLabel(const QWidget* widget);
QColor separator(const QWidget* widget);
QColor separator(const QWidget* widget, double alpha);
QColor accent(const QWidget* widget);

// A font whose size is `size` device-independent pixels on the widget's screen (control sizes are
// given in pixels, as the rest of the layout is).
QFont controlFont(const QWidget* widget, double size, QFont::Weight weight, bool monospaced = false);

// The "no colour" look of a shape: white with a red diagonal from the lower left to the upper right.
void paintNoColorPattern(QPainter& painter, const QPainterPath& shape);

} // namespace AnnotationColorControlColors
