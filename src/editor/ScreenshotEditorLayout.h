#pragma once

#include "editor/ScreenshotEditorPresentation.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QTransform>

// The geometry of an editor output as pure functions of a presentation, the clamped crop and the
// scale k (pixels per point). Both spaces are y-up points: image space (the captured image) and
// canvas space (the output). Sizes and the screenshot rectangle land on whole pixels, halves
// rounding away from zero.
class ScreenshotEditorLayout {
public:
    ScreenshotEditorLayout(const ScreenshotEditorPresentation& presentation, const QRectF& clampedCrop, double scale);

    // The crop actually used for `rect` on an image of `pixelSize` pixels at `scale`: clipped to the
    // image, on whole pixels, at least one pixel each way; the whole image when nothing is left.
    static QRectF clampedCropRect(const QRectF& rect, const QSize& pixelSize, double scale);

    // The crop's size after the quarter turns.
    QSizeF rotatedCropSize() const;
    // W × H in points (whole pixels at k).
    QSizeF outputSize() const;
    // round(W·k) × round(H·k), at least 1 × 1.
    QSize outputPixelSize() const;
    QRectF screenshotRect() const;

    QPointF canvasPoint(const QPointF& imagePoint) const;
    QRectF canvasRect(const QRectF& imageRect) const;
    QTransform imageToCanvas() const;
    QTransform canvasToImage() const;
    QRectF imageRect(const QRectF& canvasRect) const;

    // True when the screenshot lands 1:1 on whole pixels at this magnification, so it is drawn without
    // interpolation and an undecorated export is pixel-exact.
    bool drawsPixelExact(double magnification) const;

    double scale() const { return k_; }
    const QRectF& crop() const { return crop_; }

private:
    double padding() const;
    int turns() const;

    ScreenshotEditorPresentation presentation_;
    QRectF crop_;
    double k_;
};
