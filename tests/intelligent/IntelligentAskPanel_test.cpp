#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentQuickChat.h"
#include "intelligent/ScriptedContext.h"
#include "platform/Appearance.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// Types into the panel's window as a keyboard does: the events go to the window, which hands them to
// the focused field.
void type(QWindow* window, const QString& text) {
    for (const QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}

IntelligentSuggestion remembered(const char* text) {
    return {QString::fromUtf8(text), true};
}

IntelligentSuggestion proposed(const char* text) {
    return {QString::fromUtf8(text), false};
}

// Clicks a child of a shown top-level widget the way a mouse does: press and release on its window.
void click(QWidget* target) {
    QWidget* top = target->window();
    const QPoint at = target->mapTo(top, target->rect().center());
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, at);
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
    for (QPushButton* chip : panel.suggestionButtons())
        EXPECT_FALSE(chip->isEnabled()) << "placeholders while loading";
    panel.setSuggestions({remembered("Explain this"), proposed("Fix the bug")}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(panel.suggestionButtons()[1]->isVisible());
    EXPECT_FALSE(panel.suggestionButtons()[2]->isVisible());
    EXPECT_EQ(panel.suggestionButtons()[0]->toolTip(), QStringLiteral("You often send this"));
    EXPECT_TRUE(panel.suggestionButtons()[1]->toolTip().isEmpty());
    click(panel.suggestionButtons()[1]);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], std::make_pair(QStringLiteral("Fix the bug"), true));
}

TEST(IntelligentAskPanel, TranscriptHeights) {
    EXPECT_EQ(IntelligentAskPanelView::transcriptHeight(10), 14);
    EXPECT_EQ(IntelligentAskPanelView::transcriptHeight(316.5), 320);
    EXPECT_EQ(IntelligentAskPanelView::transcriptHeight(500), 320);
}

// New chips fade in one after another; chips already shown (same text and origin) stay put.
TEST(IntelligentAskPanel, SuggestionFades) {
    using List = QList<IntelligentSuggestion>;
    using Delays = QList<std::optional<int>>;
    struct Case {
        const char* name;
        List before;
        bool beforeLoading;
        List after;
        bool afterLoading;
        bool reduceMotion;
        Delays delays;
        int placeholders; // loading slots after the chips
    };
    const List three = {proposed("Summarize this"), proposed("Explain this"), proposed("Extract the text")};
    const List habits = {remembered("Fix this"), remembered("Translate this")};
    const List final = {remembered("Fix this"), remembered("Translate this"), proposed("Explain this")};
    const Case cases[] = {
        {"three new chips", {}, true, three, false, false, {0, 60, 120}, 0},
        {"the same list again", three, false, three, false, false, {{}, {}, {}}, 0},
        {"remembered flag changed", {proposed("Fix this")}, true, {remembered("Fix this")}, true, false, {0}, 2},
        {"reduce motion", {}, true, three, false, true, {{}, {}, {}}, 0},
        {"remembered while loading", {}, true, habits, true, false, {0, 60}, 1},
        {"then the final list", habits, true, final, false, false, {{}, {}, 0}, 0},
    };
    for (const Case& c : cases) {
        Appearance::setReduceMotionOverride(c.reduceMotion);
        IntelligentAskPanelView panel;
        panel.setSuggestions(c.before, c.beforeLoading);
        panel.setSuggestions(c.after, c.afterLoading);
        EXPECT_EQ(panel.chipFadeDelays(), c.delays) << c.name;
        for (int i = 0; i < c.delays.size(); ++i)
            EXPECT_EQ(panel.chipOpacity(i), c.delays[i] ? 0.0 : 1.0) << c.name << " chip " << i;
        int placeholders = 0;
        for (int i = int(c.after.size()); i < 3; ++i)
            placeholders += !panel.suggestionButtons()[i]->isHidden() && !panel.suggestionButtons()[i]->isEnabled();
        EXPECT_EQ(placeholders, c.placeholders) << c.name;
    }
    Appearance::setReduceMotionOverride(std::nullopt);
}

// What the panel shows follows its quick chat, step by step through a real conversation.
TEST(IntelligentAskPanel, StateFollowsTheQuickChat) {
    auto provider = std::make_shared<ScriptedChatProvider>();
    QString model = QStringLiteral("vision-model");
    IntelligentQuickChat::Hooks hooks;
    hooks.makeContext = [&](const QByteArray& png) { return scriptedContext(provider, png, model); };
    QImage region(64, 48, QImage::Format_ARGB32);
    region.fill(Qt::white);
    IntelligentQuickChat chat(region, 1.0, hooks);
    IntelligentAskPanelView panel;
    panel.setQuickChat(&chat);
    panel.onSend = [&](const QString& text, bool) { chat.send(text); };
    panel.setSuggestions({proposed("Summarize this")}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    struct Expected {
        const char* step;
        bool transcript, chips, actions, error;
        const char* send;
        const char* placeholder;
    };
    const auto check = [&](const Expected& e) {
        QTest::qWait(1); // the transcript is rebuilt on the next turn of the event loop
        EXPECT_EQ(panel.transcript()->isVisible(), e.transcript) << e.step;
        EXPECT_EQ(panel.suggestionButtons()[0]->isVisible(), e.chips) << e.step;
        EXPECT_EQ(panel.copyButton()->isVisible(), e.actions) << e.step;
        EXPECT_EQ(!panel.errorText().isEmpty(), e.error) << e.step;
        EXPECT_EQ(panel.sendButton()->text(), QString::fromUtf8(e.send)) << e.step;
        EXPECT_EQ(panel.questionField()->placeholderText(), QString::fromUtf8(e.placeholder)) << e.step;
    };
    check({"fresh", false, true, false, false, "Send", "Ask about this…"});
    model.clear();
    click(panel.suggestionButtons()[0]);
    check({"no model: the error, chips back in reach", false, true, false, true, "Send", "Ask about this…"});
    model = QStringLiteral("vision-model");
    click(panel.suggestionButtons()[0]);
    check({"answer streaming", true, false, false, false, "Stop", "Ask a follow-up…"});
    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("A report.")));
    provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isSending(); }, 3000));
    check({"answered", true, false, true, false, "Send", "Ask a follow-up…"});
}
