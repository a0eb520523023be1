#include "ai/actions/AIActionRailView.h"

#include <gtest/gtest.h>

namespace {

const QRectF screen(0, 0, 1000, 800);
const QSizeF full(190, 102), compact(44, 102);

} // namespace

TEST(AIActionRailPlacement, outsideSidesCompactFormAndInsideTab) {
    using C = AIActionRailCorner;
    struct Case {
        QRectF selection;
        QList<QRectF> obstacles;
        C corner;
        QRectF frame;
        std::optional<C> side;
        bool compact;
        std::optional<QRectF> tab;
    };
    const Case cases[] = {
        // Room on the trailing side: top edges line up.
        {{100, 300, 300, 200}, {}, C::trailing, {408, 398, 190, 102}, C::trailing, false, std::nullopt},
        // No room on the right: the leading side.
        {{700, 300, 280, 200}, {}, C::trailing, {502, 398, 190, 102}, C::leading, false, std::nullopt},
        // Only the compact form fits beside it.
        {{100, 300, 750, 200}, {}, C::trailing, {858, 398, 44, 102}, C::trailing, true, std::nullopt},
        // The toolbar is in the way: the rail moves above it.
        {{100, 300, 300, 200},
         {{350, 420, 440, 40}},
         C::trailing,
         {408, 468, 190, 102},
         C::trailing,
         false,
         std::nullopt},
        // A selection filling the screen: a tab in its corner, the full rail next to it.
        {{0, 0, 1000, 800}, {}, C::trailing, {786, 674, 190, 102}, std::nullopt, false, QRectF(940, 740, 36, 36)},
        {{0, 0, 1000, 800}, {}, C::leading, {24, 674, 190, 102}, std::nullopt, false, QRectF(24, 740, 36, 36)},
    };
    for (const Case& c : cases) {
        const AIActionRailPlacement p =
            AIActionRailView::placement(c.selection, screen, c.obstacles, full, compact, c.corner);
        EXPECT_EQ(p.frame, c.frame) << c.selection.x() << "," << c.selection.width();
        EXPECT_EQ(p.side, c.side);
        EXPECT_EQ(p.isCompact, c.compact);
        EXPECT_EQ(p.tabFrame, c.tab);
    }
}

TEST(AIActionRail, digitsReachOnlyTheFirstNineActions) {
    AIActionRailView rail(true);
    for (int i = 0; i < 11; ++i)
        rail.actions.append(AIAction{QString::number(i), QStringLiteral("Action %1").arg(i)});
    rail.rebuildButtons();
    QStringList triggered;
    rail.onActionTriggered = [&](const AIAction& a) { triggered.append(a.id); };
    for (int index : {0, 8, 9, -1})
        rail.triggerAction(index);
    EXPECT_EQ(triggered, (QStringList{QStringLiteral("0"), QStringLiteral("8")}));
}
