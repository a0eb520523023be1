/*
 * Builds the settings widgets directly and checks the heights, parents, layouts and colours they
 * report. The pane is shown and its events processed before it is measured, because its positions
 * exist once the layout has run; the other widgets are read without being shown. Expected colours
 * come from the same dynamic colours, resolved for light (false) or dark (true), so a palette
 * change does not break the tests. The last test covers the builder functions, which hand back
 * widgets that the caller must delete.
 */
#include "ui/LinkButton.h"
#include "ui/SettingsBuilders.h"
#include "ui/SettingsCardBox.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsIconBadge.h"
#include "ui/SettingsNavigationRow.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include "UiTestSupport.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(SettingsBlocks, RowHeightFollowsTheDetailLine) {
    struct Case {
        // No value and an empty string must give the same row: 36 high and without a detail label.
        std::optional<QString> detail;
        // The caller may pass a finished label in place of text. It counts as a detail line, so
        // the height is 48 even though the text is absent.
        bool readyLabel;
        int height;
        bool hasDetail;
    } cases[] = {
        {std::nullopt, false, 36, false},
        {QString(), false, 36, false},
        {QStringLiteral("Shown below the title"), false, 48, true},
        {std::nullopt, true, 48, true},
    };
    for (const Case& c : cases) {
        auto* ready = c.readyLabel ? new SystemLabel(QStringLiteral("ready"), 11) : nullptr;
        // The height is read without showing the row, so it has to be settled by the constructor.
        SettingsRow row(QStringLiteral("Title"), c.detail, ready, new QCheckBox);
        EXPECT_EQ(row.height(), c.height);
        EXPECT_EQ(row.detailLabel() != nullptr, c.hasDetail);
        // With plain text the row makes its own label, so its existence is all that can be
        // checked; a label passed in must be the very object returned.
        if (ready) {
            EXPECT_EQ(row.detailLabel(), ready);
        }
    }
}

TEST(SettingsBlocks, GroupBodiesAndFootnotes) {
    {
        auto* stack = new QWidget;
        auto* layout = new QVBoxLayout(stack);
        SettingsGroup group(QStringLiteral("General"), SettingsGroupBody::card(stack, 4, 0, 4, 0),
                            QStringLiteral("A footnote"));
        EXPECT_EQ(group.bodyView(), group.card());
        // The host is the content's own layout, not a wrapper's.
        EXPECT_EQ(group.contentStackHost(), layout);
        EXPECT_EQ(stack->parentWidget(), group.card());
        ASSERT_NE(group.footnoteLabel(), nullptr);
        EXPECT_TRUE(group.footnoteLabel()->wordWrap());
        EXPECT_EQ(group.headerLabel()->text(), QStringLiteral("General"));
    }
    {
        auto* plain = new QWidget;
        new QVBoxLayout(plain);
        SettingsGroup group(QStringLiteral("Plain"), SettingsGroupBody::plain(plain), QString());
        EXPECT_EQ(group.footnoteLabel(), nullptr);
        // This content has a box layout too, yet a plain body reports no host: that is kept for
        // cards.
        EXPECT_EQ(group.contentStackHost(), nullptr);
        // This also holds when card() is null, so the search on the next line is what rules out a
        // card inside the group.
        EXPECT_FALSE(group.isAncestorOf(group.card()));
        EXPECT_EQ(group.findChildren<SettingsCardBox*>().size(), 0);
    }
    {
        // A card whose content is not a stack has no stack host.
        SettingsGroup group(QStringLiteral("Label"), SettingsGroupBody::card(new QLabel(QStringLiteral("x")), 0, 0, 0, 0));
        EXPECT_EQ(group.contentStackHost(), nullptr);
    }
    {
        auto* accessory = new LinkButton(QStringLiteral("Hide"));
        SettingsGroup group(QStringLiteral("Header"), SettingsGroupBody::plain(new QWidget), {}, accessory);
        // label, spacer, accessory
        ASSERT_EQ(group.headerStack()->count(), 3);
        EXPECT_EQ(group.headerStack()->itemAt(2)->widget(), accessory);
    }
}

TEST(SettingsBlocks, NavigationRowSendsOnReleaseInsideOnly) {
    SettingsNavigationRow row(nullptr, QStringLiteral("OpenRouter"), std::nullopt, {}, QStringLiteral("chevron.right"));
    // The width matters below: x = 10 and x = 20 lie inside the row, x = 400 lies outside.
    row.resize(300, row.height());
    EXPECT_EQ(row.height(), 40);
    // Unlike SettingsRow, this row keeps a detail label without a detail and hides it. The row
    // itself is not shown, so isVisible() would be false either way; isVisibleTo() asks about the
    // label's own state.
    EXPECT_FALSE(row.detailLabel()->isVisibleTo(&row));
    QSignalSpy clicked(&row, &QAbstractButton::clicked);
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(sameColor(row.currentBackground(), DynamicColor(SystemColor::text, 0.07).resolve(false)));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(10, 10));
    // Leaving the row with the button down does not cancel the press for good: coming back before
    // the release still clicks, which takes the count from 0 to 1.
    QTest::mouseMove(&row, QPoint(400, 10));
    QTest::mouseMove(&row, QPoint(20, 10));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicked.count(), 1);

    SettingsNavigationRow withDetail(nullptr, QStringLiteral("A"), QStringLiteral("B"), {}, QStringLiteral("chevron.right"));
    EXPECT_EQ(withDetail.height(), 48);
    // Hovering without a press gives the fainter tint, 0.045 against 0.07.
    sendEnter(&withDetail);
    EXPECT_TRUE(sameColor(withDetail.currentBackground(), DynamicColor(SystemColor::text, 0.045).resolve(false)));
}

