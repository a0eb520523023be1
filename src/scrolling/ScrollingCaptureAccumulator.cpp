/*
 * Strips stay separate images until a render joins them, so adding or removing one moves no pixels
 * of the others. The first image fixes the width, and each edit keeps totalHeight_ equal to the
 * sum of the strip heights, which both renders use to size their output. A null first image leaves
 * the width at 0, so later strips are refused and renders give nullopt.
 */
#include "scrolling/ScrollingCaptureAccumulator.h"

#include <QPainter>
#include <cmath>
#include <cstring>

ScrollingCaptureAccumulator::ScrollingCaptureAccumulator(const QImage& first) {
    if (first.isNull())
        return;
    segments_.append(first);
    width_ = first.width();
    totalHeight_ = first.height();
}

bool ScrollingCaptureAccumulator::append(const QImage& segment) {
    if (segment.isNull() || segment.width() != width_ || segment.height() < 1)
        return false;
    segments_.append(segment);
    totalHeight_ += segment.height();
    return true;
}

bool ScrollingCaptureAccumulator::trimFirstSegmentBottom(int rows) {
    if (segments_.size() != 1 || rows < 1 || rows >= segments_.first().height())
        return false;
    const QImage& first = segments_.first();
    // copy() makes new pixels, so accumulator copies that share the old strip keep their footer
    // rows.
    segments_.first() = first.copy(0, 0, first.width(), first.height() - rows);
    totalHeight_ -= rows;
    return true;
}

bool ScrollingCaptureAccumulator::removeLastSegment() {
    if (segments_.size() < 2)
        return false;
    totalHeight_ -= segments_.takeLast().height();
    return true;
}

std::optional<QImage> ScrollingCaptureAccumulator::renderImage() && {
    if (width_ <= 0 || totalHeight_ <= 0)
        return std::nullopt;
    QImage out(width_, totalHeight_, QImage::Format_RGB32);
    if (out.isNull())
        return std::nullopt;
    int y = 0;
    while (!segments_.isEmpty()) {
        // Taken out of the list, so that unless another copy shares the strip, this is its last
        // reference.
        QImage segment = segments_.takeFirst();
        // The raw row copy below needs four bytes per pixel in the output's own layout.
        if (segment.format() != QImage::Format_RGB32)
            segment = segment.convertToFormat(QImage::Format_RGB32);
        const qsizetype rowBytes = qsizetype(width_) * 4;
        for (int r = 0; r < segment.height(); ++r)
            std::memcpy(out.scanLine(y + r), segment.constScanLine(r), size_t(rowBytes));
        y += segment.height();
        // The strip's pixels go before the next strip is copied; large blocks are mapped on their
        // own (FreedMemory::configureAllocator), so the system gets them back at once.
        segment = QImage();
    }
    // With the strips gone, a second call stops at the size check.
    totalHeight_ = 0;
    return out;
}

std::optional<QImage> ScrollingCaptureAccumulator::renderPreview(int maxWidth, int maxHeight) const {
    if (maxWidth <= 0 || maxHeight <= 0 || width_ <= 0 || totalHeight_ <= 0)
        return std::nullopt;
    // The tighter side decides: 800 × 4000 into 400 × 1000 gives min(0.25, 0.5) = 0.25, so 200 ×
    // 1000.
    const double f = std::min(double(maxHeight) / totalHeight_, double(maxWidth) / width_);
    const int w = std::max(1, int(std::lround(f * width_)));
    const int h = std::max(1, int(std::lround(f * totalHeight_)));
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return std::nullopt;
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Worked out again from the rounded size, so the strips end exactly at the image's edges.
    const double sx = double(w) / width_;
    const double sy = double(h) / totalHeight_;
    int y = 0;
    for (const QImage& segment : segments_) {
        painter.drawImage(QRectF(0, y * sy, width_ * sx, segment.height() * sy), segment);
        // y counts unscaled rows, so neighbouring strips meet at the same fractional edge and
        // rounding does not add up.
        y += segment.height();
    }
    painter.end();
    return out;
}
