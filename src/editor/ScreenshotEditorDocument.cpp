/*
 * Paints one captured picture in its decorated form, for the finished output and for the canvas
 * view. Both stack background, shadow, picture, annotations and watermark in that order; the view
 * also passes a draft item and puts the selection on top. Geometry comes from a layout built from
 * the presentation, and the caches for transforms, backdrop and translucent shadow compare the
 * presentation they were made for. Picture drawing is wrapped in callbacks that read the painter's
 * transform when run, so one drawer can fill the output, a shadow mask or a corner layer.
 * setBaseOpacity() and setScreenImage() deliver a large picture's slower answers later.
 */
#include "editor/ScreenshotEditorDocument.h"

#include "annotation/AnnotationGeometry.h"
#include "annotation/AnnotationHandles.h"
#include "annotation/AnnotationPainter.h"
#include "editor/BackgroundArtwork.h"
#include "platform/BackgroundThread.h"
#include "platform/ImageCodec.h"

#include <QColorSpace>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace {

// Pictures up to this size are checked for translucency as the document is made; a larger one (an
// 8000 × 8000 photo takes the UI thread tens of milliseconds) is checked on the pool by its window.
constexpr qint64 kMaximumOpacityCheckedPixels = 2ll * 1000 * 1000;

} // namespace

// Reads each pixel as a 32-bit QRgb, so the image must be in a 32-bit format with alpha in the top
// byte, as baseImage_ is after its conversion. A null image has no rows and counts as opaque.
bool ScreenshotEditorDocument::anyTranslucentPixel(const QImage& image) {
    // A row at a time, the alpha bytes ANDed together.
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xFFFFFFFFu;
        for (int x = 0; x < w; ++x)
            all &= line[x];
        // An alpha below 255 lacks at least one bit, and that bit stays cleared in the AND: 255 &
        // 254 gives 254. Testing once per row keeps the inner loop free of branches and still
        // stops at the first translucent row.
        if (qAlpha(all) != 255)
            return true;
    }
    return false;
}

// The alpha question goes to the image as it was passed in, because the converted premultiplied
// form has an alpha channel in any case. A picture that came without one therefore skips the pixel
// scan.
ScreenshotEditorDocument::ScreenshotEditorDocument(const QImage& baseImage, const AnnotationCanvas& canvasValue,
                                                   double scale)
    : canvas(canvasValue), baseImage_(ImageCodec::drawingForm(baseImage)), imageScale_(scale > 1 ? scale : 1),
      artworkSource_(&BackgroundArtwork::image) {
    // Until a large picture is known to be opaque it is drawn as if it were not: the background is then
    // painted under it too, which gives the same pixels, only more slowly.
    baseHasAlpha_ = baseImage.hasAlphaChannel();
    // The product is taken in 64 bits so that large sides cannot overflow. A 2000 × 1000 picture
    // sits exactly on the limit and is still scanned here; one more row leaves the answer to
    // setBaseOpacity().
    opacityUnknown_ = baseHasAlpha_ && qint64(baseImage_.width()) * baseImage_.height() > kMaximumOpacityCheckedPixels;
    if (baseHasAlpha_ && !opacityUnknown_)
        baseHasAlpha_ = anyTranslucentPixel(baseImage_);
    // Sizes in points are pixels divided by the scale: 3000 pixels at scale 2 are 1500 points. The
    // first crop covers the whole picture.
    sourceSize_ = QSizeF(baseImage_.width() / imageScale_, baseImage_.height() / imageScale_);
    presentation.cropRect = QRectF(QPointF(0, 0), sourceSize_);
}

void ScreenshotEditorDocument::returnPages() {
    BackgroundThread::returnPagesOf(baseImage_);
    BackgroundThread::returnPagesOf(screenImage_);
    if (cachedBackdrop_)
        BackgroundThread::returnPagesOf(cachedBackdrop_->image);
    BackgroundThread::returnPagesOf(spareOutputs_);
}

