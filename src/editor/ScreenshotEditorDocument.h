#pragma once

#include "annotation/AnnotationCanvas.h"
#include "annotation/AnnotationCounterSequence.h"
#include "annotation/AnnotationRenderCache.h"
#include "editor/ScreenshotEditorLayout.h"
#include "editor/ScreenshotEditorPresentation.h"
#include "editor/ShadowRenderer.h"

#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <functional>
#include <optional>

class QPainter;

// One screenshot being finished in the editor: the captured pixels (never written), its annotations
// and how it is presented. The editor window owns it; everything here runs on the UI thread.
//
// Geometry is y-up in points (see ScreenshotEditorLayout). Every drawing entry point takes a painter
// whose world transform maps y-up canvas points to its device — canvasToDevice() gives that transform
// for an output bitmap; the canvas view composes its own zoom and scroll with the same flip.
class ScreenshotEditorDocument {
public:
    // Outputs above this many pixels get no bitmap (a tall scrolling capture at 16:9 can ask for
    // gigapixels); the canvas then draws directly at its own scale.
    static constexpr qint64 kMaximumOutputPixels = 256ll * 1024 * 1024;
    // The canvas keeps a painted backdrop only for outputs up to this size (a little over 4K × 4K).
    static constexpr qint64 kMaximumCachedBackdropPixels = 20ll * 1000 * 1000;
    // Spare bitmaps are kept for reuse only up to this size (two 4K-and-a-bit outputs, about 80 MB).
    static constexpr qint64 kMaximumSpareOutputPixels = 10ll * 1024 * 1024;

    struct OutputSize {
        double width;
        double height;
        double scale;
    };
    struct LayoutTransforms {
        QTransform imageToCanvas;
        QTransform canvasToImage;
    };

    // The image is converted once to premultiplied ARGB and keeps its colour space (sRGB when it has
    // none); a scale of 1 or less means 1.
    ScreenshotEditorDocument(const QImage& baseImage, const AnnotationCanvas& canvas, double imageScale);
    ScreenshotEditorDocument(const ScreenshotEditorDocument&) = delete;
    ScreenshotEditorDocument& operator=(const ScreenshotEditorDocument&) = delete;

    const QImage& baseImage() const { return baseImage_; }
    // For a document about to be freed off the UI thread: hands its pictures' pages back to the system in
    // steps (BackgroundThread::returnPagesOf), each only where the document holds its last reference.
    void returnPages();
    // Whether any pixel of the base picture is translucent; a large picture's answer is left to its
    // window, which finds it on the pool (scanning it takes the UI thread too long) and tells setBaseOpacity.
    bool baseOpacityUnknown() const { return opacityUnknown_; }
    void setBaseOpacity(bool translucent);
    static bool anyTranslucentPixel(const QImage& image);
    // Pictures above this size are shown small from a reduced copy of kScreenImageSide pixels on their
    // longest side, which their window makes on the pool (makeScreenImage) and hands to setScreenImage.
    static constexpr qint64 kMaximumDirectlyDrawnPixels = kMaximumCachedBackdropPixels;
    static constexpr int kScreenImageSide = 2560;
    static QImage makeScreenImage(const QImage& base);
    void setScreenImage(const QImage& image);
    double imageScale() const { return imageScale_; }
    QSizeF sourceSize() const { return sourceSize_; }

    AnnotationCanvas canvas;
    ScreenshotEditorPresentation presentation;
    AnnotationCounterSequence counterSequence;
    AnnotationRenderCache renderCache;

    // Crop.
    QRectF clampedCropRect() const { return clampedCropRect(presentation.cropRect); }
    QRectF clampedCropRect(const QRectF& rect) const;
    // Shrinks the crop to `rect` (image points) on whole pixels; ignored when a side would be under
    // 8 points. An applied crop clears the annotation selection.
    void setCropRect(const QRectF& rect);

    // Undo snapshots.
    ScreenshotEditorDocumentState state() const;
    void apply(const ScreenshotEditorDocumentState& state);

    // Layout (see ScreenshotEditorLayout).
    ScreenshotEditorLayout layout() const;
    OutputSize outputSize() const;
    QSize outputPixelSize() const;
    QRectF screenshotRect() const;
    QPointF canvasPoint(const QPointF& imagePoint) const;
    QRectF canvasRect(const QRectF& imageRect) const;
    QRectF imageRect(const QRectF& canvasRect) const;
    LayoutTransforms layoutTransforms();
    // The rounded screenshot rectangle, in canvas points.
    QPainterPath screenshotPath() const;
    bool screenshotDrawsPixelExact(double magnification) const;

