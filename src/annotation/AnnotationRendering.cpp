// Drawing of annotation items and canvases, and burning a canvas into an image. Everything here is
// in canvas coordinates; AnnotationPainter owns the single conversion to the painter's device.
#include "annotation/AnnotationArrowGeometry.h"
#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationPainter.h"
#include "annotation/AnnotationRenderCache.h"
#include "annotation/AnnotationTextGeometry.h"

#include <QColorSpace>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

namespace {

using Kind = AnnotationGeometry::Kind;

// Stricter than QRectF::isNull, which looks only at the size: a frame of zero size at (5, 5) still
// counts as a frame here.
bool isZeroRect(const QRectF& r) {
    return r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0;
}

// A zero or negative radius gives square corners.
QPainterPath roundedRectPath(const QRectF& rect, double radius) {
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(rect, radius, radius);
    else
        path.addRect(rect);
    return path;
}

// The area a spotlight dims: the base image's extent on the canvas, else the image frame, else a
// generous area around the hole.
QRectF spotlightDimArea(const QRectF& hole, const QImage& base, const std::optional<QRectF>& imageFrame, double scale) {
    const bool noFrame = !imageFrame || isZeroRect(*imageFrame);
    // A scale of zero or less counts as 1, which also keeps the divisions below valid. A base 2000
    // pixels wide at scale 2 covers 1000 canvas units.
    const double s = scale > 0 ? scale : 1;
    if (noFrame) {
        if (!base.isNull())
            return QRectF(0, 0, base.width() / s, base.height() / s);
        return hole.adjusted(-10000, -10000, 10000, 10000);
    }
    // Only the origin comes from the frame; the size follows from the image's pixels.
    if (!base.isNull())
        return QRectF(imageFrame->x(), imageFrame->y(), base.width() / s, base.height() / s);
    return *imageFrame;
}

QPen strokePen(const QColor& color, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
    QPen pen(color, width);
    pen.setCapStyle(cap);
    pen.setJoinStyle(join);
    return pen;
}

// Smooths the stroke: each inner point becomes the control point of a quadratic curve that ends
// halfway to the next point, so neighbouring curves meet without a corner. For (0,0), (10,0),
// (10,10) this gives a curve around (10,0) to (10,5), then a straight line to (10,10). A single
// point draws nothing.
void drawPen(QPainter& p, const AnnotationItem& item) {
    const QList<QPointF>& pts = item.geometry.points();
    if (pts.size() < 2)
        return;
    QPainterPath path(pts.first());
    if (pts.size() == 2) {
        path.lineTo(pts[1]);
    } else {
        for (qsizetype i = 1; i + 1 < pts.size(); ++i)
            path.quadTo(pts[i], (pts[i] + pts[i + 1]) / 2);
        path.lineTo(pts.last());
    }
    p.strokePath(path, strokePen(item.color, item.strokeWidth, Qt::RoundCap, Qt::RoundJoin));
}

// Cuts the base image to the pixel rectangle (clipped to the image, as a crop is) and reduces it to
// one sampled colour per grid cell.
QImage makeMosaic(const QImage& base, const QRectF& pixelRect, int columns, int rows) {
    // Grows the rectangle outwards to whole pixels before clipping: from 1.5 to 3.5 becomes 1 to
    // 4. If nothing of it lies on the image, the null result makes drawMosaic fall back to its
    // veil.
    const QRect integral = pixelRect.toAlignedRect().intersected(base.rect());
    if (integral.isEmpty())
        return QImage();
    const QImage crop = base.copy(integral);
    if (crop.isNull())
        return QImage();
    return crop.scaled(columns, rows, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Covers the region with a tiny image that has one pixel per block. Where there are no base pixels
// to sample, a dark veil covers the region instead, so it is never left uncovered.
void drawMosaic(AnnotationPainter& adapter, const AnnotationItem& item, const QImage& base,
                const std::optional<QRectF>& imageFrame, AnnotationRenderCache* cache, double scale) {
    QPainter& p = adapter.painter();
    const QRectF R = annotationStandardized(item.geometry.rect());
    const QColor veil(0, 0, 0, 153); // black at 0.6
    if (base.isNull()) {
        p.fillRect(R, veil);
        return;
    }
    // The block edge is three times the stroke width but at least 6, so width 2 gives 6 and width
    // 4 gives 12. A region of 100 by 50 with blocks of 12 becomes 8 columns by 4 rows; the
    // remainder is spread over the blocks. A region smaller than one block still gets one cell.
    const double B = std::max(item.strokeWidth * 3, 6.0);
    const QPointF O = imageFrame ? imageFrame->topLeft() : QPointF();
    const int columns = std::max(1, int(R.width() / B));
    const int rows = std::max(1, int(R.height() / B));
    const double H = base.height();
    // Canvas y grows upwards while pixel rows count from the top, so the vertical position is
    // flipped. With an image 1000 pixels high, scale 2 and origin 0, a rect at y 100 with height
    // 50 starts at row 1000 - (200 + 100) = 700.
    const QRectF pixelRect(scale * (R.x() - O.x()), std::max(0.0, H - (scale * (R.y() - O.y()) + scale * R.height())),
                           scale * R.width(), scale * R.height());
    // Passed as a callable so that the sampling runs only on a cache miss. Capturing by reference
    // works because the cache calls it before returning and does not keep it.
    const auto make = [&] { return makeMosaic(base, pixelRect, columns, rows); };
    const QImage mosaic = cache ? cache->mosaic(base, {pixelRect, columns, rows}, make) : make();
    if (mosaic.isNull()) {
        p.fillRect(R, veil);
        return;
    }
    adapter.drawImage(R, mosaic, false);
}

// Draws the text pill that belongs to a counter, in the order shadow, pill, hairline border, text.
// A counter without a label frame draws nothing here.
void drawCounterLabel(AnnotationPainter& adapter, const AnnotationItem& item) {
    QPainter& p = adapter.painter();
    const auto frame = item.counterLabelFrame();
    if (!frame)
        return;
    const QRectF F = *frame;
    const double s = item.fontSize;
    const QFont font = annotationSemiboldFont(annotationCounterLabelFontSize(s));
    const QStringList lines = annotationTextLines(item.counterLabel);
    const qsizetype n = lines.size();
    // A single line gets fully round ends; with several lines the corners stop at 10, so a pill 60
    // high has a radius of 10 rather than 30.
    const double radius = n == 1 ? F.height() / 2 : std::min(F.height() / 2, 10.0);
    const QPainterPath pill = roundedRectPath(F, radius);

    // A soft drop shadow one point below the pill: three widening translucent pills approximate the
    // blur without an offscreen pass.
    p.save();
    // Each ring has alpha int(255 * 0.22 / 3) = 18. The middle is covered by all three and the
    // outermost rim by one, which makes the shadow fade outwards. The offset is -1 because y grows
    // upwards.
    for (int ring = 3; ring >= 1; --ring) {
        const QRectF spread = F.translated(0, -1).adjusted(-ring, -ring, ring, ring);
        p.fillPath(roundedRectPath(spread, radius + ring), QColor(0, 0, 0, int(255 * 0.22 / 3)));
    }
    p.fillPath(pill, Qt::white);
    p.restore();
    p.strokePath(pill, QPen(QColor::fromRgbF(0, 0, 0, 0.08f), 0.5));

    const AnnotationFontMetrics m = annotationFontMetrics(font);
    const double lineHeight = annotationLineHeight(font);
    const double block = annotationTextBlockHeight(int(n), font);
    const double r = annotationBadgeRadius(s);
    // The text starts at the badge's right edge plus a gap of 0.45 times the font size, at least
    // 6: size 20 gives 9, size 10 gives 6.
    const double x = item.geometry.center().x() + r + std::max(annotationRound(s * 0.45), 6.0);
    // The text block is centred in the pill and the baseline counted up from its bottom edge; a
    // negative descender lifts it, leaving room for the letters' tails.
    const double lastBaseline = F.y() + (F.height() - block) / 2 - m.descender;
    const QColor textColor = QColor::fromRgbF(0.11f, 0.11f, 0.13f, 1.f);
    // The last line is the lowest, so line k sits n - 1 - k line heights above it; the first of
    // three lines is raised by two.
    for (qsizetype k = 0; k < n; ++k)
        adapter.fillTextLine(lines[k], font, QPointF(x, lastBaseline + lineHeight * (n - 1 - k)), textColor);
}

// The label goes first so that the badge lies on top wherever the two overlap.
void drawCounter(AnnotationPainter& adapter, const AnnotationItem& item) {
    QPainter& p = adapter.painter();
    drawCounterLabel(adapter, item);
    const QPointF c = item.geometry.center();
    const double r = annotationBadgeRadius(item.fontSize);
    QPainterPath badge;
    badge.addEllipse(c, r, r);
    p.fillPath(badge, item.color);
    const QString digits = QString::number(item.geometry.number());
    const QFont font = annotationBoldFont(item.fontSize);
    // Centre the digits' ink, not their advance box, on the badge.
    const QPointF ink = AnnotationPainter::textLinePath(digits, font, QPointF()).boundingRect().center();
    // The ink was measured with the text at the origin, so subtracting its centre moves it onto
    // the badge centre: ink centred at (4, 5) and a badge at (50, 50) start the text at (46, 45).
    adapter.fillTextLine(digits, font, c - ink, Qt::white);
}

// Paints background, outline and fill in that order, each over the one before. The text block is
// centred in the item's rect, and the same baselines serve both outline and fill.
void drawText(AnnotationPainter& adapter, const AnnotationItem& item, AnnotationRenderCache* cache) {
    QPainter& p = adapter.painter();
    const QString& text = item.geometry.text();
    const QRectF F = annotationStandardized(item.geometry.rect());
    const QFont font = annotationBoldFont(item.fontSize);
    const QStringList lines = annotationTextLines(text);
    const qsizetype n = lines.size();
    const AnnotationFontMetrics m = annotationFontMetrics(font);
    const double textWidth = measureAnnotationText(text, font, false).width();
    const double block = annotationTextBlockHeight(int(n), font);
    const double lineHeight = annotationLineHeight(font);
    // Centred, but never closer than 4 to the left edge: in a frame 100 wide, text of 60 starts 20
    // in, while text of 98 starts 4 in and runs past the right edge.
    const double x = F.x() + std::max((F.width() - textWidth) / 2, 4.0);
    // The same vertically, with a minimum of 2 above the bottom edge; this is the baseline of the
    // last line.
    const double yb = F.y() + std::max((F.height() - block) / 2, 2.0) - m.descender;

    // A background set on the item wins. A label without one takes the application's window colour
    // at 92 percent, read at every draw, so it follows a palette change.
    std::optional<QColor> background = item.textBackgroundColor;
    if (!background && item.textStyle == AnnotationTextStyle::label) {
        QColor window = QGuiApplication::palette().color(QPalette::Window);
        window.setAlphaF(0.92f);
        background = window;
    }
    // Adding the descender undoes its subtraction in yb and gives the bottom of the text block,
    // which is then padded by 4 at the sides and 2 above and below.
    if (background)
        p.fillPath(roundedRectPath(QRectF(x - 4, yb + m.descender - 2, textWidth + 8, block + 4), 3.5), *background);

    // These positions must be the same for the outline and the fill, or the letters would slip out
    // of their contour.
    QList<QPointF> baselines;
    for (qsizetype k = 0; k < n; ++k)
        baselines.append(QPointF(x, yb + lineHeight * (n - 1 - k)));

    // The outline is stroked at twice its width and half covered by the fill.
    std::optional<QColor> outlineColor;
    double outlineWidth = 0;
    // An explicit stroke colour with a positive width takes precedence over the outline style. The
    // style's own white outline grows with the text: size 16 gives 2 and is stroked at 4, size 32
    // gives 4 and is stroked at 8.
    if (item.textStrokeColor && item.textStrokeWidth > 0) {
        outlineColor = item.textStrokeColor;
        outlineWidth = 2 * item.textStrokeWidth;
    } else if (item.textStyle == AnnotationTextStyle::outline) {
        outlineColor = QColor(Qt::white);
        outlineWidth = 2 * std::max(item.fontSize * 0.125, 2.0);
    }
    if (outlineColor)
        adapter.strokeTextLines(lines, baselines, font,
                                strokePen(*outlineColor, outlineWidth, Qt::FlatCap, Qt::RoundJoin), cache);
    for (qsizetype k = 0; k < n; ++k)
        adapter.fillTextLine(lines[k], font, baselines[k], item.color, cache);
}

// All spotlights share this one layer, so a second one opens another hole instead of dimming the
// first. Colour and opacity come from the first spotlight alone. The list must not be empty.
void drawSpotlightLayer(AnnotationPainter& adapter, const QList<const AnnotationItem*>& spotlights, const QImage& base,
                        const std::optional<QRectF>& imageFrame, double scale) {
    const AnnotationItem& first = *spotlights.first();
    QRectF dim = spotlightDimArea(annotationStandardized(first.geometry.rect()), base, imageFrame, scale);
    // Only the part inside the clip can change pixels; filling the whole dim area would make every
    // small redraw pay for the full image.
    const QRectF clip = adapter.clipBoundingBox();
    // A null clip box is taken as no clipping. The margin of 2 keeps the trimmed edge of the layer
    // outside the clip, where it cannot show.
    if (!clip.isNull())
        dim = dim.intersected(clip.adjusted(-2, -2, 2, 2));
    if (dim.isEmpty())
        return;
    QPainterPath holes;
    // With winding fill, holes that overlap merge into one; with odd-even fill their common part
    // would be dimmed again.
    holes.setFillRule(Qt::WindingFill);
    for (const AnnotationItem* spotlight : spotlights)
        holes.addPath(roundedRectPath(annotationStandardized(spotlight->geometry.rect()), spotlight->cornerRadius));
    QPainterPath layer;
    layer.addRect(dim);
    // One dim layer with every hole cleared: the same pixels as filling the layer and punching the
    // holes out with a clear blend.
    layer = layer.subtracted(holes.simplified());
    QPainter& p = adapter.painter();
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The layer does not pass through AnnotationItem::draw, so the opacity has to be set here;
    // save and restore keep it from reaching later items.
    p.setOpacity(first.opacity);
    p.fillPath(layer, first.color);
    p.restore();
}

} // namespace

// Draws one item according to its kind. The painter is saved and restored around it, so that
// opacity and other settings do not leak into the next item.
void AnnotationItem::draw(AnnotationPainter& adapter, const QImage& baseImage, const std::optional<QRectF>& imageFrame,
                          AnnotationRenderCache* renderCache, double scale) const {
    QPainter& p = adapter.painter();
    p.save();
    p.setOpacity(opacity);
    switch (geometry.kind()) {
    case Kind::rect:
        p.strokePath(roundedRectPath(annotationStandardized(geometry.rect()), cornerRadius),
                     strokePen(color, strokeWidth, Qt::RoundCap, Qt::RoundJoin));
        break;
    // A highlight is painted like a filled rect; its look comes only from its colour and opacity.
    case Kind::filledRect:
    case Kind::highlight:
        p.fillPath(roundedRectPath(annotationStandardized(geometry.rect()), cornerRadius), color);
        break;
    case Kind::ellipse: {
        QPainterPath path;
        path.addEllipse(annotationStandardized(geometry.rect()));
        p.strokePath(path, strokePen(color, strokeWidth, Qt::FlatCap, Qt::MiterJoin));
        break;
    }
    case Kind::line: {
        QPainterPath path(geometry.start());
        path.lineTo(geometry.end());
        p.strokePath(path, strokePen(color, strokeWidth, Qt::RoundCap, Qt::MiterJoin));
        break;
    }
    case Kind::arrow: {
        // The path is the outline of the whole arrow, so it is filled rather than stroked; the
        // stroke width has already gone into its shape. An empty path draws nothing.
        const QPainterPath shape = annotationArrowPath(geometry.start(), geometry.end(), strokeWidth, arrowStyle);
        if (!shape.isEmpty())
            p.fillPath(shape, color);
        break;
    }
    case Kind::pen:
        drawPen(p, *this);
        break;
    // Serves a spotlight drawn on its own; AnnotationCanvas::draw uses drawSpotlightLayer instead.
    // Odd-even fill leaves the hole open because it lies inside the dimmed rect.
    case Kind::spotlight: {
        const QRectF hole = annotationStandardized(geometry.rect());
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(spotlightDimArea(hole, baseImage, imageFrame, scale));
        path.addPath(roundedRectPath(hole, cornerRadius));
        p.fillPath(path, color);
        break;
    }
    case Kind::counter:
        drawCounter(adapter, *this);
        break;
    case Kind::mosaic:
        drawMosaic(adapter, *this, baseImage, imageFrame, renderCache, scale);
        break;
    case Kind::text:
        drawText(adapter, *this, renderCache);
        break;
    }
    p.restore();
}

// Draws the items in list order with the draft on top, and the selection handles above everything.
// The list holds pointers into items and draft, so neither may change while drawing.
void AnnotationCanvas::draw(AnnotationPainter& adapter, const QImage& baseImage,
                            const std::optional<QRectF>& imageFrame, bool showsSelection,
                            const std::optional<AnnotationItem>& draft, AnnotationRenderCache* renderCache,
                            double scale) const {
    QList<const AnnotationItem*> list;
    list.reserve(items.size() + 1);
    for (const AnnotationItem& item : items)
        list.append(&item);
    if (draft)
        list.append(&*draft);

    // Gathered beforehand, because the layer needs every hole as soon as the first spotlight is
    // reached.
    QList<const AnnotationItem*> spotlights;
    for (const AnnotationItem* item : list)
        if (item->geometry.kind() == Kind::spotlight)
            spotlights.append(item);
    const QRectF clip = adapter.clipBoundingBox();

    bool spotlightsDrawn = false;
    for (const AnnotationItem* item : list) {
        if (item->geometry.kind() == Kind::spotlight) {
            // The layer takes the place of the first spotlight: items before it are dimmed, items
            // after it stay at full strength, even those listed before a later spotlight.
            if (!spotlightsDrawn)
                drawSpotlightLayer(adapter, spotlights, baseImage, imageFrame, scale);
            spotlightsDrawn = true;
            continue;
        }
        // Skips items that cannot touch the clip. The padding accounts for ink outside the
        // geometry, such as half a stroke. It also matters for flat items: QRectF::intersects is
        // false for a rect without height, which a horizontal line may have. With a null clip
        // everything is drawn.
        if (!clip.isNull()) {
            const double pad = item->renderPadding();
            if (!item->bounds().adjusted(-pad, -pad, pad, pad).intersects(clip))
                continue;
        }
        item->draw(adapter, baseImage, imageFrame, renderCache, scale);
    }

    if (showsSelection) {
        if (const auto selected = selectedItem())
            AnnotationHandles::draw(*selected, adapter);
    }
}

// Shorthand without a draft or a cache, so mosaics are sampled again on each call.
void AnnotationCanvas::draw(AnnotationPainter& adapter, const QImage& baseImage,
                            const std::optional<QRectF>& imageFrame, bool showsSelection, double scale) const {
    draw(adapter, baseImage, imageFrame, showsSelection, std::nullopt, nullptr, scale);
}

// Burns the items into a copy at the image's own pixel size. Returns a null image if the input is
// empty, the conversion fails or the painter cannot start.
QImage AnnotationCanvas::renderedImage(const QImage& image, const QRectF& canvasRect, double scale) const {
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0)
        return QImage();
    // The conversion may share pixels with the input, but painting detaches the result, so the
    // caller's image stays as it was.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return QImage();
    // This only labels the pixels and does not convert them; an image that already has a colour
    // space keeps it.
    if (!result.colorSpace().isValid())
        result.setColorSpace(QColorSpace::SRgb);
    QPainter painter(&result);
    if (!painter.isActive())
        return QImage();
    {
        // The inner scope destroys the adapter while the painter is still active, before
        // painter.end().
        AnnotationPainter adapter(painter, h, canvasRect.topLeft(), scale);
        // The untouched input serves as base image, so mosaics sample the original pixels and not
        // annotations already burned in. The canvas rect doubles as the image frame.
        draw(adapter, image, canvasRect, false, std::nullopt, nullptr, scale);
    }
    painter.end();
    return result;
}
