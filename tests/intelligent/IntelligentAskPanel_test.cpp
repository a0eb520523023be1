#include "intelligent/IntelligentAskPanelView.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// Types into the panel's window as a keyboard does: the events go to the window, which hands them to
// the focused field.
void type(QWindow* window, const QString& text) {
    for (const QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}
} // namespace

TEST(IntelligentAskPanel, KeysThroughTheWindow) {
    IntelligentAskPanelView panel;
    QStringList sent;
    int closes = 0;
    panel.onSend = [&](const QString& text, bool fromSuggestion) {
        EXPECT_FALSE(fromSuggestion);
        sent.append(text);
    };
    panel.onClose = [&] { ++closes; };
    panel.show();
    panel.activateWindow();
    panel.questionField()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QWindow* window = panel.windowHandle();

    type(window, QStringLiteral("what"));
    QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
    type(window, QStringLiteral("is"));
    QTest::keyClick(window, Qt::Key_Return, Qt::AltModifier);
    type(window, QStringLiteral("this"));
    EXPECT_TRUE(sent.isEmpty()) << "Shift+Return and Alt+Return break the line";
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(sent, QStringList{QStringLiteral("what\nis\nthis")});
    EXPECT_TRUE(panel.questionField()->toPlainText().isEmpty());

    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(sent.size(), 1) << "an empty field sends nothing";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST(IntelligentAskPanel, SuggestionChipsSendTheirText) {
    IntelligentAskPanelView panel;
    QList<std::pair<QString, bool>> sent;
    panel.onSend = [&](const QString& text, bool fromSuggestion) { sent.append({text, fromSuggestion}); };
    panel.setSuggestions(std::nullopt);
    for (QPushButton* chip : panel.suggestionButtons())
        EXPECT_FALSE(chip->isEnabled()) << "placeholders while loading";
    panel.setSuggestions(QStringList{QStringLiteral("Explain this"), QStringLiteral("Fix the bug")});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(panel.suggestionButtons()[1]->isVisible());
    EXPECT_FALSE(panel.suggestionButtons()[2]->isVisible());
    QTest::mouseClick(panel.suggestionButtons()[1], Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], std::make_pair(QStringLiteral("Fix the bug"), true));
}

TEST(IntelligentAskPanel, TranscriptHeights) {
    EXPECT_EQ(IntelligentAskPanelView::transcriptHeight(10), 14);
    EXPECT_EQ(IntelligentAskPanelView::transcriptHeight(316.5), 320);
    EXPECT_EQ(IntelligentAskPanelView::transcriptHeight(500), 320);
}
