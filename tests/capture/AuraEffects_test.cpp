/*
 * Checks the glow border, dimming, hint pill, cursor and ripple drawn around a capture selection,
 * mostly by asking for a frame or position at a given time or point instead of waiting for an
 * animation. The border's frameAt() turns seconds into angles, widths and opacity, and
 * renderFrame() paints such a frame, so both can be tested without a clock. The reduced motion
 * override and the cursor frame index are shared by the whole process, so each test that sets them
 * puts them back.
 */
#include "capture/chrome/AuraBorderView.h"
#include "capture/chrome/AuraCursor.h"
#include "capture/chrome/AuraDimView.h"
#include "capture/chrome/AuraHintPillView.h"
#include "capture/chrome/AuraRipple.h"
#include "platform/Appearance.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Holds the override for one scope. The destructor clears it to nullopt, also when a failed ASSERT
// leaves the test early, so the next test doesn't inherit it.
struct ReducedMotion {
    explicit ReducedMotion(bool on) { Appearance::setReduceMotionOverride(on); }
    ~ReducedMotion() { Appearance::setReduceMotionOverride(std::nullopt); }
};
} // namespace

// The view reaches 40 pixels past the selection on each side to leave room for the glow: x 100
// becomes 60 and width 300 becomes 380, while innerRect() gives the selection in the view's own
// coordinates. The radius is capped at half the shorter side, so a width of 16 turns 12 into 8.
TEST(AuraEffects, BorderPlacementAndRadius) {
    ReducedMotion motion(false);
    QWidget host;
    auto* border = new AuraBorderView(12, 8, 2, 8, &host);
    border->updateRect(QRectF(100, 100, 300, 200));
    EXPECT_EQ(border->geometry(), QRect(60, 60, 380, 280));
    EXPECT_EQ(border->innerRect(), QRectF(40, 40, 300, 200));
    EXPECT_DOUBLE_EQ(border->effectiveRadius(), 12);
    border->updateRect(QRectF(100, 100, 16, 200)); // narrower than twice the radius
    EXPECT_DOUBLE_EQ(border->effectiveRadius(), 8);
    EXPECT_TRUE(border->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(border->isAnimating());
    EXPECT_TRUE(border->hasStrokeAnimation());
    AuraBorderView glowOnly(0, 14, 0, 14);
    EXPECT_FALSE(glowOnly.hasStrokeAnimation());
}

TEST(AuraEffects, BorderFrames) {
    ReducedMotion motion(false);
    AuraBorderView border(12, 8, 2, 8);
    const auto start = border.frameAt(0);
    EXPECT_DOUBLE_EQ(start.glowAngle, 0);
    EXPECT_DOUBLE_EQ(start.breathe, 0.6);
    EXPECT_DOUBLE_EQ(start.glowLineWidth, 8);
    EXPECT_DOUBLE_EQ(start.glowOpacity, 0.4);
    // Half of the 7 s turn gives 180 degrees. The breathing runs from 0.6 at the start to 1 at 2.4
    // s, and the width from 8 to 10 at 3.1 s, each on its own period.
    const auto later = border.frameAt(3.5);
    EXPECT_NEAR(later.glowAngle, 180, 1e-9) << "the glow turns once in 7 s";
    EXPECT_NEAR(border.frameAt(2.4).breathe, 1, 1e-9);
    EXPECT_NEAR(border.frameAt(3.1).glowLineWidth, 10, 1e-9);
    EXPECT_NEAR(border.frameAt(2.25).strokeAngle, -180, 1e-9) << "the outline turns the other way in 4.5 s";
    // The pulse peaks at 0.6 and widens the glow, then hands back.
    EXPECT_GT(border.frameAt(0, 0.9 * 0.4).glowOpacity, 0.55);
    // The first argument stays 0 so that only the pulse, timed by the second, changes the frame.
    // At 0.18 s the width is above 9.6, and by 1.0 s the opacity is back at its resting 0.4.
    EXPECT_GT(border.frameAt(0, 0.9 * 0.2).glowLineWidth, 8 * 1.2);
    EXPECT_DOUBLE_EQ(border.frameAt(0, 1.0).glowOpacity, 0.4);
}

// With reduced motion the time is ignored: 5 s gives the same angle as 0, breathing rests at its
// full 1, and pulse() starts nothing. The ripple creates no child widget at all.
TEST(AuraEffects, ReducedMotionKeepsTheBorderStill) {
    ReducedMotion motion(true);
    AuraBorderView border(12, 8, 2, 8);
    EXPECT_FALSE(border.isAnimating());
    border.pulse();
    EXPECT_FALSE(border.isAnimating());
    const auto frame = border.frameAt(5);
    EXPECT_DOUBLE_EQ(frame.glowAngle, 0);
    EXPECT_DOUBLE_EQ(frame.breathe, 1);
    EXPECT_DOUBLE_EQ(frame.glowLineWidth, 8);
    QWidget host;
    playAuraRipple(&host, {50, 50});
    EXPECT_TRUE(host.children().isEmpty());
}

TEST(AuraEffects, GlowRepaintsOnlyAroundTheRectangle) {
    ReducedMotion motion(false);
    AuraBorderView border(0, 14, 0, 14);
    border.updateRect(QRectF(0, 0, 1920, 1080));
    // The region is a ring around the outline. Its rectangles don't overlap, so their areas add up
    // to the repainted pixels, which must stay under a quarter of the view.
    const QRegion region = border.glowRegion();
    qint64 area = 0;
    for (const QRect& r : region)
        area += qint64(r.width()) * r.height();
    const qint64 whole = qint64(border.width()) * border.height();
    EXPECT_LT(area, whole / 4);
    EXPECT_FALSE(region.contains(border.rect().center()));
    // The glow is drawn on the outline and fades away from it.
    QImage image(border.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    border.renderFrame(painter, border.frameAt(0));
    painter.end();
    // Samples the middle of the top edge, 3 pixels outside the outline and then 80 inside it,
    // where nothing of the glow may be left.
    const int onEdge = qAlpha(image.pixel(border.width() / 2, int(AuraBorderView::margin) - 3));
    const int inside = qAlpha(image.pixel(border.width() / 2, int(AuraBorderView::margin) + 80));
    EXPECT_GT(onEdge, 20);
    EXPECT_EQ(inside, 0);
}

TEST(AuraEffects, DimViewCutsOutTheSelection) {
    AuraDimView dim;
    dim.resize(200, 200);
    // A painter path fills by the odd-even rule unless told otherwise, so the inner rectangle,
    // covered twice, becomes a hole. Outside it the alpha is 0.42 * 255, rounded to 107.
    QPainterPath path;
    path.addRect(0, 0, 200, 200);
    path.addRect(50, 50, 100, 100);
    dim.setDimPath(path, 0.42);
    const QImage image = dim.grab().toImage();
    EXPECT_NEAR(qAlpha(image.pixel(10, 10)), qRound(0.42 * 255), 1);
    EXPECT_EQ(qAlpha(image.pixel(100, 100)), 0);
    EXPECT_TRUE(dim.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(AuraEffects, HintPillFollowsThePointerAndFlips) {
    const QRectF area(0, 0, 1000, 800);
    const QSizeF pill(150, 30);
    struct Case {
        const char* what;
        QPointF pointer, origin;
    };
    // The pill sits 18 right of and 16 below the pointer. At x 900 it would end at 900 + 18 + 150
    // = 1068, past 1000, so it moves to 900 - 18 - 150 = 732. At y 760 it would end at 806, past
    // 800, so it moves to 760 - 18 - 30 = 712. The axes flip independently.
    const Case cases[] = {
        {"lower right of the pointer", {300, 300}, {318, 316}},
        {"near the right edge: left", {900, 300}, {732, 316}},
        {"near the bottom edge: above", {300, 760}, {318, 712}},
        {"both", {900, 760}, {732, 712}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuraHintPillView::pillOrigin(c.pointer, area, pill), c.origin) << c.what;
    QWidget host;
    auto* view = new AuraHintPillView("Select an area to ask AI", &host);
    EXPECT_DOUBLE_EQ(view->pillSize().height(), 30);
    view->move(QPointF(300, 300), area);
    EXPECT_EQ(view->pillGeometry().topLeft(), QPointF(318, 316));
}

TEST(AuraEffects, CursorFrames) {
    Appearance::setReduceMotionOverride(false);
    prepareAuraCursorFrames();
    ASSERT_EQ(auraCursorBuiltFrameCount(), 36);
    // The index is a shared value returned by reference and wraps at the 36 built frames, so 37
    // shows frame 1. Equal cache keys mean the same pixmap is reused and not drawn again; the
    // other cursor variant has its own.
    auraCursorFrameIndex() = 1;
    const qint64 frame1 = auraCursor(false).pixmap().cacheKey();
    auraCursorFrameIndex() = 37;
    EXPECT_EQ(auraCursor(false).pixmap().cacheKey(), frame1);
    EXPECT_NE(auraCursor(true).pixmap().cacheKey(), frame1);
    EXPECT_EQ(auraCursor(false).hotSpot(), QPoint(4, 4));
    auraCursorFrameIndex() = 0;
    Appearance::setReduceMotionOverride(std::nullopt);
    for (const auto& [phase, shown] : {std::pair{0.0, true}, {0.5, false}, {0.64, false}, {0.9, true}})
        EXPECT_EQ(auraCursorShowsSecondStar(phase), shown) << phase;
}

TEST(AuraEffects, RippleRemovesItself) {
    ReducedMotion motion(false);
    QWidget host;
    // A null host is accepted and leaves nothing behind, so the one child counted below comes from
    // the second call.
    playAuraRipple(nullptr, {0, 0});
    playAuraRipple(&host, {50, 50});
    ASSERT_EQ(host.findChildren<QWidget*>().size(), 1);
    EXPECT_TRUE(host.findChildren<QWidget*>()[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // A widget released with deleteLater() goes only once its deferred delete event is
            // delivered, so each poll delivers those events before it looks.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return host.findChildren<QWidget*>().isEmpty();
        },
        30000))
        << "the ripple stayed";
}