// While the answer is unknown baseHasAlpha_ is true, so an answer of translucent changes nothing
// and keeps the caches. An answer of opaque switches to the rectangle's shadow and lets
// drawBackdrop() leave out what the picture hides.
void ScreenshotEditorDocument::setBaseOpacity(bool translucent) {
    opacityUnknown_ = false;
    if (baseHasAlpha_ == translucent)
        return;
    baseHasAlpha_ = translucent;
    // The shadow follows the picture's outline or its rectangle: what was drawn for the other is stale.
    cachedBackdrop_.reset();
    cachedContentShadow_.reset();
}

QRectF ScreenshotEditorDocument::clampedCropRect(const QRectF& rect) const {
    return ScreenshotEditorLayout::clampedCropRect(rect, baseImage_.size(), imageScale_);
}

// The new rectangle is cut against the current crop, so this call cannot widen it; a wider crop
// has to be put into the presentation another way, such as through apply(). Standardizing first
// lets a rectangle dragged backwards work too.
void ScreenshotEditorDocument::setCropRect(const QRectF& rect) {
    const QRectF shrunk = annotationStandardized(rect).intersected(clampedCropRect());
    const QRectF c = clampedCropRect(shrunk);
    // Tested after clamping, on the size that would really be used. Returning here leaves both the
    // old crop and the selection as they were.
    if (c.width() < 8 || c.height() < 8)
        return;
    presentation.cropRect = c;
    canvas.selectedItemId.reset();
}

ScreenshotEditorDocumentState ScreenshotEditorDocument::state() const {
    return {presentation, canvas.items, canvas.selectedItemId};
}

// No cache has to be cleared for the restored presentation: the transforms, the backdrop and the
// translucent shadow are each compared with it at their next use. The counter sequence is not part
// of the snapshot and keeps its value.
void ScreenshotEditorDocument::apply(const ScreenshotEditorDocumentState& value) {
    presentation = value.presentation;
    canvas.items = value.items;
    canvas.selectedItemId = value.selectedItemId;
}

ScreenshotEditorLayout ScreenshotEditorDocument::layout() const {
    return ScreenshotEditorLayout(presentation, clampedCropRect(), imageScale_);
}

ScreenshotEditorDocument::OutputSize ScreenshotEditorDocument::outputSize() const {
    const QSizeF size = layout().outputSize();
    return {size.width(), size.height(), imageScale_};
}

QSize ScreenshotEditorDocument::outputPixelSize() const {
    return layout().outputPixelSize();
}

QRectF ScreenshotEditorDocument::screenshotRect() const {
    return layout().screenshotRect();
}

QPointF ScreenshotEditorDocument::canvasPoint(const QPointF& imagePoint) const {
    return layout().canvasPoint(imagePoint);
}

QRectF ScreenshotEditorDocument::canvasRect(const QRectF& imageRect) const {
    return layout().canvasRect(imageRect);
}

QRectF ScreenshotEditorDocument::imageRect(const QRectF& canvasRectValue) const {
    return layout().imageRect(canvasRectValue);
}

// Keeps a single entry, for the last presentation seen. Picture size and scale are not in the key
// because they are settled when the document is made.
ScreenshotEditorDocument::LayoutTransforms ScreenshotEditorDocument::layoutTransforms() {
    if (cachedLayout_ && cachedLayout_->presentation == presentation)
        return cachedLayout_->transforms;
    const ScreenshotEditorLayout l = layout();
    const LayoutTransforms transforms{l.imageToCanvas(), l.canvasToImage()};
    cachedLayout_ = CachedLayout{presentation, transforms};
    return transforms;
}

QPainterPath ScreenshotEditorDocument::screenshotPath() const {
    const QRectF r = screenshotRect();
    // A negative radius counts as square corners, here and in the drawing methods below.
    const double radius = std::max(presentation.cornerRadius, 0.0);
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(r, radius, radius);
    else
        path.addRect(r);
    return path;
}

bool ScreenshotEditorDocument::screenshotDrawsPixelExact(double magnification) const {
    return layout().drawsPixelExact(magnification);
}

// Gives x' = x · pixelsPerPoint and y' = deviceHeight − y · pixelsPerPoint. With 200 pixels of
// height and 2 pixels per point, the canvas point (10, 0) lands on (20, 200), the bottom edge, and
// (10, 100) on (20, 0), the top.
QTransform ScreenshotEditorDocument::canvasToDevice(double deviceHeight, double pixelsPerPoint) {
    return QTransform(pixelsPerPoint, 0, 0, -pixelsPerPoint, 0, deviceHeight);
}

