// The parts of the document's drawing that come from elsewhere: annotations (with the one dim layer
// of all spotlights), the background and the watermark's free position.
#include "annotation/AnnotationPainter.h"
#include "editor/BackgroundArtwork.h"
#include "editor/ScreenshotEditorDocument.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace {

using Kind = AnnotationGeometry::Kind;

// Everything an item can paint lies within its bounds grown by this much.
double cullMargin(const AnnotationItem& item) {
    // Two terms grow with the item and 80 points are constant: stroke width 2 gives max(10, 20) +
    // 80 = 100, and stroke width 10 with text stroke 3 gives 50 + 6 + 80 = 136. An item that
    // starts painting further out than this would vanish at the edge of a partial repaint.
    return std::max(5 * item.strokeWidth, 20.0) + 2 * item.textStrokeWidth + 16 + 64;
}

} // namespace

// The painter maps image points (y up) to its device here.
void ScreenshotEditorDocument::drawAnnotations(QPainter& painter, const std::optional<AnnotationItem>& draftItem) {
    // Pointers rather than copies, so canvas.items and draftItem must stay unchanged until the
    // loop ends. The draft goes last and lands on top.
    QList<const AnnotationItem*> list;
    list.reserve(canvas.items.size() + 1);
    for (const AnnotationItem& item : canvas.items)
        list.append(&item);
    if (draftItem)
        list.append(&*draftItem);

    // clipBoundingRect() answers in the painter's logical coordinates, here image points, so it
    // can be compared with item bounds directly. An unclipped painter leaves the rectangle null,
    // and then nothing is culled.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    const bool culls = !clip.isNull() && std::isfinite(clip.width()) && std::isfinite(clip.height());
    const QRectF imageFrame(QPointF(0, 0), sourceSize_);
    const QTransform imageWorld = painter.worldTransform();
    bool spotlightsDrawn = false;
    for (const AnnotationItem* item : list) {
        if (item->geometry.kind() == Kind::spotlight) {
            // The first spotlight's place in the list decides the depth of the dim: items before
            // it are darkened, later ones are painted over it. Further spotlights only contribute
            // their holes.
            if (spotlightsDrawn)
                continue;
            spotlightsDrawn = true;
            // One dim layer over the whole image, the holes of every spotlight cleared out of it,
            // in the colour and opacity of the first one.
            QRectF dim = imageFrame;
            if (culls)
                dim = dim.intersected(clip);
            // Rounded outwards to whole device pixels, then cut to the device, so a large zoom
            // cannot ask for a layer bigger than the target.
            QRect deviceArea = imageWorld.mapRect(dim).toAlignedRect();
            if (const QPaintDevice* device = painter.device())
                deviceArea = deviceArea.intersected(QRect(0, 0, device->width(), device->height()));
            if (deviceArea.isEmpty())
                continue;
            // The two opacities multiply: colour alpha 0.5 with item opacity 0.6 gives a veil of
            // 0.3.
            QColor veil = item->color;
            veil.setAlphaF(float(veil.alphaF() * std::clamp(item->opacity, 0.0, 1.0)));
            // Only the pixels around the holes need the layer; the rest of the dim is filled in place,
            // on whole device pixels so that the two parts meet without a seam.
            // Overlapping holes share one small layer.
            QList<QRect> holeAreas;
            for (const AnnotationItem* hole : list) {
                if (hole->geometry.kind() != Kind::spotlight)
                    continue;
                // The extra pixel on each side leaves room for the antialiased edge of the hole.
                QRect area = imageWorld.mapRect(annotationStandardized(hole->geometry.rect()))
                                 .toAlignedRect()
                                 .adjusted(-1, -1, 1, 1) &
                             deviceArea;
                // Growing the area can make it touch one that was already passed, so the scan
                // restarts after each merge. With areas spanning x 0–10 and 20–30, a new 8–22
                // first becomes 0–22 and then 0–30. The areas end up disjoint; otherwise the veil
                // would be blended twice where they overlap.
                for (qsizetype i = 0; i < holeAreas.size();) {
                    if (holeAreas[i].intersects(area)) {
                        area |= holeAreas.takeAt(i);
                        i = 0;
                    } else {
                        ++i;
                    }
                }
                if (!area.isEmpty())
                    holeAreas.append(area);
            }
            QRegion outside(deviceArea);
            for (const QRect& area : holeAreas)
                outside -= area;
            painter.save();
            // From here on coordinates are device pixels, matching the areas computed above.
            painter.setWorldTransform(QTransform());
            for (const QRect& part : outside)
                painter.fillRect(part, veil);
            for (const QRect& area : holeAreas) {
                QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
                // A layer that cannot be allocated is skipped, and its area stays undimmed.
                if (layer.isNull())
                    continue;
                layer.fill(veil);
                QPainter lp(&layer);
                lp.setRenderHint(QPainter::Antialiasing);
                // The left factor applies first: image points go to device pixels, then shift so
                // that the area's top left corner becomes pixel (0, 0) of the layer.
                lp.setWorldTransform(imageWorld * QTransform::fromTranslate(-area.x(), -area.y()));
                // Clear removes the veil according to coverage, so the black passed to fillPath
                // never shows and soft edges keep part of the veil.
                lp.setCompositionMode(QPainter::CompositionMode_Clear);
                // A merged area can contain several holes, so each one is drawn into every layer;
                // whatever falls outside the layer is cut off.
                for (const AnnotationItem* hole : list)
                    if (hole->geometry.kind() == Kind::spotlight) {
                        QPainterPath path;
                        const double radius = std::max(hole->cornerRadius, 0.0);
                        path.addRoundedRect(annotationStandardized(hole->geometry.rect()), radius, radius);
                        lp.fillPath(path, Qt::black);
                    }
                lp.end();
                painter.drawImage(area.topLeft(), layer);
            }
            painter.restore();
            continue;
        }
        if (culls) {
            const double m = cullMargin(*item);
            if (!item->bounds().adjusted(-m, -m, m, m).intersects(clip))
                continue;
        }
        painter.save();
        // AnnotationPainter adds a y flip of its own; cancel it beforehand.
        painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, 0) * imageWorld);
        {
            // The inner scope ends the adapter before the painter it wraps is restored.
            AnnotationPainter adapter(painter, 0, QPointF(), 1);
            item->draw(adapter, baseImage_, imageFrame, &renderCache, imageScale_);
        }
        painter.restore();
    }
}

