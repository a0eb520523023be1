/*
 * Builds annotation fonts, measures text with them and derives the frames of text items and
 * counter label pills, in canvas points. Fonts are made and measured against one shared 72 dpi
 * image, so sizes do not follow the screen's dpi. Text is split into lines, the widest line gives
 * the width and the line count gives the height; the frame functions round those up and add
 * padding. The family override is the only state that changes, and a mutex guards it. The distance
 * helper at the end stands apart from the text code.
 */
#include "annotation/AnnotationTextGeometry.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QMutex>
#include <cmath>

namespace {

// Guards familyOverride(); both the setter and annotationSystemFont() hold it while they touch the
// string.
QMutex& familyMutex() {
    static QMutex mutex;
    return mutex;
}

QString& familyOverride() {
    static QString family;
    return family;
}

// A paint device at 72 dpi: fonts resolved for it have pixel size == point size.
const QImage& pointDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // QImage takes whole dots per metre: 72 / 0.0254 is about 2834.6, stored as 2835, which
        // still reads back as 72 dpi.
        const int dotsPerMeter = qRound(72.0 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// Index just past the last character that is not white space: "ab  " gives 2, and a line of white
// space alone gives 0.
int trailingWhitespaceStart(const QString& line) {
    int end = int(line.size());
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return end;
}

} // namespace

void setAnnotationFontFamilyOverride(const QString& family) {
    QMutexLocker lock(&familyMutex());
    familyOverride() = family;
}

QFont annotationSystemFont(double size, QFont::Weight weight) {
    QString family;
    {
        // The family is copied under the lock, so the font work below runs without holding it.
        QMutexLocker lock(&familyMutex());
        family = familyOverride();
    }
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    // Qt rejects point sizes of zero or less, so these, and NaN, become 1.
    font.setPointSizeF(size > 0 ? size : 1);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Unhinted outlines: the text scales with the canvas (zoom, 2x screens, burned output), so glyphs
    // keep their design shapes and advances instead of snapping to one pixel grid; loading them is
    // also much cheaper than running the font's hinting program for every redraw.
    font.setHintingPreference(QFont::PreferNoHinting);
    // Rebinds the finished font to the 72 dpi device; without this its pixel size would follow the
    // default screen.
    return QFont(font, &pointDevice());
}

AnnotationFontMetrics annotationFontMetrics(const QFont& font) {
    const QFontMetricsF metrics(font, &pointDevice());
    // Qt reports the descent as a positive number; the sign is flipped here, so callers get a
    // height from ascender - descender.
    return {metrics.ascent(), -metrics.descent(), metrics.leading()};
}

QStringList annotationTextLines(const QString& text) {
    QString normalized = text;
    // CR LF has to go first: replacing lone CRs before it would turn each CR LF into two line
    // breaks and add an empty line.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'));
}

double annotationLineHeight(const QFont& font) {
    const AnnotationFontMetrics m = annotationFontMetrics(font);
    return std::ceil(m.ascender - m.descender + m.leading);
}

double annotationTextBlockHeight(int lineCount, const QFont& font) {
    const AnnotationFontMetrics m = annotationFontMetrics(font);
    // The first line counts without leading and each later one with it, both rounded up. Ascender
    // 15, descender -4, leading 1.5 and three lines give 19 + 2 × 21 = 61. A count of 0 measures
    // like 1.
    return std::ceil(m.ascender - m.descender) +
           std::ceil(m.ascender - m.descender + m.leading) * std::max(lineCount - 1, 0);
}

double annotationLineWidth(const QString& line, const QFont& font, bool includingTrailingWhitespace) {
    if (line.isEmpty())
        return 0;
    const QFontMetricsF metrics(font, &pointDevice());
    const QString measured = includingTrailingWhitespace ? line : line.left(trailingWhitespaceStart(line));
    return measured.isEmpty() ? 0 : metrics.horizontalAdvance(measured);
}

QSizeF measureAnnotationText(const QString& text, const QFont& font, bool includingTrailingWhitespace) {
    const QStringList lines = annotationTextLines(text);
    double width = 0;
    for (const QString& line : lines)
        width = std::max(width, annotationLineWidth(line, font, includingTrailingWhitespace));
    // Empty text still yields one line, so it has zero width but a full line's height.
    return QSizeF(width, annotationTextBlockHeight(int(lines.size()), font));
}

QRectF annotationTextFrame(const QString& text, const QFont& font, const QPointF& origin) {
    const QSizeF size = measureAnnotationText(text, font, false);
    // Text 30.2 wide and 19 high gets a 39 × 23 box. The minimum width of 20 keeps a box for empty
    // text.
    return QRectF(origin.x(), origin.y(), std::max(std::ceil(size.width()) + 8, 20.0), std::ceil(size.height()) + 4);
}

double annotationBadgeRadius(double fontSize) {
    return annotationRound(fontSize * 14.0 / 15.0);
}

double annotationCounterLabelFontSize(double fontSize) {
    // Size 16 gives 13 (12.8 rounded); sizes up to 14 end at the floor of 11.
    return std::max(annotationRound(fontSize * 0.8), 11.0);
}

std::optional<QRectF> annotationCounterLabelFrame(const QString& label, const QPointF& center, double fontSize) {
    if (label.isEmpty())
        return std::nullopt;
    const double s = fontSize;
    const double p = annotationCounterLabelFontSize(s);
    const QSizeF measured = measureAnnotationText(label, annotationSemiboldFont(p), false);
    const double r = annotationBadgeRadius(s);
    const double height =
        std::max(annotationRound(r * 1.7), std::ceil(measured.height()) + 2 * std::max(annotationRound(p * 0.35), 3.0));
    // The pill starts at the badge's centre, so its first r points lie under the badge, followed
    // by a gap, the text and the end padding. For size 16, r is 15 and p is 13: a label measuring
    // 40 × 17 gives a width of 15 + 7 + 40 + 10 = 72 and a height of max(26, 17 + 2 × 5) = 27.
    const double width = r + std::max(annotationRound(s * 0.45), 6.0) + std::ceil(measured.width()) +
                         std::max(annotationRound(p * 0.8), 8.0);
    return QRectF(center.x(), center.y() - height / 2, width, height);
}

double distanceToSegment(const QPointF& point, const QPointF& from, const QPointF& to) {
    const double dx = to.x() - from.x(), dy = to.y() - from.y();
    const double lengthSquared = dx * dx + dy * dy;
    // Both ends coincide, so the projection below would divide by zero; the distance to that
    // single point is used.
    if (lengthSquared == 0)
        return std::hypot(point.x() - from.x(), point.y() - from.y());
    double t = ((point.x() - from.x()) * dx + (point.y() - from.y()) * dy) / lengthSquared;
    // Clamping keeps the nearest point on the segment instead of its endless line. From (0, 0) to
    // (10, 0), the point (13, 4) has t = 1.3, which becomes 1, and the distance is 5.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(point.x() - (from.x() + t * dx), point.y() - (from.y() + t * dy));
}