QImage ScreenshotEditorDocument::makeOutputImage() const {
    const QSize size = outputPixelSize();
    // Checked before allocating. At four bytes a pixel the limit is a bitmap of 1 GiB, which 16384
    // × 16384 just reaches.
    if (qint64(size.width()) * qint64(size.height()) > kMaximumOutputPixels)
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    image.fill(Qt::transparent);
    // The output carries the picture's own colour space, so pixels copied from it keep both their
    // values and their meaning.
    image.setColorSpace(baseImage_.colorSpace());
    return image;
}

// QTransform products apply from left to right: image points go to the canvas first, then through
// the painter's transform. The painter must therefore still hold its canvas transform when this is
// called.
QTransform ScreenshotEditorDocument::imageToDevice(const QPainter& painter) {
    return layoutTransforms().imageToCanvas * painter.worldTransform();
}

// Static and free of document state, so it can run on the pool while the document is in use. A
// null result means that the picture needs no reduced copy.
QImage ScreenshotEditorDocument::makeScreenImage(const QImage& base) {
    const int longest = std::max(base.width(), base.height());
    if (qint64(base.width()) * base.height() <= kMaximumDirectlyDrawnPixels || longest <= kScreenImageSide)
        return QImage();
    // An 8000 × 6000 picture is multiplied by 0.32 and becomes 2560 × 1920. One factor serves both
    // sides, so the proportions hold without an aspect mode.
    return base.scaled(base.size() * (double(kScreenImageSide) / longest), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

void ScreenshotEditorDocument::setScreenImage(const QImage& image) {
    screenImage_ = image;
}

// Expects a painter whose transform takes y-up image points to the device, as content() sets it.
// The picture's rows run downwards, so the scaled paths below flip y about the picture's height
// before drawing.
void ScreenshotEditorDocument::drawBase(QPainter& painter, double magnification) const {
    const QTransform device = painter.worldTransform();
    const bool exact = screenshotDrawsPixelExact(magnification);
    // A very large picture shown small is drawn from its reduced copy: scaling all of its pixels down at
    // every paint holds the UI thread for hundreds of milliseconds. Until the copy is made (on the pool,
    // a moment after the window opens) its place is held by a plain grey.
    const double devicePixels = std::sqrt(std::abs(device.determinant())) / imageScale_;
    // The root of the determinant is the number of device pixels per image point, whatever the
    // turn or flip; divided by the scale it is device pixels per picture pixel. For 8000 × 6000
    // the limit is 0.32: below it the reduced copy is merely scaled down further, at or above it
    // the full picture is used so that no detail is lost.
    const bool large = qint64(baseImage_.width()) * baseImage_.height() > kMaximumDirectlyDrawnPixels;
    if (large && devicePixels < double(kScreenImageSide) / std::max(baseImage_.width(), baseImage_.height())) {
        painter.save();
        painter.translate(0, sourceSize_.height());
        painter.scale(1, -1);
        if (screenImage_.isNull()) {
            painter.fillRect(QRectF(QPointF(0, 0), sourceSize_), QColor(128, 128, 128));
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF(0, 0), sourceSize_), screenImage_);
        }
        painter.restore();
        return;
    }
    painter.save();
    // Unturned and unflipped at 1:1, the pixels are copied as they are: an undecorated export equals
    // the crop bit for bit.
    const double k = imageScale_;
    // Canvas y points up and device y down, so an upright picture at 1:1 has m22 = −k. A
    // horizontal flip has m11 = −k and a quarter turn is more than a scale, so both go to the
    // general path.
    if (exact && device.type() <= QTransform::TxScale && std::abs(device.m11() - k) < 1e-9 &&
        std::abs(device.m22() + k) < 1e-9) {
        // In y-up image space the top left corner is (0, height). Drawing at a whole device pixel
        // with the identity transform bypasses resampling.
        const QPointF topLeft = device.map(QPointF(0, sourceSize_.height()));
        painter.setWorldTransform(QTransform());
        painter.drawImage(QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y()))), baseImage_);
    } else {
        // A turned or flipped picture that is still pixel exact is drawn without smoothing, which
        // would blend neighbouring pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
        painter.translate(0, sourceSize_.height());
        painter.scale(1, -1);
        painter.drawImage(QRectF(QPointF(0, 0), sourceSize_), baseImage_);
    }
    painter.restore();
}

