#include "annotation/AnnotationPainter.h"

#include "annotation/AnnotationRenderCache.h"

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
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

// What a redraw needs of one text line, made once: a drag repaints the same few strings over and
// over, and shaping them, loading outlines from the font or stroking them is not free. Bounded, and
// emptied completely when full.
template <typename T> class TextLineCache {
public:
    template <typename Make> T get(const QString& key, Make make) {
        {
            QMutexLocker lock(&mutex_);
            const auto found = entries_.constFind(key);
            if (found != entries_.constEnd())
                return found.value();
        }
        T value = make();
        QMutexLocker lock(&mutex_);
        if (entries_.size() >= kCapacity)
            entries_.clear();
        entries_.insert(key, value);
        return value;
    }

private:
    static constexpr int kCapacity = 256;
    QMutex mutex_;
    QHash<QString, T> entries_;
};

QString lineKey(const QString& text, const QFont& font) {
    return font.key() + QLatin1Char('\x1f') + text;
}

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
    static TextLineCache<QPainterPath> cache;
    return cache;
}

TextLineCache<QList<QGlyphRun>>& glyphRunCache() {
    static TextLineCache<QList<QGlyphRun>> cache;
    return cache;
}

} // namespace

QPainterPath AnnotationPainter::textLinePath(const QString& text, const QFont& font, const QPointF& baseline) {
    return glyphOutlineCache()
        .get(lineKey(text, font), [&] { return makeGlyphOutlines(text, font); })
        .translated(baseline);
}

double AnnotationPainter::deviceScale() const {
    return std::sqrt(std::abs(painter_.deviceTransform().determinant()));
}

void AnnotationPainter::drawCached(AnnotationRenderCache* cache, const QString& key, const QPointF& anchor,
                                   const std::function<QRectF()>& bounds, const std::function<void(QPainter&)>& paint) {
    const QTransform device = painter_.deviceTransform();
    if (!cache || device.type() == QTransform::TxProject) {
        painter_.save();
        painter_.translate(anchor);
        paint(painter_);
        painter_.restore();
        return;
    }
    // The picture is drawn at whole pixels; the anchor's fraction of a pixel (to 1/64, finer than the
    // rasteriser tells apart) is drawn into it, so it holds exactly the pixels drawing would give.
    const QPointF origin = device.map(anchor);
    const QPoint whole(int(std::floor(origin.x())), int(std::floor(origin.y())));
    const QPointF fraction(std::round((origin.x() - whole.x()) * 64) / 64,
                           std::round((origin.y() - whole.y()) * 64) / 64);
    const QString pictureKey = key + QStringLiteral("\x1f%1 %2 %3 %4 %5 %6")
                                         .arg(device.m11())
                                         .arg(device.m12())
                                         .arg(device.m21())
                                         .arg(device.m22())
                                         .arg(fraction.x())
                                         .arg(fraction.y());
    const QPainter::RenderHints hints = painter_.renderHints();
    const QImage picture = cache->picture(pictureKey, [&] {
        const QTransform local(device.m11(), device.m12(), device.m21(), device.m22(), fraction.x(), fraction.y());
        const QRect area = local.mapRect(bounds()).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (area.isEmpty())
            return QImage();
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHints(hints);
            p.setTransform(local * QTransform::fromTranslate(-area.x(), -area.y()));
            paint(p);
        }
        // Where the picture's top-left pixel lies from the anchor's whole pixel.
        image.setOffset(area.topLeft());
        return image;
    });
    if (picture.isNull())
        return;
    painter_.save();
    // A world transform that cancels the device transform: the picture lands on whole device pixels.
    painter_.setWorldTransform(device.inverted() * painter_.worldTransform());
    painter_.drawImage(QPointF(whole + picture.offset()), picture);
    painter_.restore();
}

void AnnotationPainter::strokeTextLines(const QStringList& lines, const QList<QPointF>& baselines, const QFont& font,
                                        const QPen& pen, AnnotationRenderCache* cache) {
    if (lines.isEmpty())
        return;
    if (textFill_ == TextFill::outlines)
        cache = nullptr;
    const QPointF anchor = baselines.first();
    QString key = font.key() + QStringLiteral("\x1fstroke %1 %2 %3 %4")
                                   .arg(pen.widthF())
                                   .arg(int(pen.joinStyle()))
                                   .arg(int(pen.capStyle()))
                                   .arg(pen.color().rgba());
    for (qsizetype k = 0; k < lines.size(); ++k)
        key += QStringLiteral("\x1f%1 %2 ").arg(baselines[k].x() - anchor.x()).arg(baselines[k].y() - anchor.y()) +
               lines[k];
    // Built only when the picture is not kept yet.
    QPainterPath shape;
    const auto outlines = [&]() -> const QPainterPath& {
        if (shape.isEmpty())
            for (qsizetype k = 0; k < lines.size(); ++k)
                if (!lines[k].isEmpty())
                    shape.addPath(textLinePath(lines[k], font, baselines[k] - anchor));
        return shape;
    };
    // Round joins reach half the pen width beyond the outline; miters are not used for text.
    const double reach = pen.widthF() / 2 + 1;
    drawCached(
        cache, key, anchor, [&] { return outlines().boundingRect().adjusted(-reach, -reach, reach, reach); },
        [&](QPainter& p) { p.strokePath(outlines(), pen); });
}

void AnnotationPainter::fillTextLine(const QString& text, const QFont& font, const QPointF& baseline,
                                     const QColor& color, AnnotationRenderCache* cache) {
    if (text.isEmpty())
        return;
    // Glyphs of 64 device pixels and more are not cached by the painter; it would fill their outlines
    // on every draw, so fill them here, into a picture kept with the other costly shapes.
    const double devicePixels = font.pointSizeF() * deviceScale();
    if (textFill_ == TextFill::outlines) {
        painter_.fillPath(textLinePath(text, font, baseline), color);
        return;
    }
    if (devicePixels >= kLargestCachedGlyph) {
        const QPainterPath outlines = textLinePath(text, font, QPointF());
        drawCached(
            cache, lineKey(text, font) + QStringLiteral("\x1ffill %1").arg(color.rgba()), baseline,
            [&] { return outlines.boundingRect(); }, [&](QPainter& p) { p.fillPath(outlines, color); });
        return;
    }
    const QList<QGlyphRun> runs = glyphRunCache().get(lineKey(text, font), [&] { return makeGlyphRuns(text, font); });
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
