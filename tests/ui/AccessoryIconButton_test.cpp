/*
 * Checks a small square icon button from the outside: its texts and size, the background and tint
 * it reports in each state, its click signal and its choice of symbol. makeButton builds the same
 * 24-pixel button for the tests, which reach hover and press through synthetic events and
 * selection through setSelected. Expected colours are resolved from system colours, and where a
 * test compares light with dark it holds a ScopedAppearance while it reads the button's own
 * colours.
 */
#include "ui/AccessoryIconButton.h"

#include "UiTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// With no tip the constructor gets nullopt, not an empty string; that is the case in which the
// tooltip comes from the label.
std::unique_ptr<AccessoryIconButton> makeButton(std::optional<QString> tip = std::nullopt) {
    return std::make_unique<AccessoryIconButton>(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), tip, 13,
                                                 SymbolWeight::regular, 24);
}

} // namespace

TEST(AccessoryIconButton, ToolTipFallsBackToTheAccessibilityLabelAndSizeStaysSquare) {
    auto b = makeButton();
    EXPECT_EQ(b->toolTip(), QStringLiteral("Copy"));
    EXPECT_EQ(b->accessibleName(), QStringLiteral("Copy"));
    // An equal minimum and maximum pin the button to 24 by 24, so a layout can neither stretch nor
    // squeeze it.
    EXPECT_EQ(b->minimumSize(), QSize(24, 24));
    EXPECT_EQ(b->maximumSize(), QSize(24, 24));
    auto c = makeButton(QStringLiteral("Copy to Clipboard"));
    EXPECT_EQ(c->toolTip(), QStringLiteral("Copy to Clipboard"));
}

TEST(AccessoryIconButton, StateTableGivesBackgroundAndTint) {
    for (bool dark : {false, true}) {
        ScopedAppearance appearance(dark);
        auto b = makeButton();
        b->refreshAppearance();
        // Resolves with the same dark flag as the scope above, so each row names a system colour
        // and opacity once and is checked in both appearances.
        auto col = [dark](SystemColor c, qreal a = 1.0) { return DynamicColor(c, a).resolve(dark); };
        struct Case {
            bool selected, hovered, pressed;
            QColor background, tint;
        } cases[] = {
            {false, false, false, QColor(Qt::transparent), col(SystemColor::secondaryLabel)},
            {false, true, false, col(SystemColor::text, 0.08), col(SystemColor::label)},
            {true, false, false, col(SystemColor::controlAccent, 0.14), col(SystemColor::controlAccent)},
            {true, true, false, col(SystemColor::controlAccent, 0.22), col(SystemColor::controlAccent)},
            // A held press wins even over selection.
            {true, true, true, col(SystemColor::text, 0.14), col(SystemColor::label)},
            {false, false, true, col(SystemColor::text, 0.14), col(SystemColor::label)},
        };
        for (const Case& c : cases) {
            // A new button for each row, so that hover or press from one row cannot leak into the
            // next.
            auto btn = makeButton();
            btn->resize(24, 24);
            btn->setSelected(c.selected);
            if (c.hovered)
                sendEnter(btn.get());
            // The press is left held while the colours are read; the release comes only after the
            // checks.
            if (c.pressed)
                QTest::mousePress(btn.get(), Qt::LeftButton, {}, QPoint(12, 12));
            SCOPED_TRACE(testing::Message() << "dark=" << dark << " sel=" << c.selected << " hov=" << c.hovered
                                            << " press=" << c.pressed);
            EXPECT_TRUE(sameColor(btn->currentBackgroundColor(), c.background))
                << btn->currentBackgroundColor().name(QColor::HexArgb).toStdString();
            EXPECT_TRUE(sameColor(btn->currentTintColor(), c.tint));
            if (c.pressed) {
                QTest::mouseRelease(btn.get(), Qt::LeftButton, {}, QPoint(12, 12));
                EXPECT_FALSE(btn->isPressed());
                // After release the selected/hover look returns.
                EXPECT_FALSE(sameColor(btn->currentBackgroundColor(), c.background));
            }
        }
    }
}

TEST(AccessoryIconButton, ClickSendsTheActionAndLeavingRestoresTheNormalLook) {
    auto b = makeButton();
    b->resize(24, 24);
    QSignalSpy clicked(b.get(), &QAbstractButton::clicked);
    sendEnter(b.get());
    QTest::mouseClick(b.get(), Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(clicked.count(), 1);
    sendLeave(b.get());
    // Only the opacity is compared, since the red, green and blue of a fully transparent colour do
    // not show.
    EXPECT_EQ(b->currentBackgroundColor().alpha(), 0);
    EXPECT_TRUE(sameColor(b->currentTintColor(), Appearance::color(SystemColor::secondaryLabel, b.get())));
}

TEST(AccessoryIconButton, AppearanceChangeReResolvesColoursWithoutOtherEvents) {
    auto b = makeButton();
    // Selected, so that the tint is the accent colour the expectations below resolve.
    b->setSelected(true);
    QColor lightTint, darkTint;
    {
        ScopedAppearance light(false);
        lightTint = b->currentTintColor();
        // Nested inside the light scope on purpose: the same button is read again with nothing
        // sent to it in between. Both scopes have ended when the results are compared, so the
        // expected colours name light and dark explicitly.
        ScopedAppearance dark(true);
        darkTint = b->currentTintColor();
    }
    EXPECT_TRUE(sameColor(lightTint, Appearance::color(SystemColor::controlAccent, false)));
    EXPECT_TRUE(sameColor(darkTint, Appearance::color(SystemColor::controlAccent, true)));
}

TEST(AccessoryIconButton, UnknownSymbolKeepsThePreviousImage) {
    auto b = makeButton();
    b->setSymbol(QStringLiteral("not.a.symbol"), QStringLiteral("x"), 13, SymbolWeight::regular);
    EXPECT_EQ(b->symbolName(), QStringLiteral("doc.on.doc"));
    // A known name does replace the symbol, which shows that the call above was refused for its
    // name and not ignored altogether.
    b->setSymbol(QStringLiteral("trash"), QStringLiteral("Delete"), 13, SymbolWeight::regular);
    EXPECT_EQ(b->symbolName(), QStringLiteral("trash"));
    EXPECT_EQ(b->accessibleName(), QStringLiteral("Copy")); // the label is not touched
}
