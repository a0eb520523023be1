/*
 * Exercises the home screen's capture tile, list row, section host and image drop zone without
 * showing a window, by sending events to them or calling them directly. Callbacks passed to the
 * constructors raise counters or fill a local variable, which is how clicks, pastes and drops are
 * observed. Backgrounds are compared with a system colour at a given opacity, resolved for light
 * or dark. Reading an image out of drag data is tested on its own through a static function; the
 * last test then sends whole drag events and follows the image to the callback.
 */
#include "ui/HomeCaptureTile.h"
#include "ui/HomeClosureButton.h"
#include "ui/HomeImageDropZone.h"
#include "ui/HomeListRow.h"
#include "ui/HomeSectionHost.h"
#include "ui/SymbolView.h"

#include "UiTestSupport.h"

#include <QBuffer>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Prominence picks the base colour, orange or the label colour; hover and dark each raise its
// opacity. A prominent tile goes from 0.12 in light to 0.18 when hovered, and to 0.28 when hovered
// in dark.
TEST(HomeControls, CaptureTileBackgroundTable) {
    struct Case {
        bool prominent, hovered, dark;
        SystemColor base;
        qreal alpha;
    } cases[] = {
        {true, false, false, SystemColor::orange, 0.12}, {true, false, true, SystemColor::orange, 0.2},
        {true, true, false, SystemColor::orange, 0.18},  {true, true, true, SystemColor::orange, 0.28},
        {false, false, false, SystemColor::label, 0.04}, {false, false, true, SystemColor::label, 0.06},
        {false, true, false, SystemColor::label, 0.08},  {false, true, true, SystemColor::label, 0.1},
    };
    for (const Case& c : cases) {
        ScopedAppearance appearance(c.dark);
        HomeCaptureTile tile(QStringLiteral("Area"), QStringLiteral("rectangle.dashed"), QStringLiteral("No shortcut"),
                             c.prominent, {});
        if (c.hovered)
            sendEnter(&tile);
        EXPECT_TRUE(sameColor(tile.currentBackground(), DynamicColor(c.base, c.alpha).resolve(c.dark)))
            << c.prominent << c.hovered << c.dark;
    }
}

TEST(HomeControls, TileRecoloursWhenTheAppearanceChanges) {
    HomeCaptureTile tile(QStringLiteral("Smart capture"), QStringLiteral("camera.viewfinder"), QString(), true, {});
    // Taken from the same tile before the dark scope begins, so the difference found below can
    // come only from the change of appearance.
    const QColor light = tile.currentBackground();
    ScopedAppearance dark(true);
    EXPECT_FALSE(sameColor(tile.currentBackground(), light));
    EXPECT_TRUE(sameColor(tile.currentBackground(), DynamicColor(SystemColor::orange, 0.2).resolve(true)));
}

TEST(HomeControls, TileAnnouncesTitleAndSubtitleAndClicksOnReleaseInside) {
    int clicks = 0;
    HomeCaptureTile tile(QStringLiteral("Window"), QStringLiteral("macwindow"), QStringLiteral("No shortcut"), false,
                         [&] { ++clicks; });
    tile.resize(180, 90);
    EXPECT_EQ(tile.accessibleName(), QStringLiteral("Window, No shortcut"));
    QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(10, 10));
    // The tile is 180 wide, so x = 500 lies well outside it: letting go there abandons the click.
    QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(500, 10));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    // Presses the tile without a mouse, and must run the same callback: the count goes from 1 to
    // 2.
    EXPECT_TRUE(tile.performPress());
    EXPECT_EQ(clicks, 2);
}

TEST(HomeControls, ListRowFallsBackToSparklesAndHighlightsOnHover) {
    HomeListRow row(QStringLiteral("no.such.symbol"), QStringLiteral("Library"), SystemColor::pink, {});
    EXPECT_EQ(row.iconView()->symbol(), QStringLiteral("sparkles"));
    EXPECT_EQ(row.height(), 32);
    // At rest the row paints no background at all; the hover colour is laid on and must go away
    // completely afterwards.
    EXPECT_EQ(row.currentBackground().alpha(), 0);
    sendEnter(&row);
    EXPECT_TRUE(sameColor(row.currentBackground(), DynamicColor(SystemColor::label, 0.05).resolve(false)));
    sendLeave(&row);
    EXPECT_EQ(row.currentBackground().alpha(), 0);
}

TEST(HomeControls, SectionHostReplacesItsContent) {
    HomeSectionHost host;
    // A QPointer turns null when its widget is destroyed, which lets the test see that the host
    // deleted the old content.
    QPointer<QWidget> first = new QLabel(QStringLiteral("1"));
    host.setContent(first);
    auto* second = new QLabel(QStringLiteral("2"));
    host.setContent(second);
    // Deletions put off with deleteLater wait for an event loop, and this test runs none, so they
    // are carried out by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(host.content(), second);
    // One item means the old label also left the layout and the new one was not merely added
    // beside it.
    EXPECT_EQ(host.layout()->count(), 1);
}