    // The transform from y-up canvas points to a y-down device of `deviceHeight` pixels.
    static QTransform canvasToDevice(double deviceHeight, double pixelsPerPoint);

    // A transparent output bitmap (premultiplied ARGB in the base's colour space), or a null image when
    // it would be too large or cannot be allocated.
    QImage makeOutputImage() const;

    // The finished picture: background, shadowed screenshot with its annotations, watermark. Never the
    // selection. A null image when no bitmap can be made.
    QImage renderOutputImage();
    // Background and shadowed screenshot without annotations or watermark, kept until the presentation
    // (watermark aside) changes. Null when no bitmap can be made.
    QImage cachedBackdropImage();
    bool backdropIsTheScreenshot() const;
    // The canvas view's drawing: the export's picture plus the draft item and the selection. With
    // `allowsCachedBase` the backdrop is reused, so a redraw costs one image and the annotations.
    void drawOnScreen(QPainter& painter, const std::optional<AnnotationItem>& draftItem, bool allowsCachedBase,
                      double magnification);
    // The screenshot and its annotations (and the draft) clipped to `clip`.
    void drawScreenshot(QPainter& painter, const QPainterPath& clip, const std::optional<AnnotationItem>& draftItem,
                        double magnification);
    void drawSelection(QPainter& painter);

    // Background.
    void drawBackground(QPainter& painter, const QRectF& rect);
    static void drawAspectFill(QPainter& painter, const QImage& image, const QRectF& rect);
    // The last artwork drawn and its background; cleared when artwork cannot be made.
    struct CachedBackground {
        ScreenshotEditorBackground background;
        QImage image;
    };
    const std::optional<CachedBackground>& cachedBackgroundImage() const { return cachedBackgroundImage_; }
    // Where artwork comes from (by image name); tests put a failing source in.
    using ArtworkSource = std::function<QImage(const QString& name)>;
    void setArtworkSource(ArtworkSource source) { artworkSource_ = std::move(source); }
    const ArtworkSource& artworkSource() const { return artworkSource_; }

    // Watermark: turns a dragged pill frame (canvas points) into a free centre kept inside the output.
    void setWatermarkCenter(const QRectF& frame);

private:
    using ContentDrawer = std::function<void(QPainter&)>;
    // Draws the base image and/or the annotations in image space over the painter's canvas transform.
    ContentDrawer content(bool base, bool annotations, const std::optional<AnnotationItem>& draft,
                          double magnification);
    void drawBase(QPainter& painter, double magnification) const;
    // An output bitmap painted by `paint` with the y-up canvas transform; null when none can be made.
    // With `recycle` a spare bitmap no one holds any more is reused and the result kept as a spare.
    QImage paintOutput(const ContentDrawer& paint, bool recycle);
    QImage recycledOutputImage();
    void keepSpareOutput(const QImage& image);
    void drawAnnotations(QPainter& painter, const std::optional<AnnotationItem>& draftItem);
    void drawShadow(QPainter& painter);
    // Background and shadow, then the screenshot content clipped to its rounded rectangle.
    void drawBackdrop(QPainter& painter, const ContentDrawer& drawer);
    void drawClippedToScreenshot(QPainter& painter, const ContentDrawer& drawer) const;
    void drawDirect(QPainter& painter, const std::optional<AnnotationItem>& draftItem, double magnification);
    QTransform imageToDevice(const QPainter& painter);

    QImage baseImage_;
    bool baseHasAlpha_ = false;
    bool opacityUnknown_ = false;
    QImage screenImage_;
    double imageScale_ = 1;
    QSizeF sourceSize_;

    struct CachedLayout {
        ScreenshotEditorPresentation presentation;
        LayoutTransforms transforms;
    };
    struct CachedBackdrop {
        ScreenshotEditorPresentation key;
        QImage image;
    };
    std::optional<CachedLayout> cachedLayout_;
    std::optional<CachedBackdrop> cachedBackdrop_;
    std::optional<CachedBackground> cachedBackgroundImage_;
    // The shadow of a base image with transparency follows its pixels, so it depends on the layout.
    std::optional<std::pair<ScreenshotEditorPresentation, ShadowRenderer::Shadow>> cachedContentShadow_;
    ArtworkSource artworkSource_;
    QList<QImage> spareOutputs_;
};
