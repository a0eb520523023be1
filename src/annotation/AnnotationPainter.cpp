#include "annotation/AnnotationPainter.h"

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

AnnotationPainter::AnnotationPainter(QPainter& painter, double deviceHeight, const QPointF& canvasOrigin, double scale)
    : painter_(painter) {
    // Device y = deviceHeight − (y − origin.y)·scale.
    transform_ = QTransform(scale, 0, 0, -scale, -canvasOrigin.x() * scale, deviceHeight + canvasOrigin.y() * scale);
    painter_.save();
    painter_.setWorldTransform(transform_, true);
    painter_.setRenderHint(QPainter::Antialiasing, true);
}

AnnotationPainter::~AnnotationPainter() {
    painter_.restore();
}

QRectF AnnotationPainter::clipBoundingBox() const {
    if (!painter_.hasClipping())
        return QRectF();
    return painter_.clipBoundingRect();
}

namespace {

constexpr double kLargestCachedGlyph = 64;

// What a redraw needs of one text line in one font, made once: a drag repaints the same few strings
// over and over, and shaping them or loading outlines from the font is not free. Bounded, and emptied
// completely when full.
template <typename T> class TextLineCache {
public:
    explicit TextLineCache(T (*make)(const QString&, const QFont&)) : make_(make) {}

    T get(const QString& text, const QFont& font) {
        const QString key = font.key() + QLatin1Char('\x1f') + text;
        {
            QMutexLocker lock(&mutex_);
            const auto found = entries_.constFind(key);
            if (found != entries_.constEnd())
                return found.value();
        }
        T value = make_(text, font);
        QMutexLocker lock(&mutex_);
        if (entries_.size() >= kCapacity)
            entries_.clear();
        entries_.insert(key, value);
        return value;
    }

private:
    static constexpr int kCapacity = 256;
    T (*make_)(const QString&, const QFont&);
    QMutex mutex_;
    QHash<QString, T> entries_;
};

// Glyph outlines at the origin, mirrored so that they read upright in a y-up canvas.
QPainterPath makeGlyphOutlines(const QString& text, const QFont& font) {
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    return QTransform(1, 0, 0, -1, 0, 0).map(path);
}

// The shaped glyphs of one line with their positions relative to the start of its base line (y down,
// as the glyphs are drawn once the canvas flip is undone). Shaped by the same text engine as the
// outlines, so both place every glyph alike.
QList<QGlyphRun> makeGlyphRuns(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    QList<QGlyphRun> runs = line.glyphRuns();
    const QPointF toBaseline(0, -line.ascent());
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position += toBaseline;
        run.setPositions(positions);
    }
    return runs;
}

TextLineCache<QPainterPath>& glyphOutlineCache() {
    static TextLineCache<QPainterPath> cache(makeGlyphOutlines);
    return cache;
}

TextLineCache<QList<QGlyphRun>>& glyphRunCache() {
    static TextLineCache<QList<QGlyphRun>> cache(makeGlyphRuns);
    return cache;
}

} // namespace

QPainterPath AnnotationPainter::textLinePath(const QString& text, const QFont& font, const QPointF& baseline) {
    return glyphOutlineCache().get(text, font).translated(baseline);
}

void AnnotationPainter::fillTextLine(const QString& text, const QFont& font, const QPointF& baseline,
                                     const QColor& color) {
    if (text.isEmpty())
        return;
    // Glyphs of 64 device pixels and more are not cached by the painter; it would fill their outlines
    // anyway, so fill them here, exactly where they belong.
    const double devicePixels = font.pointSizeF() * std::sqrt(std::abs(painter_.deviceTransform().determinant()));
    if (textFill_ == TextFill::outlines || devicePixels >= kLargestCachedGlyph) {
        painter_.fillPath(textLinePath(text, font, baseline), color);
        return;
    }
    const QList<QGlyphRun> runs = glyphRunCache().get(text, font);
    painter_.save();
    painter_.translate(baseline);
    painter_.scale(1, -1);
    painter_.setPen(color);
    // Without it glyphs snap to whole device rows and move by up to half a pixel against their outlines.
    painter_.setRenderHint(QPainter::VerticalSubpixelPositioning, true);
    // Glyph images come in quarter-pixel steps, picked by truncating the glyph's position; moving the
    // glyphs by half a step makes that a rounding, so no glyph lands more than an eighth of a pixel
    // from its outline.
    const QTransform toLocal = painter_.deviceTransform().inverted();
    const QPointF halfStep = toLocal.map(QPointF(0.125, 0.125)) - toLocal.map(QPointF(0, 0));
    for (const QGlyphRun& run : runs)
        painter_.drawGlyphRun(halfStep, run);
    painter_.restore();
}

void AnnotationPainter::drawImage(const QRectF& canvasRect, const QImage& image, bool smooth) {
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // The image's top row belongs at the rectangle's top (its largest y).
    painter_.translate(canvasRect.x(), canvasRect.y() + canvasRect.height());
    painter_.scale(1, -1);
    painter_.drawImage(QRectF(0, 0, canvasRect.width(), canvasRect.height()), image);
    painter_.restore();
}
