/*
 * Exercises the toolbar button alone and inside a window: its colours, its click handling and its
 * tip. The colour tests set a state, call updateAppearance() and read the resulting background and
 * tint back. The tip tests send enter and leave events straight to the button, so the real pointer
 * need not move. Whether the button shows its own panel or leaves the tip to the desktop depends
 * on the flags of the host window and on the button's immediate option, both of which OverlayHost
 * sets.
 */
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/chrome/CaptureToolbarIconView.h"
#include "capture/chrome/CaptureToolbarToolTip.h"
#include "support/Eventually.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

QImage squareIcon() {
    QImage image(18, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// A stand-in for a capture overlay window: kept above other windows.
struct OverlayHost {
    QWidget window{nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    // Owned by the window as its child, so it is not deleted here.
    CaptureToolbarButton* button;
    explicit OverlayHost(bool immediate = false, Qt::WindowFlags extra = {}) {
        // Replaces the default flags instead of adding to them, so passing Qt::Window gives an
        // ordinary window that does not stay on top. Done before show(), because changing the
        // flags hides a visible window.
        if (extra)
            window.setWindowFlags(extra);
        window.setGeometry(200, 300, 300, 100);
        button = new CaptureToolbarButton(squareIcon(), "Save Image (Ctrl+S)", 30, 18, {}, immediate, &window);
        // With the window at y 300 the button's top lies near 335, which leaves room for a tip
        // above it.
        button->move(100, 35);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

TEST(CaptureToolbarButton, LookForEachState) {
    const QColor red(Qt::red);
    struct Case {
        const char* what;
        // In the order the table uses them: the tint, the tint while active, then the background
        // while hovered. An empty slot keeps the default, as "own active tint" shows with the
        // usual active background.
        CaptureToolbarButton::Colors colors;
        bool active, hovered;
        QColor background, tint;
    };
    // QColor compares its stored components exactly, so the expected shades are built from
    // fractions and not from rounded 8-bit values.
    const QColor grey22 = QColor::fromRgbF(0.22f, 0.22f, 0.22f), grey05 = QColor::fromRgbF(0.05f, 0.05f, 0.05f);
    const QColor hover = QColor::fromRgbF(0, 0, 0, 0.06f), active = QColor::fromRgbF(0, 0, 0, 0.12f);
    const Case cases[] = {
        {"rest", {}, false, false, Qt::transparent, grey22},
        {"hovered", {}, false, true, hover, grey05},
        {"active", {}, true, false, active, grey05},
        {"active wins over hovered", {}, true, true, active, grey05},
        {"tinted rest", {red, {}, {}, {}}, false, false, Qt::transparent, red},
        {"tinted hover keeps the tint", {red, {}, QColor(255, 0, 0, 30), {}}, false, true, QColor(255, 0, 0, 30), red},
        {"own active tint", {red, Qt::blue, {}, {}}, true, false, active, Qt::blue},
    };
    for (const Case& c : cases) {
        CaptureToolbarButton button(squareIcon(), "t", 30, 18, c.colors);
        button.setToolActive(c.active);
        if (c.hovered)
            sendEnter(&button);
        // Refreshes the look explicitly, so the checks below do not depend on the setter or the
        // enter event having done it.
        button.updateAppearance();
        EXPECT_EQ(button.currentBackground(), c.background) << c.what;
        EXPECT_EQ(button.currentTint(), c.tint) << c.what;
    }
}

// The hover is remembered beneath the active state: no second enter event is sent, yet the
// background drops from 0.12 back to 0.06.
TEST(CaptureToolbarButton, ClearingActiveWhileHoveredReturnsToHover) {
    CaptureToolbarButton button(squareIcon(), "t", 30, 18);
    sendEnter(&button);
    button.setToolActive(true);
    button.updateAppearance();
    EXPECT_EQ(button.currentBackground(), QColor::fromRgbF(0, 0, 0, 0.12f));
    button.setToolActive(false);
    button.updateAppearance();
    EXPECT_EQ(button.currentBackground(), QColor::fromRgbF(0, 0, 0, 0.06f));
}

TEST(CaptureToolbarButton, IconIsACopyAndLetsClicksThrough) {
    QImage icon = squareIcon();
    // The cache key of a QImage changes when its pixels are altered, so an equal key afterwards
    // means the caller's icon was left alone.
    const qint64 key = icon.cacheKey();
    CaptureToolbarButton button(icon, "t", 30, 18);
    EXPECT_EQ(icon.cacheKey(), key);
    EXPECT_TRUE(button.iconView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // An 18 pixel icon centred in a 30 pixel button leaves (30 - 18) / 2 = 6 on each side.
    EXPECT_EQ(button.iconView()->geometry(), QRect(6, 6, 18, 18));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 15)); // on the icon
    EXPECT_EQ(clicks, 1);
}

TEST(CaptureToolbarButton, SecondaryClicks) {
    CaptureToolbarButton button(squareIcon(), "t", 30, 18);
    int clicks = 0, secondary = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    // Without a secondary action a right click does nothing, so the count of 1 below comes from
    // the Alt-click.
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseClick(&button, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    EXPECT_EQ(clicks, 1) << "without a secondary action, an Alt-click is a plain click";
    button.onSecondaryClick = [&] { ++secondary; };
    QTest::mouseClick(&button, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseClick(&button, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    QTest::mouseClick(&button, Qt::LeftButton, Qt::MetaModifier, QPoint(5, 5));
    // Shift does not make a click secondary. This one raises the plain count to 2, while the
    // right, Alt and Meta clicks above account for the 3.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_EQ(secondary, 3);
    EXPECT_EQ(clicks, 2);
}

// The tip is 26 high, sits 7 from the button and keeps 6 from the screen edges. Centred above a
// button at (500, 500): x = 500 + 15 - 50 = 465 and y = 500 - 7 - 26 = 467. With the top at 39 the
// result is exactly 6, which still fits; at 20 it would be -13, so the tip goes below, to 20 + 30
// + 7 = 57. At the right edge x is held at 1920 - 6 - 100 = 1814.
TEST(CaptureToolbarButton, TipPlacement) {
    const QRectF screen(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        QRectF button;
        double width;
        bool preferBelow;
        QPointF origin;
    };
    const Case cases[] = {
        {"centred 7 above", {500, 500, 30, 30}, 100, false, {465, 467}},
        {"no room above: below", {500, 20, 30, 30}, 100, false, {465, 57}},
        {"exactly room above", {500, 39, 30, 30}, 100, false, {465, 6}},
        {"immediate prefers below", {500, 500, 30, 30}, 100, true, {465, 537}},
        {"immediate without room below: above", {500, 1030, 30, 30}, 100, true, {465, 997}},
        {"left screen edge", {0, 500, 30, 30}, 100, false, {6, 467}},
        {"right screen edge", {1900, 500, 20, 30}, 100, false, {1814, 467}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureToolbarToolTip::origin(c.button, screen, c.width, c.preferBelow), c.origin) << c.what;
}

TEST(CaptureToolbarButton, DelayedTipOverOverlayWindows) {
    OverlayHost host;
    CaptureToolbarButton* b = host.button;
    sendEnter(b);
    EXPECT_TRUE(b->isToolTipPending());
    EXPECT_EQ(b->overlayToolTipPanel(), nullptr) << "no tip before the delay";
    // The 30 seconds are an upper limit for slow machines; the wait ends as soon as the panel
    // exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->overlayToolTipPanel() != nullptr; }, 30000))
        << "no tip after the delay";
    const QRect tip = b->overlayToolTipPanel()->geometry();
    const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_EQ(tip.height(), 26);
    // QRect::bottom() is the last row inside the rectangle, so the 1 is added to get the true edge
    // before measuring the gap of 7.
    EXPECT_EQ(tip.bottom() + 1, button.top() - 7);
    // Centres of integer rectangles are rounded, so even and odd widths can differ by one pixel.
    EXPECT_NEAR(tip.center().x(), button.center().x(), 1);
    EXPECT_EQ(b->overlayToolTipPanel()->text(), "Save Image (Ctrl+S)");
    sendLeave(b);
    EXPECT_EQ(b->overlayToolTipPanel(), nullptr);

    // Leaving before the delay shows nothing.
    sendEnter(b);
    // Makes sure a delay was really running; otherwise the checks after leaving would pass without
    // testing anything.
    ASSERT_TRUE(b->isToolTipPending());
    sendLeave(b);
    EXPECT_FALSE(b->isToolTipPending()) << "the delay runs on after the pointer left";
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_EQ(b->overlayToolTipPanel(), nullptr);

    // Hiding the window closes a shown tip.
    sendEnter(b);
    // Shows the tip directly, without waiting for the delay.
    b->showOverlayToolTip();
    ASSERT_NE(b->overlayToolTipPanel(), nullptr);
    host.window.hide();
    EXPECT_EQ(b->overlayToolTipPanel(), nullptr);
}

// The host lacks the stay-on-top flag here, so even an explicit request opens no panel and the
// desktop tip keeps its text.
TEST(CaptureToolbarButton, OrdinaryWindowsKeepTheDesktopTip) {
    OverlayHost host(false, Qt::Window);
    sendEnter(host.button);
    host.button->showOverlayToolTip();
    EXPECT_EQ(host.button->overlayToolTipPanel(), nullptr);
    EXPECT_EQ(host.button->toolTip(), "Save Image (Ctrl+S)");
}

// An immediate button uses its own panel even in an ordinary window, which is why its desktop tip
// text is empty.
TEST(CaptureToolbarButton, ImmediateTipShowsOnEntryBelowAndReplacesTheDesktopTip) {
    OverlayHost host(true, Qt::Window);
    CaptureToolbarButton* b = host.button;
    EXPECT_TRUE(b->toolTip().isEmpty());
    sendEnter(b);
    ASSERT_NE(b->overlayToolTipPanel(), nullptr);
    const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_EQ(b->overlayToolTipPanel()->geometry().top(), button.bottom() + 1 + 7);
    // The panel must not catch mouse events meant for what lies beneath it.
    EXPECT_TRUE(b->overlayToolTipPanel()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The tip the desktop shows after a rest of the pointer comes as a tool-tip event; over the capture
// overlay the button's own panel is the tip, so the desktop's must not appear beside it.
TEST(CaptureToolbarButton, OnlyOneTipShowsAtATime) {
    struct Case {
        const char* name;
        Qt::WindowFlags flags;
        bool desktopTip;
    };
    for (const Case& c :
         {Case{"overlay window", Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, false},
          Case{"ordinary window", Qt::Window, true}}) {
        SCOPED_TRACE(c.name);
        OverlayHost host(false, c.flags);
        CaptureToolbarButton* b = host.button;
        sendEnter(b);
        const QPoint local = b->rect().center();
        // Imitates the event Qt sends when the pointer has rested on a widget, so the test need
        // not wait for it.
        QHelpEvent rest(QEvent::ToolTip, local, b->mapToGlobal(local));
        QApplication::sendEvent(b, &rest);
        EXPECT_EQ(QToolTip::isVisible(), c.desktopTip);
        if (c.desktopTip) {
            EXPECT_EQ(QToolTip::text(), "Save Image (Ctrl+S)");
        }
        // The desktop tip belongs to the application and not to this host, so it is taken down
        // explicitly.
        QToolTip::hideText();
        sendLeave(b);
    }
}
