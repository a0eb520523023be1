#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>

// Text measuring for annotation texts and counter labels. One canvas point is one font pixel: every
// font made here is resolved at 72 dpi, so a size-16 font is 16 points tall on the canvas whatever
// the screen's dpi is.

// The system UI font at `size` points with the given weight. The family is the desktop's general
// font unless an override is set (tests pin a family so that measurements are repeatable).
QFont annotationSystemFont(double size, QFont::Weight weight);
inline QFont annotationBoldFont(double size) {
    return annotationSystemFont(size, QFont::Bold);
}
inline QFont annotationSemiboldFont(double size) {
    return annotationSystemFont(size, QFont::DemiBold);
}
// An empty family restores the desktop's font.
void setAnnotationFontFamilyOverride(const QString& family);

struct AnnotationFontMetrics {
    double ascender;  // positive, above the base line
    double descender; // negative, below the base line
    double leading;
};
AnnotationFontMetrics annotationFontMetrics(const QFont& font);

// CR LF and lone CR become LF, then the text is split at every LF; "" is one empty line.
QStringList annotationTextLines(const QString& text);
double annotationLineHeight(const QFont& font);
double annotationTextBlockHeight(int lineCount, const QFont& font);
double annotationLineWidth(const QString& line, const QFont& font, bool includingTrailingWhitespace);
QSizeF measureAnnotationText(const QString& text, const QFont& font, bool includingTrailingWhitespace);
// The box of a text item starting at `origin`, measured without trailing white space.
QRectF annotationTextFrame(const QString& text, const QFont& font, const QPointF& origin);

// Halves away from zero, the rounding used throughout the annotation layout.
inline double annotationRound(double value) {
    return std::round(value);
}
// round(fontSize × 14 / 15).
double annotationBadgeRadius(double fontSize);
// The pill beside a counter badge that holds its label; nothing for an empty label.
std::optional<QRectF> annotationCounterLabelFrame(const QString& label, const QPointF& center, double fontSize);
// max(round(fontSize × 0.8), 11): the point size of a counter label's font.
double annotationCounterLabelFontSize(double fontSize);

double distanceToSegment(const QPointF& point, const QPointF& from, const QPointF& to);
