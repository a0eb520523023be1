#include "scrolling/ScrollingCapturePanelLayout.h"

#include <algorithm>

namespace ScrollingCapturePanelLayout {
namespace {
int clampInto(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

std::optional<QRect> placePreview(const QRect& ring, const QRect& visible) {
    const int height = previewHeight(visible);
    const int y = clampInto(ring.top() + ring.height() / 2 - height / 2, visible.top() + edgeInset,
                            visible.top() + visible.height() - height - edgeInset);
    const int left = ring.left() - panelSpacing - previewWidth;
    if (left >= visible.left() + edgeInset)
        return QRect(left, y, previewWidth, height);
    const int right = ring.left() + ring.width() + panelSpacing;
    if (right + previewWidth <= visible.left() + visible.width() - edgeInset)
        return QRect(right, y, previewWidth, height);
    return std::nullopt;
}

std::optional<QRect> placeCaption(const QRect& ring, const QRect& visible, const QSize& size, const QRect& rail) {
    const QRect above(ring.left() + 2, ring.top() - captionGap - size.height(), size.width(), size.height());
    if (above.top() >= visible.top() && above.left() >= visible.left() && above.right() <= visible.right())
        return above;
    const QRect below(ring.left() + 2, ring.top() + ring.height() + captionGap, size.width(), size.height());
    if (below.bottom() <= visible.bottom() && below.left() >= visible.left() && !below.intersects(rail))
        return below;
    return std::nullopt;
}
} // namespace

int previewHeight(const QRect& visible) {
    const int height = std::min(std::max(visible.height() - 48, 360), 650);
    return std::max(1, std::min(height, visible.height() - 2 * edgeInset));
}

QRect placeRail(const QRect& around, const QRect& visible, const QSize& railSize) {
    const int width = std::min(visible.width() - 2 * edgeInset, railSize.width());
    const int height = railSize.height();
    int y = around.top() + around.height() + railSpacing;
    if (y + height > visible.top() + visible.height() - edgeInset)
        y = std::max(around.top() - railSpacing - height, visible.top() + edgeInset);
    const int x = clampInto(around.left() + around.width() / 2 - width / 2, visible.left() + edgeInset,
                            visible.left() + visible.width() - width - edgeInset);
    return QRect(x, y, width, height);
}

ScrollingCapturePanelPlacement place(const QRect& selection, const QRect& visible, const QSize& railSize,
                                     const QSize& captionSize) {
    ScrollingCapturePanelPlacement p;
    p.crop = selection;
    QRect ring = selection.adjusted(-ringGap, -ringGap, ringGap, ringGap);
    const int visibleBottom = visible.top() + visible.height();
    const int below = ring.top() + ring.height() + railSpacing;
    const int aboveTop = ring.top() - railSpacing - railSize.height();
    const bool fitsBelow = below + railSize.height() <= visibleBottom - edgeInset;
    const bool fitsAbove = aboveTop >= visible.top() + edgeInset;
    if (!fitsBelow && !fitsAbove) {
        // The area fills the screen: the rail takes a strip at the bottom of the visible frame and
        // the crop ends above it, ring included.
        const int railTop = visibleBottom - edgeInset - railSize.height();
        const int cropBottom = std::min(selection.top() + selection.height(), railTop - railSpacing - ringGap);
        p.crop.setBottom(std::max(selection.top(), cropBottom - 1));
        ring = p.crop.adjusted(-ringGap, -ringGap, ringGap, ringGap);
    }
    p.ring = ring;
    p.rail = placeRail(ring, visible, railSize);
    p.preview = placePreview(ring, visible);
    p.caption = placeCaption(ring, visible, captionSize, p.rail);
    // Four plain strip windows rather than one shaped window: a hole in a shaped window is not
    // honoured the same way by every X server, and anything drawn there would be grabbed.
    p.borderPieces = {
        QRect(ring.left(), ring.top(), ring.width(), ringWidth),
        QRect(ring.left(), ring.bottom() - ringWidth + 1, ring.width(), ringWidth),
        QRect(ring.left(), ring.top() + ringWidth, ringWidth, ring.height() - 2 * ringWidth),
        QRect(ring.right() - ringWidth + 1, ring.top() + ringWidth, ringWidth, ring.height() - 2 * ringWidth)};
    if (p.caption)
        p.borderPieces.append(*p.caption);
    return p;
}
} // namespace ScrollingCapturePanelLayout