ScreenshotEditorDocument::ContentDrawer ScreenshotEditorDocument::content(bool base, bool annotations,
                                                                          const std::optional<AnnotationItem>& draft,
                                                                          double magnification) {
    // The transform is worked out when the drawer runs, not when it is made, so each painter it is
    // given can have its own offset. The draft is captured by value, but the document by pointer,
    // so a drawer must not outlive it.
    return [this, base, annotations, draft, magnification](QPainter& p) {
        p.save();
        p.setWorldTransform(imageToDevice(p));
        if (base)
            drawBase(p, magnification);
        if (annotations)
            drawAnnotations(p, draft);
        p.restore();
    };
}

void ScreenshotEditorDocument::drawScreenshot(QPainter& painter, const QPainterPath& clip,
                                              const std::optional<AnnotationItem>& draftItem, double magnification) {
    painter.save();
    // The clip is in canvas points and has to be set before the drawer switches the painter to
    // image space.
    painter.setClipPath(clip, Qt::IntersectClip);
    content(true, true, draftItem, magnification)(painter);
    painter.restore();
}

void ScreenshotEditorDocument::drawSelection(QPainter& painter) {
    const std::optional<AnnotationItem> selected = canvas.selectedItem();
    if (!selected)
        return;
    painter.save();
    // Also in canvas points, so it comes before the transform changes. Handles that reach past the
    // screenshot's edge are cut off there.
    painter.setClipPath(screenshotPath(), Qt::IntersectClip);
    // AnnotationPainter adds its own y flip; cancel it so that image points reach the canvas unflipped.
    painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, 0) * imageToDevice(painter));
    {
        // The braces end the adapter before the painter it draws through is restored.
        AnnotationPainter adapter(painter, 0, QPointF(), 1);
        AnnotationHandles::draw(*selected, adapter);
    }
    painter.restore();
}

void ScreenshotEditorDocument::drawShadow(QPainter& painter) {
    const double s = presentation.shadowIntensity;
    if (s > 0) {
        const QRectF r = screenshotRect();
        const double k = imageScale_;
        // Opacity, blur and offset all grow with the intensity: 0.5 gives an opacity of 0.21, a
        // blur of 14 and a drop of 6 points. The cap keeps the colour valid for intensities above
        // about 2.38.
        const QColor color = QColor::fromRgbF(0, 0, 0, float(std::min(0.42 * s, 1.0)));
        ShadowRenderer::Shadow shadow;
        if (baseHasAlpha_) {
            // The watermark does not shape the shadow, so moving it leaves this entry usable.
            const ScreenshotEditorPresentation key = presentation.withoutWatermark();
            if (cachedContentShadow_ && cachedContentShadow_->first == key) {
                shadow = cachedContentShadow_->second;
            } else {
                QImage mask(QSize(int(std::lround(r.width() * k)), int(std::lround(r.height() * k))),
                            QImage::Format_ARGB32_Premultiplied);
                if (!mask.isNull()) {
                    mask.fill(Qt::transparent);
                    QPainter mp(&mask);
                    mp.setRenderHint(QPainter::Antialiasing);
                    // Moves the screenshot's lower left corner to the origin, then flips into the
                    // mask, which is just as large as the screenshot in pixels.
                    mp.setWorldTransform(QTransform::fromTranslate(-r.x(), -r.y()) * canvasToDevice(mask.height(), k));
                    // Annotations are left out, so editing them neither changes the shadow nor
                    // makes the cached one stale.
                    drawClippedToScreenshot(mp, content(true, false, std::nullopt, 1));
                    mp.end();
                    shadow = ShadowRenderer::maskShadow(mask.convertToFormat(QImage::Format_Alpha8), 28 * s, color);
                }
                // Stored even when the mask could not be allocated: the empty shadow then stands
                // for this presentation, and the allocation is not tried again at each paint.
                cachedContentShadow_ = std::make_pair(key, shadow);
            }
        } else {
            const QSize pixels(int(std::lround(r.width() * k)), int(std::lround(r.height() * k)));
            shadow = ShadowRenderer::shared().roundedRectShadow(pixels, std::max(presentation.cornerRadius, 0.0) * k,
                                                                28 * s, color);
        }
        // Canvas y points up, so the negative offset drops the shadow below the screenshot.
        ShadowRenderer::draw(painter, shadow, r, QPointF(0, -12 * s), k);
    }
}