TEST(HomeControls, DropZonePasteButtonFollowsTheClipboardFlag) {
    HomeImageDropZone without(false, {}, {}, {});
    EXPECT_FALSE(without.pasteButton()->isEnabled());
    EXPECT_EQ(without.pasteButton()->toolTip(), QStringLiteral("Copy an image first"));
    int opened = 0, pasted = 0;
    // The callbacks are, in order, open a file, paste, and take a dropped image; separate counters
    // show that neither button runs the other's.
    HomeImageDropZone with(
        true, [&] { ++opened; }, [&] { ++pasted; }, {});
    EXPECT_TRUE(with.pasteButton()->isEnabled());
    EXPECT_TRUE(with.pasteButton()->toolTip().isEmpty());
    with.openFileButton()->click();
    with.pasteButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(pasted, 1);
    EXPECT_EQ(with.accessibleName(), QStringLiteral("Drop an image here to edit it"));
}

TEST(HomeControls, ReadingAnImageFromADrag) {
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so its bytes are fully written before anything
    // reads the address.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    };
    // Each picture gets its own size, so the size alone tells which one was read.
    auto pngOf = [](QSize size, QColor color) {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes;
    };
    const QUrl text = write(QStringLiteral("notes.txt"), "just text");
    const QUrl red = write(QStringLiteral("red.png"), pngOf({4, 3}, Qt::red));
    const QUrl blue = write(QStringLiteral("blue.png"), pngOf({5, 5}, Qt::blue));
    // Begins with the PNG signature but holds no picture, so it fails only on decoding. The length
    // is given explicitly: 8 signature bytes and 10 characters of text make 18.
    const QUrl broken = write(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnot really", 18));

    // Files are looked at in order and those that are not images are passed over: text then blue
    // gives 5 by 5. The first image file settles the result, so the broken one gives nothing
    // although a good 7 by 7 picture lies in the data beside it. Image data counts when there is
    // no file, and a remote address is not fetched.
    struct Case {
        const char* what;
        QList<QUrl> urls;
        QByteArray png;
        std::optional<QSize> expected;
    } cases[] = {
        {"text file", {text}, {}, std::nullopt},
        {"several images: the first", {red, blue}, {}, QSize(4, 3)},
        {"text then image", {text, blue}, {}, QSize(5, 5)},
        {"undecodable image file: no fallback", {broken}, pngOf({7, 7}, Qt::green), std::nullopt},
        {"image data without a file", {}, pngOf({6, 2}, Qt::green), QSize(6, 2)},
        {"remote address only", {QUrl(QStringLiteral("https://example.com/a.png"))}, {}, std::nullopt},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        // Set only when there is something to set, so that an unused format is absent from the
        // data and not present but empty.
        if (!c.urls.isEmpty())
            mime.setUrls(c.urls);
        if (!c.png.isEmpty())
            mime.setData(QStringLiteral("image/png"), c.png);
        const auto image = HomeImageDropZone::readImage(&mime);
        EXPECT_EQ(image.has_value(), c.expected.has_value()) << c.what;
        // The line above already reports a mismatch; this keeps the comparison from reading an
        // empty optional.
        if (image && c.expected) {
            EXPECT_EQ(image->size(), *c.expected) << c.what;
        }
    }
}

TEST(HomeControls, DropHandsTheImageOverAndClearsTheHighlight) {
    std::optional<HomeImageSource> dropped;
    HomeImageDropZone zone(false, {}, {}, [&](const HomeImageSource& source) { dropped = source; });
    zone.resize(400, 200);
    const QColor normal = zone.currentBackground();
    QMimeData mime;
    QImage img(3, 3, QImage::Format_ARGB32);
    img.fill(Qt::red);
    // Carries the picture as image data with no file address, as when an image is dragged out of
    // another program.
    mime.setImageData(img);

    // The event keeps only a pointer to the data, so mime has to outlive it. Entering comes before
    // the drop, since it is what turns the highlight on.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone.isDragTarget());
    EXPECT_TRUE(sameColor(zone.currentBackground(), DynamicColor(SystemColor::orange, 0.14).resolve(false)));

    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
    EXPECT_FALSE(zone.isDragTarget());
    // Compared with the colour read before the drag, so the drop must restore the resting look and
    // not just end the drag state.
    EXPECT_TRUE(sameColor(zone.currentBackground(), normal));
    ASSERT_TRUE(dropped);
    // If decoding fails, the empty QImage has size 0 by 0, so the check fails cleanly and no empty
    // optional is read.
    EXPECT_EQ(HomeImageDropZone::decode(*dropped).value_or(QImage()).size(), QSize(3, 3));

    QMimeData textOnly;
    textOnly.setText(QStringLiteral("hello"));
    // The same zone, now back at rest, must turn away data without an image and stay
    // unhighlighted.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &textOnly, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(zone.isDragTarget());
}
