/*
 * Paints an arrow cursor at a series of phases, keeps the results and hands out the one that is
 * due. The first request fills two parallel lists, normal and pressed, by painting each phase into
 * a transparent image and wrapping it in a QCursor; later requests only index a list. The index
 * comes from a shared counter that callers change through a reference, wrapped at each lookup.
 * Glows and shadows are made by blurring a shape's alpha mask, tinting it and drawing it under the
 * shape.
 */
#include "capture/chrome/AuraCursor.h"

#include "capture/chrome/AuraPalette.h"
#include "platform/Appearance.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <cmath>

namespace {

QList<QCursor>& normalFrames() {
    static QList<QCursor> frames;
    return frames;
}

QList<QCursor>& pressedFrames() {
    static QList<QCursor> frames;
    return frames;
}

QPainterPath arrowPath() {
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(0, 17);
    path.lineTo(4.2, 13.2);
    path.lineTo(6.9, 19.4);
    path.lineTo(9.7, 18.2);
    path.lineTo(7.1, 12.2);
    path.lineTo(12.4, 12.2);
    path.closeSubpath();
    return path;
}

// Each side is a quadratic curve whose control point lies close to the centre, which makes the
// sides concave. With radius 10, k is 2.8 and a side's midpoint lies 3.9 out on both axes, where a
// straight side would be at 5.
QPainterPath starPath(double radius) {
    const double k = 0.28 * radius;
    QPainterPath path;
    path.moveTo(0, -radius);
    path.quadTo(k, -k, radius, 0);
    path.quadTo(k, k, 0, radius);
    path.quadTo(-k, k, -radius, 0);
    path.quadTo(-k, -k, 0, -radius);
    path.closeSubpath();
    return path;
}

// A soft shadow of a shape (already in the painter's coordinates) drawn below what comes next.
void drawShadow(QPainter& painter, const QPainterPath& shape, const QPointF& offset, double blur, const QColor& color) {
    const QTransform world = painter.worldTransform();
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QRectF deviceBounds = world.map(shape).boundingRect();
    // Leaves room for the blur to fade out before the mask ends. For a blur of 6 at ratio 1 the
    // pad is 14 pixels, while the three box passes of auraBlurAlpha reach 9.
    const int pad = int(std::ceil(blur * 2 * dpr)) + 2;
    const QRect area = deviceBounds.toAlignedRect().adjusted(-pad, -pad, pad, pad);
    QImage mask(area.size() * dpr, QImage::Format_Alpha8);
    mask.setDevicePixelRatio(dpr);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        // Combining with true keeps the translation: the shape goes through the caller's transform
        // first and is then shifted so that area's corner lands on the mask's origin.
        p.setWorldTransform(world, true);
        p.fillPath(shape, Qt::black);
    }
    auraBlurAlpha(mask, blur);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(dpr);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, mask);
        // SourceIn keeps the colour only where the mask has alpha, so the result's alpha is the
        // mask's times the colour's own.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(area.size())), color);
    }
    painter.save();
    // The tinted image already includes the caller's transform, which would otherwise apply twice.
    // Offset and blur are therefore not scaled with the shape.
    painter.resetTransform();
    painter.drawImage(QPointF(area.topLeft()) + offset, tinted);
    painter.restore();
}