TEST(SettingsBlocks, PaneKeepsContentAtItsMaximumWidthFromTheLeadingEdge) {
    auto* content = new QWidget;
    content->setMinimumHeight(40);
    SettingsPane pane({content}, 562);
    pane.resize(1000, 600);
    pane.show();
    QCoreApplication::processEvents();
    const QPoint origin = content->mapTo(pane.documentView(), QPoint(0, 0));
    // Extra width stays on the trailing side: centred in 1000, content 562 wide would start at
    // 219.
    EXPECT_EQ(origin.x(), 24);
    EXPECT_EQ(origin.y(), 4);
    EXPECT_EQ(content->width(), 562);
    pane.resize(400, 600);
    QCoreApplication::processEvents();
    // Below the maximum the content shrinks with the pane, less 24 on each side: 400 - 48 = 352.
    EXPECT_EQ(content->width(), 400 - 48);
    pane.removeAllArrangedViews();
    EXPECT_EQ(pane.stackView()->count(), 0);
}

TEST(SettingsBlocks, CardsAndBadgesRepaintForTheAppearance) {
    // Both widgets are made before either appearance is set, so they must follow later changes and
    // not keep the colours they were built with.
    SettingsCardBox card;
    SettingsIconBadge badge(QStringLiteral("sparkles"), 28, 7, 13, 15, SymbolWeight::medium, SystemColor::purple);
    {
        ScopedAppearance light(false);
        EXPECT_TRUE(sameColor(card.backgroundColor(), Appearance::color(SystemColor::controlBackground, false)));
        EXPECT_TRUE(sameColor(card.borderColor(), Appearance::withAlpha(Qt::black, 0.08)));
        EXPECT_TRUE(sameColor(badge.currentBackground(), DynamicColor(SystemColor::purple, 0.12).resolve(false)));
    }
    {
        ScopedAppearance dark(true);
        EXPECT_TRUE(sameColor(card.backgroundColor(), Appearance::withAlpha(Qt::white, 0.04)));
        EXPECT_TRUE(sameColor(card.borderColor(), Appearance::withAlpha(Qt::white, 0.08)));
        EXPECT_TRUE(sameColor(badge.currentBackground(), DynamicColor(SystemColor::purple, 0.12).resolve(true)));
    }
    badge.setTint(SystemColor::green, 0.3);
    // Both scopes have ended here, and the expected colour is the light one again.
    EXPECT_TRUE(sameColor(badge.currentBackground(), DynamicColor(SystemColor::green, 0.3).resolve(false)));
    EXPECT_EQ(badge.size(), QSize(28, 28));

    SettingsIconBadge unknown(QStringLiteral("no.such.symbol"), 28, 7, 13, 15, SymbolWeight::medium, SystemColor::blue);
    // An unknown symbol name leaves the badge without an image; building it still succeeds.
    EXPECT_FALSE(unknown.imageView()->hasImage());
}

TEST(SettingsBuilders, BuildTheDocumentedStructure) {
    auto* empty = makeSettingsCardStack({});
    EXPECT_EQ(empty->layout()->count(), 0);
    delete empty;

    auto* a = new QLabel(QStringLiteral("a"));
    auto* b = new QLabel(QStringLiteral("b"));
    std::unique_ptr<SettingsCardBox> stack(makeSettingsCardStack({a, b}));
    EXPECT_EQ(stack->layout()->count(), 2);
    EXPECT_EQ(stack->layout()->spacing(), 0);

    std::unique_ptr<SettingsCardBox> card(makeSettingsCard(new QLabel(QStringLiteral("x"))));
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(14, 14, 14, 14));

    auto* title = new SystemLabel(QStringLiteral("Account"), 13);
    std::unique_ptr<QWidget> header(makeSettingsHeaderRow(nullptr, title, {}, {}));
    // The title was made at 13 points; the header row restyles the label it is given to 14 points,
    // demi-bold.
    EXPECT_EQ(title->font().pointSizeF(), Appearance::systemFont(14).pointSizeF());
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    auto* trailing = header->findChild<QHBoxLayout*>(QStringLiteral("trailingStack"));
    // The trailing stack is found by its object name and must exist even with nothing to hold.
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ(trailing->count(), 0);
    // The text stack holds only the title.
    EXPECT_EQ(header->findChildren<SystemLabel*>().size(), 1);

    std::unique_ptr<QWidget> iconRow(makeSettingsIconLabelRow(QStringLiteral("link"), QStringLiteral("Upload"),
                                                              SystemColor::controlAccent));
    EXPECT_EQ(iconRow->height(), 32);
    EXPECT_EQ(iconRow->findChild<SymbolView*>()->width(), 18);

    std::unique_ptr<QWidget> inset(settingsInsetContainer(new QLabel));
    EXPECT_EQ(inset->layout()->contentsMargins(), QMargins(4, 0, 4, 0));

    const QImage* link = settingsExternalLinkImage();
    ASSERT_NE(link, nullptr);
    // Repeated calls return the same image, so callers must not delete it.
    EXPECT_EQ(link, settingsExternalLinkImage());
    EXPECT_FALSE(link->isNull());
    // The transparent margin is cut off: the glyph touches every edge.
    EXPECT_GT(qAlpha(link->pixel(link->width() - 1, 0)) + qAlpha(link->pixel(link->width() - 2, 0)), 0);
}
