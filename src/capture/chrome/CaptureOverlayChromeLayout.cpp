/*
 * Works out where two bars sit around a selection, with no state kept between calls. place() first
 * decides whether to show anything, then picks a side from the free height, clamps x to the screen
 * margins, and rounds each finished rect through alignedToPixels(). Rounding comes last, so the
 * properties bar is centred on the toolbar's unrounded x.
 */
#include "capture/chrome/CaptureOverlayChromeLayout.h"

#include <algorithm>
#include <cmath>

namespace CaptureOverlayChromeLayout {

QRectF alignedToPixels(const QRectF& rect, double devicePixelRatio) {
    // A ratio of zero or less counts as 1. At ratio 2, 10.3 becomes round(20.6) / 2 = 10.5.
    const double s = devicePixelRatio > 0 ? devicePixelRatio : 1;
    auto px = [s](double v) { return std::round(v * s) / s; };
    return QRectF(px(rect.x()), px(rect.y()), px(rect.width()), px(rect.height()));
}

Placement place(const Input& input) {
    Placement out;
    if (!input.selection || input.selection->width() < minimumSelectionSide ||
        input.selection->height() < minimumSelectionSide || input.creatingSelection)
        return out;
    const QRectF sel = *input.selection;
    const double viewW = input.viewSize.width(), viewH = input.viewSize.height();

    const double w = std::max(input.toolbarSize.width(), toolbarMinimumWidth);
    double x = sel.center().x() - w / 2;
    // The left margin wins on a screen too narrow for both.
    x = std::max(std::min(x, viewW - w - screenMargin), screenMargin);

    // 52 is gap 10 plus toolbar 40 plus 2 spare; 94 adds bar gap 8 and properties bar 34. These
    // literals must follow the header's constants.
    const double room = input.showsPropertiesBar ? 94 : 52;
    double toolbarY = 0, propertiesY = 0;
    const double minY = sel.y(), maxY = sel.y() + sel.height();
    // minY is the lower edge, as y grows upwards. Below is tried first, then above, then inside
    // the selection. With minY 60 and no properties bar, toolbarY is 60 - 10 - 40 = 10.
    if (room <= minY) {
        toolbarY = minY - selectionGap - toolbarHeight;
        propertiesY = toolbarY - barGap - propertiesHeight;
    } else if (maxY + room <= viewH) {
        toolbarY = maxY + selectionGap;
        propertiesY = toolbarY + toolbarHeight + barGap;
    } else {
        toolbarY = std::max(minY + selectionGap, screenMargin);
        propertiesY = toolbarY + toolbarHeight + barGap;
    }
    out.visible = true;
    out.toolbar = alignedToPixels(QRectF(x, toolbarY, w, toolbarHeight), input.devicePixelRatio);
    if (input.showsPropertiesBar) {
        const double p = std::max(input.propertiesSize.width(), propertiesMinimumWidth);
        double px = x + (w - p) / 2;
        px = std::max(std::min(px, viewW - p - screenMargin), screenMargin);
        out.propertiesBar = alignedToPixels(QRectF(px, propertiesY, p, propertiesHeight), input.devicePixelRatio);
    }
    return out;
}

} // namespace CaptureOverlayChromeLayout