void drawStar(QPainter& painter, const QPointF& centre, double radius, double rotationRadians, double alpha,
              const QColor& color) {
    painter.save();
    painter.translate(centre);
    painter.rotate(qRadiansToDegrees(rotationRadians));
    painter.setOpacity(painter.opacity() * alpha);
    const QPainterPath star = starPath(radius);
    QPen pen(Qt::white, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    // The shadow is cast by outline and star together, since the white outline reaches 0.9 beyond
    // the star's edge.
    drawShadow(painter, QPainterPathStroker(pen).createStroke(star) + star, {0, 0}, 2, QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.strokePath(star, pen);
    painter.fillPath(star, color);
    painter.restore();
}

QCursor makeCursor(double scale, double phase) {
    const qreal dpr = std::max<qreal>(1.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    QImage image(QSize(32, 32) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        drawAuraCursorFrame(painter, scale, phase);
    }
    // The hotspot must match the translate(4, 4) in drawAuraCursorFrame. The arrow's tip is the
    // path's origin and scaling happens around it, so the tip stays on the hotspot in the smaller
    // pressed set too.
    return QCursor(QPixmap::fromImage(image), 4, 4);
}

} // namespace

bool auraCursorShowsSecondStar(double phase) {
    return std::sin(2 * M_PI * (phase + 0.35)) > 0.02;
}

void drawAuraCursorFrame(QPainter& painter, double scale, double phase) {
    const auto& accent = auraAccentColors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(4, 4);
    painter.scale(scale, scale);
    const QPainterPath arrow = arrowPath();

    // Glow, then the white outline with its drop shadow.
    QColor glow = accent[1];
    glow.setAlphaF(0.55f);
    drawShadow(painter, arrow, {0, 0}, 6, glow);
    painter.fillPath(arrow, Qt::white);
    QPen outline(Qt::white, 2.4);
    outline.setJoinStyle(Qt::RoundJoin);
    const QPainterPath stroke = QPainterPathStroker(outline).createStroke(arrow);
    // This shadow also falls on the arrow's interior; the opaque accent fill below covers it,
    // along with the inner half of the outline.
    drawShadow(painter, stroke, {0, 1}, 2.5, QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.fillPath(stroke, Qt::white);

    // The accent fill with the shimmer passing over it.
    painter.save();
    // The inner save and restore confine this clip to the fill and shimmer; the stars lie outside
    // the arrow and would be cut away by it.
    painter.setClipPath(arrow);
    QLinearGradient fill(QPointF(0, 0), QPointF(10, 19));
    fill.setColorAt(0, accent[0]);
    fill.setColorAt(1, accent[1]);
    painter.fillPath(arrow, fill);
    // s runs from -0.6 to 1.6, so the bright band starts before the tip and ends past the tail. At
    // phase 0 it spans (-10.2, -17) to (-4.2, -7), clear of the arrow, so the loop restarts
    // without a visible jump.
    const double s = phase * 2.2 - 0.6;
    QLinearGradient shimmer(QPointF(12 * s - 3, 20 * s - 5), QPointF(12 * s + 3, 20 * s + 5));
    shimmer.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
    shimmer.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.6f));
    shimmer.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(arrow, shimmer);
    painter.restore();

    const double b = std::sin(2 * M_PI * phase);
    // The radius swings between 3.8 and 5.4 and the rotation between -18 and 18 degrees, both
    // largest at phase 0.25.
    drawStar(painter, {17.5, 18.5}, (0.5 * b + 0.5) * 1.6 + 3.8, b * M_PI / 10, 1, accent[1]);
    // The same formula and threshold as auraCursorShowsSecondStar; change them together. The star
    // is visible from about phase 0.653 through the wrap to 0.147.
    const double c = std::max(0.0, std::sin(2 * M_PI * (phase + 0.35)));
    if (c > 0.02)
        drawStar(painter, {22.5, 11}, c * 1.4 + 1.2, 0, c, accent[2]);
    painter.restore();
}

void prepareAuraCursorFrames() {
    // Both lists are filled in the same loop, so checking one is enough. The reduced-motion choice
    // is read only at this first build.
    if (!normalFrames().isEmpty())
        return;
    const int count = Appearance::reduceMotion() ? 1 : auraCursorFrameCount;
    for (int i = 0; i < count; ++i) {
        // Dividing by the full count keeps phase 1 out: the last frame is 35/36 and the next is
        // phase 0 again. A single reduced-motion frame has phase 0.
        normalFrames().append(makeCursor(1.0, double(i) / auraCursorFrameCount));
        pressedFrames().append(makeCursor(0.88, double(i) / auraCursorFrameCount));
    }
}

QCursor auraCursor(bool pressed) {
    prepareAuraCursorFrames();
    const QList<QCursor>& frames = pressed ? pressedFrames() : normalFrames();
    const int count = int(frames.size());
    // The remainder of a negative counter is negative in C++, so count is added before the second
    // modulo: -1 with 36 frames gives 35.
    const int index = ((auraCursorFrameIndex() % count) + count) % count;
    return frames[index];
}

int& auraCursorFrameIndex() {
    static int index = 0;
    return index;
}

int auraCursorBuiltFrameCount() {
    return int(normalFrames().size());
}