// Clipping in the raster engine is not antialiased, so rounded corners are made by hand: the body of
// the rectangle is drawn with plain rectangle clips, each corner square into a small layer whose
// outside is then cut away with an antialiased edge.
void ScreenshotEditorDocument::drawClippedToScreenshot(QPainter& painter, const ContentDrawer& drawer) const {
    const QTransform world = painter.worldTransform();
    const QRectF device = world.mapRect(screenshotRect());
    const double deviceScale = std::hypot(world.m11(), world.m12());
    const double radius =
        std::min(std::max(presentation.cornerRadius, 0.0) * deviceScale, std::min(device.width(), device.height()) / 2);
    // QRect's second corner is inclusive, hence the −1: device edges 10 and 110 give pixels 10 to
    // 109, a width of 100. Whole-pixel edges let the pieces below meet without seams.
    const QRect aligned(QPoint(int(std::lround(device.left())), int(std::lround(device.top()))),
                        QPoint(int(std::lround(device.right())) - 1, int(std::lround(device.bottom())) - 1));
    // The clip is set under the identity transform because it is in device pixels; the world
    // transform must be back before the drawer runs, since the drawer reads it. Intersecting keeps
    // a clip the caller has set.
    const auto drawClippedTo = [&](const QRect& deviceClip) {
        if (deviceClip.isEmpty())
            return;
        painter.save();
        painter.setWorldTransform(QTransform());
        painter.setClipRect(deviceClip, Qt::IntersectClip);
        painter.setWorldTransform(world);
        drawer(painter);
        painter.restore();
    };
    if (radius < 0.5 || aligned.isEmpty()) {
        drawClippedTo(aligned);
        return;
    }
    // Rounded up so that the corner square holds the whole arc, and held to half the shorter side
    // so that opposite corners do not overlap.
    const int c = std::min(int(std::ceil(radius)), std::min(aligned.width(), aligned.height()) / 2);
    // The body is a full-height middle and two side strips between the corners. For 100 × 80
    // pixels and c = 11 these are 78 × 80 and twice 11 × 58, which with four 11 × 11 corners make
    // exactly 8000 pixels. No pixel is drawn twice, which would darken translucent content.
    drawClippedTo(aligned.adjusted(c, 0, -c, 0));
    drawClippedTo(QRect(aligned.left(), aligned.top() + c, c, aligned.height() - 2 * c));
    drawClippedTo(QRect(aligned.right() + 1 - c, aligned.top() + c, c, aligned.height() - 2 * c));

    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(aligned), radius, radius);
    const QRect corners[4] = {QRect(aligned.left(), aligned.top(), c, c),
                              QRect(aligned.right() + 1 - c, aligned.top(), c, c),
                              QRect(aligned.left(), aligned.bottom() + 1 - c, c, c),
                              QRect(aligned.right() + 1 - c, aligned.bottom() + 1 - c, c, c)};
    for (const QRect& corner : corners) {
        QImage layer(corner.size(), QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            continue;
        layer.fill(Qt::transparent);
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setClipRect(QRect(QPoint(0, 0), corner.size()));
        // Shifts the device so that the corner's first pixel becomes (0, 0) of the layer; the
        // content lines up with the body because the rest of the transform is the same.
        lp.setWorldTransform(world * QTransform::fromTranslate(-corner.x(), -corner.y()));
        drawer(lp);
        lp.setWorldTransform(QTransform::fromTranslate(-corner.x(), -corner.y()));
        lp.setClipping(false);
        lp.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(QRectF(corner));
        // DestinationOut removes as much of the layer as the fill covers: an edge pixel 40%
        // outside the curve keeps 60% of its content. The fill's colour plays no part, just its
        // alpha.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        lp.fillPath(outside.subtracted(rounded), Qt::black);
        lp.end();
        painter.save();
        // The layer is already in device pixels, so it is placed with the identity transform.
        painter.setWorldTransform(QTransform());
        painter.drawImage(corner.topLeft(), layer);
        painter.restore();
    }
}