void ScreenshotEditorDocument::drawBackground(QPainter& painter, const QRectF& rect) {
    const ScreenshotEditorBackground& background = presentation.background;
    switch (background.kind()) {
    case ScreenshotEditorBackground::Kind::gradientTemplate:
    case ScreenshotEditorBackground::Kind::wallpaper: {
        // The artwork is fetched again only when the background differs from the cached one. A
        // failed fetch is not remembered, so the next draw asks the source again.
        if (!cachedBackgroundImage_ || cachedBackgroundImage_->background != background) {
            const QImage artwork = artworkSource_ ? artworkSource_(*background.artworkName()) : QImage();
            if (artwork.isNull()) {
                // Nothing rather than the previous artwork.
                cachedBackgroundImage_.reset();
                return;
            }
            cachedBackgroundImage_ = CachedBackground{background, artwork};
        }
        drawAspectFill(painter, cachedBackgroundImage_->image, rect);
        break;
    }
    case ScreenshotEditorBackground::Kind::plain:
        painter.fillRect(rect, background.plainQColor());
        break;
    case ScreenshotEditorBackground::Kind::none:
        break;
    case ScreenshotEditorBackground::Kind::wallpaperDark:
        BackgroundArtwork::drawDarkAbstractWallpaper(painter, rect);
        break;
    case ScreenshotEditorBackground::Kind::customWallpaper:
        if (presentation.customWallpaper)
            drawAspectFill(painter, *presentation.customWallpaper, rect);
        break;
    }
}

// Scales by the larger of the two ratios, so the image covers the rectangle and the surplus is
// clipped equally on both sides. A 1600 × 900 image in a 1000 × 1000 rectangle gets f = 1.111 and
// becomes 1778 × 1000, losing about 389 on the left and on the right.
void ScreenshotEditorDocument::drawAspectFill(QPainter& painter, const QImage& image, const QRectF& rect) {
    const double iw = image.width(), ih = image.height();
    if (iw == 0 || ih == 0)
        return;
    const double f = std::max(rect.width() / iw, rect.height() / ih);
    const QSizeF size(iw * f, ih * f);
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The target space is y up while image rows run downwards: the origin moves to the target's
    // top edge and y is negated, which puts row 0 at the top.
    painter.translate(target.x(), target.y() + target.height());
    painter.scale(1, -1);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    painter.restore();
}

// Pushes the frame back inside the output and stores its centre as a fraction of the output size,
// so it keeps its relative place when that size changes. In a 1000 × 500 output, a 200 × 50 frame
// at (900, -10) moves to (800, 0) and is stored as (0.9, 0.05).
void ScreenshotEditorDocument::setWatermarkCenter(const QRectF& frame) {
    const OutputSize size = outputSize();
    const double W = size.width, H = size.height;
    const double rw = frame.width(), rh = frame.height();
    // The upper limit is applied last and wins for a frame wider than the output: x turns negative
    // and the right edges line up.
    const double x = std::min(std::max(frame.x(), 0.0), W - rw);
    const double y = std::min(std::max(frame.y(), 0.0), H - rh);
    const double cx = (x + rw / 2) / (W <= 1 ? 1 : W);
    const double cy = (y + rh / 2) / (H <= 1 ? 1 : H);
    presentation.watermark.center = QPointF(cx, cy);
}
