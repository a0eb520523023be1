#pragma once

#include <QImage>
#include <QList>
#include <optional>

// The long image while it grows: strips cut from accepted frames, top first, all of one width. The
// session decides when to add a strip and when the whole is full; this only stores, checks widths
// and renders. A plain value: the session hands copies to background renders (the strips are shared
// images, so a copy costs nothing).
class ScrollingCaptureAccumulator {
public:
    // Starts from the first accepted frame's whole image.
    explicit ScrollingCaptureAccumulator(const QImage& first);

    // Adds a strip at the bottom; false (nothing changes) when its width differs or it has no rows.
    bool append(const QImage& segment);
    // Takes `rows` rows off the bottom of the first strip (a sticky footer seen only once the content
    // moved); false when that would leave the strip empty or other strips follow it.
    bool trimFirstSegmentBottom(int rows);
    // Takes the last strip off again; false when it is the only one.
    bool removeLastSegment();

    int width() const { return width_; }
    int totalHeight() const { return totalHeight_; }
    qsizetype segmentCount() const { return segments_.size(); }
    const QList<QImage>& segments() const { return segments_; }

    // The stitched image at full size. Fills one new image top-down and lets each strip go as soon as
    // it is copied, so the peak is one output plus one strip. Consumes the accumulator.
    std::optional<QImage> renderImage() &&;
    // The stitched image scaled to fit maxWidth × maxHeight pixels (up or down), drawn from the strips.
    std::optional<QImage> renderPreview(int maxWidth, int maxHeight) const;

private:
    QList<QImage> segments_;
    int width_ = 0;
    int totalHeight_ = 0;
};
