#include "scrolling/ScrollingCapturePanelLayout.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace ScrollingCapturePanelLayout {
namespace {
int clampInto(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

// The tallest preview the column at `left` holds between the other panels, centred on the ring as far
// as it can be.
std::optional<QRect> previewInColumn(int left, const QRect& ring, const QRect& visible, const QList<QRect>& others) {
    // Runs of free height in the column, top included, bottom excluded.
    QList<std::pair<int, int>> free{{visible.top() + edgeInset, visible.top() + visible.height() - edgeInset}};
    const QRect column =
        QRect(left, visible.top(), previewWidth, visible.height()).adjusted(-railSpacing, 0, railSpacing, 0);
    for (const QRect& other : others) {
        if (!other.intersects(column))
            continue;
        const int from = other.top() - railSpacing;
        const int to = other.top() + other.height() + railSpacing;
        QList<std::pair<int, int>> remaining;
        for (const auto& [top, bottom] : free) {
            if (top < from)
                remaining.append({top, std::min(bottom, from)});
            if (bottom > to)
                remaining.append({std::max(top, to), bottom});
        }
        free = remaining;
    }
    const int wanted = previewHeight(visible);
    const int middle = ring.top() + ring.height() / 2;
    std::optional<QRect> best;
    for (const auto& [top, bottom] : free) {
        const int height = std::min(wanted, bottom - top);
        if (height < previewMinimumHeight)
            continue;
        const QRect candidate(left, clampInto(middle - height / 2, top, bottom - height), previewWidth, height);
        if (!best || candidate.height() > best->height() ||
            (candidate.height() == best->height() &&
             std::abs(candidate.center().y() - middle) < std::abs(best->center().y() - middle)))
            best = candidate;
    }
    return best;
}

std::optional<QRect> placeCaption(const QRect& ring, const QRect& visible, const QSize& size, const QSize& railSize,
                                  QRect& rail) {
    // Moved in from the screen's right edge rather than lost there.
    const int x = std::max(visible.left(), std::min(ring.left() + 2, visible.left() + visible.width() - size.width()));
    const QRect above(x, ring.top() - captionGap - size.height(), size.width(), size.height());
    const QRect below(x, ring.top() + ring.height() + captionGap, size.width(), size.height());
    for (const QRect& caption : {above, below}) {
        if (!visible.contains(caption))
            continue;
        const QRect around = placeRail(ring, caption, visible, railSize);
        if (around.intersects(caption) || around.intersects(ring))
            continue;
        rail = around;
        return caption;
    }
    return std::nullopt;
}
} // namespace

int previewHeight(const QRect& visible) {
    const int height = std::min(std::max(visible.height() - 48, 360), 650);
    return std::max(1, std::min(height, visible.height() - 2 * edgeInset));
}

QRect placeRail(const QRect& ring, const std::optional<QRect>& caption, const QRect& visible, const QSize& railSize) {
    // What the rail keeps clear of below and above: the ring, and the caption on its side.
    QRect below = ring;
    QRect above = ring;
    if (caption)
        (caption->top() > ring.top() ? below : above) |= *caption;
    const int width = std::min(visible.width() - 2 * edgeInset, railSize.width());
    const int height = railSize.height();
    int y = below.top() + below.height() + railSpacing;
    if (y + height > visible.top() + visible.height() - edgeInset)
        y = std::max(above.top() - railSpacing - height, visible.top() + edgeInset);
    const int x = clampInto(ring.left() + ring.width() / 2 - width / 2, visible.left() + edgeInset,
                            visible.left() + visible.width() - width - edgeInset);
    return QRect(x, y, width, height);
}

std::optional<QRect> placePreview(const QRect& ring, const QRect& visible, const QList<QRect>& others) {
    const int left = ring.left() - panelSpacing - previewWidth;
    if (left >= visible.left() + edgeInset)
        if (const std::optional<QRect> preview = previewInColumn(left, ring, visible, others))
            return preview;
    const int right = ring.left() + ring.width() + panelSpacing;
    if (right + previewWidth <= visible.left() + visible.width() - edgeInset)
        return previewInColumn(right, ring, visible, others);
    return std::nullopt;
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
    p.caption = placeCaption(ring, visible, captionSize, railSize, p.rail);
    if (!p.caption)
        p.rail = placeRail(ring, std::nullopt, visible, railSize);
    QList<QRect> others{p.rail};
    if (p.caption)
        others.append(*p.caption);
    p.preview = placePreview(ring, visible, others);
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