// Background and shadow under an opaque screenshot are never seen: they are drawn only around it,
// which spares most of the scaling of artwork and shadow in a typical layout.
void ScreenshotEditorDocument::drawBackdrop(QPainter& painter, const ContentDrawer& drawer) {
    const OutputSize size = outputSize();
    painter.save();
    if (!baseHasAlpha_ && painter.device()) {
        const QTransform world = painter.worldTransform();
        const QRectF shot = screenshotRect();
        const double radius = std::max(presentation.cornerRadius, 0.0);
        QRegion covered;
        // Two crossing bars cover the rounded rectangle without its corners: for 200 × 100 with a
        // radius of 20 they are 160 × 100 and 200 × 60. The corner squares stay unclipped, so
        // background shows through the curves.
        for (const QRectF& inner : {shot.adjusted(radius, 0, -radius, 0), shot.adjusted(0, radius, 0, -radius)}) {
            const QRectF device = world.mapRect(inner);
            // Whole pixels strictly inside, so that edge pixels still get their share of background.
            const QRect pixels(QPoint(int(std::ceil(device.left())) + 1, int(std::ceil(device.top())) + 1),
                               QPoint(int(std::floor(device.right())) - 2, int(std::floor(device.bottom())) - 2));
            // A bar too thin to hold such a pixel adds nothing: device edges 10.5 and 13.5 give 12
            // to 11, which is not valid.
            if (pixels.isValid())
                covered += pixels;
        }
        if (!covered.isEmpty()) {
            const QRegion visible = QRegion(0, 0, painter.device()->width(), painter.device()->height()) - covered;
            painter.setWorldTransform(QTransform());
            painter.setClipRegion(visible, Qt::IntersectClip);
            painter.setWorldTransform(world);
        }
    }
    drawBackground(painter, QRectF(0, 0, size.width, size.height));
    drawShadow(painter);
    // The clip must be gone before the screenshot is drawn, because it shuts out the very area the
    // screenshot fills.
    painter.restore();
    drawClippedToScreenshot(painter, drawer);
}

void ScreenshotEditorDocument::drawDirect(QPainter& painter, const std::optional<AnnotationItem>& draftItem,
                                          double magnification) {
    const OutputSize size = outputSize();
    drawBackdrop(painter, content(true, true, draftItem, magnification));
    // Drawn last and over the whole output, so it may lie on the background as well as on the
    // screenshot.
    presentation.watermark.draw(painter, QRectF(0, 0, size.width, size.height), imageScale_);
}

// A fresh bitmap costs its first touch of every page, which is most of a large render. The two last
// outputs are kept, and one that nobody else holds any more is painted over instead.
QImage ScreenshotEditorDocument::recycledOutputImage() {
    const QSize size = outputPixelSize();
    for (QImage& spare : spareOutputs_) {
        // isDetached() is true once the spare list holds the last reference. Painting over an
        // image still held elsewhere would make Qt copy it first, which costs the fresh memory
        // this is meant to save.
        if (spare.size() == size && spare.isDetached() && spare.colorSpace() == baseImage_.colorSpace()) {
            // Moved out rather than copied, so that the image has one holder and is painted in
            // place. The empty entry left behind is removed by keepSpareOutput().
            QImage image = std::move(spare);
            spare = QImage();
            image.fill(Qt::transparent);
            return image;
        }
    }
    return makeOutputImage();
}

void ScreenshotEditorDocument::keepSpareOutput(const QImage& image) {
    const bool small = qint64(image.width()) * image.height() <= kMaximumSpareOutputPixels;
    spareOutputs_.removeIf([](const QImage& spare) { return spare.isNull(); });
    if (!small)
        return;
    // The list shares its pixels with the image handed to the caller, so this entry becomes
    // reusable when the caller lets go. The oldest goes first once there are more than two.
    spareOutputs_.append(image);
    while (spareOutputs_.size() > 2)
        spareOutputs_.removeFirst();
}

