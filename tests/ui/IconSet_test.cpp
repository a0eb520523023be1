/*
 * Checks icon lookup and drawing through IconSet's static calls: a name is looked up, its resource
 * path resolved, and the icon drawn into a QImage whose pixels are then inspected. The tests judge
 * drawings by reading alpha and colour, mostly by counting painted pixels, so no reference
 * pictures are needed. The list of unknown requests is shared between tests, so a test that asks
 * for an unknown name has to clear the list afterwards.
 */
#include "platform/IconSet.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Counts pixels with any alpha above 0, so faint antialiased edges count as much as solid ones.
// Width and height are device pixels: a 16-point image at ratio 2 is scanned as 32×32.
int opaquePixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

} // namespace

// Every name in the table points at a shipped icon that draws something in the tint it is given.
TEST(IconSet, EveryNameInTheTableDrawsItsIconInTheTint) {
    const QStringList names = IconSet::names();
    // Guards the loop below: with an empty table it would run zero times and the test would pass
    // without checking anything.
    ASSERT_GT(names.size(), 100);
    for (const QString& name : names) {
        const auto path = IconSet::resourcePath(name);
        // Fatal, unlike the checks after it, because the next line dereferences the path.
        ASSERT_TRUE(path) << name.toStdString();
        EXPECT_TRUE(QFile::exists(*path)) << name.toStdString() << " -> " << path->toStdString();
        const QImage img = IconSet::image(name, 24, QColor(255, 0, 0));
        EXPECT_GT(opaquePixels(img), 10) << name.toStdString();
        // A solid pixel of the glyph carries the tint, not the icon file's own colour.
        bool sawTint = false;
        // Both loop conditions test sawTint, so the scan ends at the first match. One pixel is
        // enough: edge pixels are partly transparent and fail the alpha test even when tinted.
        for (int y = 0; y < img.height() && !sawTint; ++y)
            for (int x = 0; x < img.width() && !sawTint; ++x) {
                const QColor c = img.pixelColor(x, y);
                sawTint = c.alpha() == 255 && c.red() == 255 && c.green() == 0 && c.blue() == 0;
            }
        EXPECT_TRUE(sawTint) << name.toStdString();
    }
    // Drawing the table's own names must not have recorded one as unknown. The list is not cleared
    // first, so a name left by an earlier test in the same process would fail here too.
    EXPECT_TRUE(IconSet::unknownRequests().isEmpty());
}

// The names the windows, menus, editor and settings ask for, gathered here so a missing mapping shows up
// as a failing test rather than as a question mark on screen.
TEST(IconSet, KnowsTheNamesThePanesAndToolbarsUse) {
    // Kept by hand: a name newly used in the interface is covered only once it is added here.
    const char* used[] = {
        // Home, onboarding, status menu
        "camera.viewfinder",
        "rectangle.dashed",
        "macwindow",
        "display",
        "wand.and.stars",
        "rectangle.stack",
        "photo.badge.plus",
        "folder",
        "doc.on.clipboard",
        "bubble.left.and.bubble.right.fill",
        "sparkles",
        "photo.on.rectangle.angled",
        "checkmark.circle.fill",
        "circle",
        "gearshape",
        "lock.shield",
        "rectangle.dashed.badge.record",
        "accessibility",
        "keyboard",
        "menubar.arrow.up.rectangle",
        "cpu",
        "cloud.fill",
        "message.fill",
        "network",
        "hand.tap",
        "checkmark.seal.fill",
        "text.insert",
        "checklist",
        "macwindow.on.rectangle",
        "clock",
        "bubble.left.and.bubble.right",
        "person.crop.circle.fill",
        "arrow.up.forward",
        "chevron.right",
        // annotation tools and editor toolbar
        "mouse-pointer-2",
        "rectangle-horizontal",
        "slash",
        "move-up-right",
        "pencil-line",
        "square",
        "focus",
        "badge",
        "type",
        "undo-2",
        "redo-2",
        "sliders-horizontal",
        "copy",
        "download",
        "crop",
        "rotate-cw",
        "flip-horizontal-2",
        "paint-bucket",
        "stamp",
        "cloud-upload",
        "shuffle",
        "zoom-out",
        "zoom-in",
        "maximize",
        "x",
        "check",
        "panel-right-close",
        // AI action icons
        "textformat.abc",
        "globe",
        "doc.plaintext",
        "questionmark.circle",
        "doc.text",
        "pencil.line",
        "brain",
        "bolt.fill",
        "list.bullet",
        "checkmark.circle",
        "captions.bubble",
        "arrow.triangle.2.circlepath",
        "chart.bar",
        "tag",
        "eye",
        "camera",
        "text.alignleft",
        "magnifyingglass",
        // settings tabs, providers, account
        "gearshape.fill",
        "command",
        "key.horizontal.fill",
        "server.rack",
        "info",
        "sparkle",
        "laptopcomputer",
        "link",
        "externaldrive",
        "rectangle.on.rectangle",
        "lock",
        "eye.slash",
        "trash",
        "xmark",
        "xmark.circle.fill",
        "exclamationmark.triangle.fill",
        "icloud.and.arrow.up",
        "play.fill",
        "arrow.down",
        "stop.fill",
        "chevron.left",
        "chevron.up.chevron.down",
    };
    // Collected rather than asserted one by one, so a single failure lists all the missing names.
    QStringList missing;
    for (const char* name : used)
        if (!IconSet::contains(QString::fromLatin1(name)))
            missing.append(QString::fromLatin1(name));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}

