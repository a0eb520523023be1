#include "ai/actions/AIActionRailView.h"
#include "ai/actions/ResultPanelController.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(ResultPanel, StatusTable) {
    struct Case {
        QString text;
        bool done;
        QString status;
    };
    const QList<Case> cases{
        {QStringLiteral("Hello world"), true, QStringLiteral("Ready · 2 words · 11 chars")},
        {QStringLiteral("Hello"), false, QStringLiteral("Streaming… · 1 word · 5 chars")},
        {QStringLiteral("   "), true, QStringLiteral("Ready · 0 words · 3 chars")},
        {QString(), true, QStringLiteral("Ready")},
        {QString(), false, QStringLiteral("Streaming…")},
        {QStringLiteral("\nHello \t\n world"), true, QStringLiteral("Ready · 2 words · 15 chars")},
        // A family emoji joined by ZWJs is one character; CR LF is one character.
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 ok"), true,
         QStringLiteral("Ready · 2 words · 4 chars")},
        {QStringLiteral("a\r\nb"), true, QStringLiteral("Ready · 2 words · 3 chars")},
        // A no-break space separates words like any white space.
        {QStringLiteral("a\u00A0b"), true, QStringLiteral("Ready · 2 words · 3 chars")},
    };
    for (const Case& c : cases) {
        ResultPanelController panel("Explain", "m", "sparkles", {}, {}, {});
        panel.update(c.text, c.done);
        EXPECT_EQ(panel.statusLine(), c.status) << c.text.toStdString();
        EXPECT_EQ(ResultPanelController::statusText(c.text, c.done), c.status);
    }
}

TEST(ResultPanel, CopyTakesTheSelectionAndEveryButtonDismisses) {
    QStringList copied, inserted;
    int dismissed = 0;
    ResultPanelController panel(
        "Explain", "m", "no.such.symbol", [&](const QString& t) { inserted << t; },
        [&](const QString& t) { copied << t; }, {});
    panel.onDismiss = [&] { ++dismissed; };
    panel.update(QStringLiteral("Hello world"), true);
    EXPECT_FALSE(panel.contentView()->findChild<QPushButton*>("result-continue"));

    QTextCursor cursor = panel.textView()->textCursor();
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    panel.textView()->setTextCursor(cursor);
    // Ctrl+C in the text goes through the panel.
    QTest::keyClick(panel.textView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied, QStringList{"world"});
    EXPECT_EQ(dismissed, 1);
    panel.textView()->moveCursor(QTextCursor::End);
    panel.contentView()->findChild<QPushButton*>("result-copy")->click();
    EXPECT_EQ(copied.last(), QStringLiteral("Hello world"));
    QTest::keyClick(panel.textView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(inserted, QStringList{"Hello world"});
    QTest::keyClick(panel.textView(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 4);

    // An error without answer: the message is copied, but never inserted.
    ResultPanelController failed("Explain", "m", "sparkles", [&](const QString& t) { inserted << t; }, {}, {});
    failed.update(QString(), true);
    failed.showError(QStringLiteral("Network lost"));
    EXPECT_EQ(failed.text(), QStringLiteral("Network lost"));
    EXPECT_EQ(failed.statusLine(), QStringLiteral("Error: Network lost"));
    EXPECT_FALSE(failed.contentView()->findChild<QPushButton*>("result-insert")->isEnabled());
    failed.insertTapped();
    EXPECT_EQ(inserted.size(), 1);
}

TEST(AIActionRail, PreferredSizesAndRows) {
    struct Case {
        int actions;
        QSizeF full, compact;
        int rows;
    };
    const Case cases[] = {{0, {196, 112}, {44, 86}, 2}, {1, {196, 112}, {44, 86}, 2}, {12, {196, 368}, {44, 342}, 10}};
    for (const Case& c : cases) {
        AIActionRailView rail(true);
        for (int i = 0; i < c.actions; ++i)
            rail.actions << AIAction{QStringLiteral("id%1").arg(i), QStringLiteral("Action %1").arg(i)};
        rail.rebuildButtons();
        EXPECT_EQ(rail.preferredSize(false), c.full) << c.actions;
        EXPECT_EQ(rail.preferredSize(true), c.compact) << c.actions;
        EXPECT_EQ(rail.rowButtons().size(), c.rows) << c.actions;
        EXPECT_TRUE(rail.findChild<QAbstractButton*>("ai-chat"));
        EXPECT_EQ(rail.findChild<QAbstractButton*>("ai-manage") != nullptr, c.actions == 0);
        if (c.actions > 0) {
            auto* first = qobject_cast<AIActionRailRowButton*>(rail.findChild<QAbstractButton*>("ai-action-id0"));
            ASSERT_TRUE(first);
            EXPECT_EQ(first->shortcut(), QStringLiteral("1"));
            EXPECT_EQ(first->toolTip(), QStringLiteral("Action 0 (1)"));
        }
        EXPECT_FALSE(rail.findChild<QAbstractButton*>("ai-action-id9"));
    }
}

TEST(AIActionRail, TabAndCollapse) {
    AIActionRailView rail(true);
    rail.actions << AIAction{QStringLiteral("a"), QStringLiteral("A")};
    int changes = 0;
    rail.onExpansionChanged = [&] { ++changes; };
    rail.collapseToTab(); // not collapsible: nothing
    EXPECT_EQ(changes, 0);
    rail.isCollapsible = true;
    rail.isExpanded = false;
    rail.rebuildButtons();
    auto* tab = rail.findChild<QAbstractButton*>("ai-tab");
    ASSERT_TRUE(tab);
    tab->click();
    EXPECT_TRUE(rail.isExpanded);
    EXPECT_EQ(changes, 1);
    auto* collapse = rail.findChild<QAbstractButton*>("ai-collapse");
    ASSERT_TRUE(collapse);
    collapse->click();
    EXPECT_FALSE(rail.isExpanded);
    EXPECT_EQ(changes, 2);
}