QImage ScreenshotEditorDocument::paintOutput(const ContentDrawer& paint, bool recycle) {
    QImage image = recycle ? recycledOutputImage() : makeOutputImage();
    if (image.isNull())
        return QImage();
    QPainter painter(&image);
    if (!painter.isActive())
        return QImage();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setWorldTransform(canvasToDevice(image.height(), imageScale_));
    paint(painter);
    // Ended before the image is shared, because copying a QImage that is still being painted on
    // makes a full copy of its pixels.
    painter.end();
    if (recycle)
        keepSpareOutput(image);
    return image;
}

QImage ScreenshotEditorDocument::renderOutputImage() {
    return paintOutput([this](QPainter& painter) { drawDirect(painter, std::nullopt, 1); }, true);
}

bool ScreenshotEditorDocument::backdropIsTheScreenshot() const {
    // Undecorated, uncropped, unturned: the backdrop would be a copy of the screenshot, pixel for pixel.
    const ScreenshotEditorPresentation& p = presentation;
    // Masking with 3 counts turns modulo four, so 4 quarter turns equal none. The watermark is not
    // tested because the backdrop never contains it.
    return p.background.kind() == ScreenshotEditorBackground::Kind::none && p.padding <= 0 && p.inset <= 0 &&
           p.cornerRadius <= 0 && p.shadowIntensity <= 0 && (p.quarterTurns & 3) == 0 && !p.flipHorizontal &&
           !p.flipVertical && outputPixelSize() == baseImage_.size() &&
           screenshotRect() == QRectF(QPointF(0, 0), sourceSize_) &&
           clampedCropRect() == QRectF(QPointF(0, 0), sourceSize_);
}

QImage ScreenshotEditorDocument::cachedBackdropImage() {
    // The screenshot itself serves: a large capture opens without painting a copy of it first.
    if (backdropIsTheScreenshot())
        return baseImage_;
    const ScreenshotEditorPresentation key = presentation.withoutWatermark();
    if (cachedBackdrop_ && cachedBackdrop_->key == key)
        return cachedBackdrop_->image;
    // The stale backdrop is dropped before the new one is painted, so the cache does not hold on
    // to both bitmaps. The new one is not recycled: held here, it would fill a spare slot without
    // being reusable.
    cachedBackdrop_.reset();
    const QImage image =
        paintOutput([this](QPainter& painter) { drawBackdrop(painter, content(true, false, std::nullopt, 1)); }, false);
    // A failed bitmap is not remembered, so the next call tries again; until then drawOnScreen()
    // draws directly.
    if (!image.isNull())
        cachedBackdrop_ = CachedBackdrop{key, image};
    return image;
}

void ScreenshotEditorDocument::drawOnScreen(QPainter& painter, const std::optional<AnnotationItem>& draftItem,
                                            bool allowsCachedBase, double magnification) {
    const OutputSize size = outputSize();
    const QRectF whole(0, 0, size.width, size.height);
    // A very large picture is drawn directly at the view's scale: painting its whole backdrop once would
    // stop the window for a second or more, far longer than the redraws it would save.
    const QSize pixels = outputPixelSize();
    const bool cacheable = qint64(pixels.width()) * pixels.height() <= kMaximumCachedBackdropPixels;
    const QImage backdrop = allowsCachedBase && cacheable ? cachedBackdropImage() : QImage();
    if (backdrop.isNull()) {
        drawDirect(painter, draftItem, magnification);
    } else {
        painter.save();
        const double deviceScale = std::abs(painter.worldTransform().m11());
        // With one device pixel per backdrop pixel smoothing would merely blur, so it is used when
        // the view is zoomed.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(deviceScale - imageScale_) >= 0.0001);
        painter.translate(0, whole.height());
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, whole.width(), whole.height()), backdrop);
        painter.restore();
        // Annotations and the draft go on top at each redraw, which is why editing them leaves the
        // cached backdrop valid.
        drawClippedToScreenshot(painter, content(false, true, draftItem, magnification));
        presentation.watermark.draw(painter, whole, imageScale_);
    }
    // Drawn in both branches, above the watermark, and not by renderOutputImage(), so handles stay
    // out of the finished picture.
    drawSelection(painter);
}