// Asks for one unknown name twice and expects a visible drawing and a single report.
TEST(IconSet, UnknownNameDrawsAVisibleFallbackAndIsReported) {
    // The exact comparison below needs an empty list to start from.
    IconSet::clearUnknownRequests();
    EXPECT_FALSE(IconSet::contains(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(IconSet::resourcePath(QStringLiteral("no.such.symbol")));
    const QImage img = IconSet::image(QStringLiteral("no.such.symbol"), 24, Qt::black);
    EXPECT_GT(opaquePixels(img), 10);
    // Drawn only for its side effect: a repeated request, even at another size, must not add a
    // second entry.
    IconSet::image(QStringLiteral("no.such.symbol"), 16, Qt::black);
    EXPECT_EQ(IconSet::unknownRequests(), QStringList{QStringLiteral("no.such.symbol")});
    IconSet::clearUnknownRequests();
}

// The filled-rectangle tool sits next to the rectangle tool: its symbol is the same shape, filled in.
TEST(IconSet, FilledRectangleIsFilledWhereTheOutlineIsHollow) {
    const QImage outline = IconSet::image(QStringLiteral("rectangle-horizontal"), 24, QColor(255, 0, 0));
    const QImage filled = IconSet::image(QStringLiteral("rectangle.fill"), 24, QColor(255, 0, 0));
    // (12, 12) lies in the middle of the 24×24 image, inside the outline's hollow.
    EXPECT_EQ(qAlpha(outline.pixel(12, 12)), 0);
    EXPECT_EQ(filled.pixelColor(12, 12), QColor(255, 0, 0));
    // Same outer shape: nothing drawn outside the outline's extent, corners stay clear.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (qAlpha(outline.pixel(x, y)) == 0 && qAlpha(filled.pixel(x, y)) > 0) {
                // Fill may appear only at x 3 to 20 and y 6 to 17: (12, 12) passes, while a
                // painted (2, 12) that is clear in the outline fails.
                EXPECT_TRUE(x > 2 && x < 21 && y > 5 && y < 18) << x << "," << y;
            }
    // Checked separately because the loop skips pixels that the outline paints too.
    EXPECT_EQ(qAlpha(filled.pixel(0, 0)), 0);
}

// The requested size is in points and the ratio multiplies the pixels: 16 at ratio 2 gives 32×32.
TEST(IconSet, ScalesWithDevicePixelRatioAndWeight) {
    const QImage one = IconSet::image(QStringLiteral("camera"), 16, Qt::black, SymbolWeight::regular, 1.0);
    const QImage two = IconSet::image(QStringLiteral("camera"), 16, Qt::black, SymbolWeight::regular, 2.0);
    EXPECT_EQ(one.size(), QSize(16, 16));
    EXPECT_EQ(two.size(), QSize(32, 32));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    // Drawn at ratio 1 like the regular one, so both counts come from 256 pixels and differ only
    // through the weight.
    const QImage bold = IconSet::image(QStringLiteral("camera"), 16, Qt::black, SymbolWeight::bold, 1.0);
    EXPECT_GT(opaquePixels(bold), opaquePixels(one));
}
