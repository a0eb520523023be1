/*
 * Checks where the toolbar and properties bar go around a selection, in coordinates whose y grows
 * upwards, so below means a smaller y. A table feeds place() one selection per row; two shorter
 * tests cover the hidden state during a drag and the rounding to device pixels.
 */
#include "capture/chrome/CaptureOverlayChromeLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace CaptureOverlayChromeLayout;

// The toolbar and propertiesBar values count for visible rows only; nullopt means no properties
// bar is expected.
struct Case {
    const char* name;
    QRectF selection;
    bool properties;
    double toolbarWidth;
    bool visible;
    QRectF toolbar;
    std::optional<QRectF> propertiesBar;
};

TEST(CaptureOverlayChromeLayout, placesTheBarsAroundTheSelection) {
    const QSizeF view(1920, 1080);
    // With the selection's bottom at 300, the 40 high toolbar sits at 300 - 10 - 40 = 250. A
    // bottom at 52 leaves 2, which still fits; 51 leaves 1, so the bar moves.
    const Case cases[] = {
        {"14 pt wide shows nothing", {100, 300, 14, 200}, false, 400, false, {}, std::nullopt},
        {"15 x 15 shows the toolbar below", {100, 300, 15, 15}, false, 400, true, {12, 250, 440, 40}, std::nullopt},
        {"room below: toolbar 10 pt under, properties 8 pt under it",
         {500, 300, 400, 300},
         true,
         500,
         true,
         {450, 250, 500, 40},
         QRectF(634, 208, 132, 34)},
        {"touching the bottom: toolbar 10 pt above",
         {500, 0, 400, 300},
         false,
         400,
         true,
         {480, 310, 440, 40},
         std::nullopt},
        {"select tool needs only 52 pt below", {500, 52, 400, 300}, false, 400, true, {480, 2, 440, 40}, std::nullopt},
        {"51 pt below is not enough", {500, 51, 400, 1000}, false, 400, true, {480, 61, 440, 40}, std::nullopt},
        {"filling the screen: inside, properties above the toolbar",
         {0, 0, 1920, 1080},
         true,
         400,
         true,
         {740, 12, 440, 40},
         QRectF(894, 60, 132, 34)},
        {"right edge keeps 12 pt", {1850, 500, 60, 60}, false, 400, true, {1468, 450, 440, 40}, std::nullopt},
        {"left edge keeps 12 pt", {0, 500, 60, 60}, true, 400, true, {12, 450, 440, 40}, QRectF(166, 408, 132, 34)},
    };
    for (const Case& c : cases) {
        Input input;
        input.selection = c.selection;
        input.showsPropertiesBar = c.properties;
        input.toolbarSize = QSizeF(c.toolbarWidth, 44);
        input.propertiesSize = QSizeF(100, 30);
        input.viewSize = view;
        const Placement p = place(input);
        EXPECT_EQ(p.visible, c.visible) << c.name;
        if (!c.visible)
            continue;
        EXPECT_EQ(p.toolbar, c.toolbar) << c.name;
        EXPECT_EQ(p.propertiesBar.has_value(), c.propertiesBar.has_value()) << c.name;
        if (p.propertiesBar && c.propertiesBar) {
            EXPECT_EQ(*p.propertiesBar, *c.propertiesBar) << c.name;
        }
    }
}

TEST(CaptureOverlayChromeLayout, hidesWhileANewSelectionIsDragged) {
    Input input;
    input.selection = QRectF(100, 100, 300, 300);
    // The region itself is large enough, so this flag is what hides the bars.
    input.creatingSelection = true;
    input.viewSize = QSizeF(1920, 1080);
    EXPECT_FALSE(place(input).visible);
}

TEST(CaptureOverlayChromeLayout, alignsToDevicePixels) {
    // At scale 2 each value rounds to a half point: 10.3 * 2 = 20.6 becomes 21, so 10.5, and 40.1
    // * 2 = 80.2 becomes 80, so 40.
    EXPECT_EQ(alignedToPixels(QRectF(10.3, 20.26, 100.4, 40.1), 2), QRectF(10.5, 20.5, 100.5, 40));
}

} // namespace
