#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <optional>

// Where the session's panels go around the selected area. Everything is in global points, y down
// (Qt's own coordinates). Screen grabs contain every window over the area, ours included, so no panel
// may meet what is grabbed: the border is a ring just outside the crop, its caption outside the ring,
// the preview to the left (else to the right, else hidden), the rail below (else above; else the
// crop gives up a strip at its bottom for it). Nor may a panel meet another: the rail keeps clear of
// the caption, and the preview gives up the height the rail and the caption take beside it.
struct ScrollingCapturePanelPlacement {
    QRect crop;                   // what is grabbed: the selection, or less when the rail needs a strip
    QList<QRect> borderPieces;    // the windows that show the ring (four strips) and the caption
    QRect ring;                   // the ring's outer edge (global)
    std::optional<QRect> caption; // the caption pill (global), when there is room for it
    std::optional<QRect> preview;
    QRect rail;
};

namespace ScrollingCapturePanelLayout {
constexpr int ringGap = 6;       // from the crop to the ring's outer edge
constexpr int ringWidth = 3;     // the strips that draw the ring, at its outer edge
constexpr int edgeInset = 12;    // from the visible frame's edges
constexpr int panelSpacing = 14; // from the ring to the preview
constexpr int railSpacing = 12;  // from the ring to the rail, and between panels
constexpr int previewWidth = 190;
constexpr int previewMinimumHeight = 160; // the title, the footer and room for a picture between them
constexpr int captionGap = 4;

int previewHeight(const QRect& visible);
// Below the ring (and the caption when it is below), else above both.
QRect placeRail(const QRect& ring, const std::optional<QRect>& caption, const QRect& visible, const QSize& railSize);
// Beside the ring, clear of the other panels; none when neither side has room for it.
std::optional<QRect> placePreview(const QRect& ring, const QRect& visible, const QList<QRect>& others);
ScrollingCapturePanelPlacement place(const QRect& selection, const QRect& visible, const QSize& railSize,
                                     const QSize& captionSize);
} // namespace ScrollingCapturePanelLayout
