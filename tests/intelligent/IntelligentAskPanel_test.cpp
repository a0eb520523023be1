/*
 * Drives real ask panels, mostly through key and mouse events sent to their windows, and checks
 * what they show, measure and report through their callbacks. Tests that need a conversation use
 * ChatPanel, where the panel's onSend feeds a real quick chat and a scripted provider answers
 * piece by piece as the test tells it to. The panel follows its chat on later turns of the event
 * loop, so those tests wait for a state before they judge it. Events need a native window, so
 * widgets are shown and exposed before they are clicked. The reduced-motion override outlives a
 * panel, and the tests that set it clear it at their end.
 */
#include "intelligent/IntelligentAskPanelControls.h"
#include "intelligent/IntelligentAskPanelView.h"
#include "intelligent/IntelligentQuickChat.h"
#include "intelligent/ScriptedContext.h"
#include "platform/Appearance.h"
#include "platform/IconSet.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPropertyAnimation>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>

namespace {
// Types into the panel's window as a keyboard does: the events go to the window, which hands them to
// the focused field.
void type(QWindow* window, const QString& text) {
    // Works for Latin-1 text alone: toLatin1() turns any other character into 0.
    for (const QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}

// The second field is the origin flag. When true, the chip gets the tooltip "You often send this";
// it also counts when the panel decides whether a chip is already on show.
IntelligentSuggestion remembered(const char* text) {
    return {QString::fromUtf8(text), true};
}

IntelligentSuggestion proposed(const char* text) {
    return {QString::fromUtf8(text), false};
}

// Clicks a child of a shown top-level widget the way a mouse does: press and release on its window.
void click(QWidget* target) {
    // The window handle is null until the top-level widget has a native window, so show it first.
    // The centre is mapped to window coordinates because the window receives the event and finds
    // the child under that point; a hidden target would not get the click.
    QWidget* top = target->window();
    const QPoint at = target->mapTo(top, target->rect().center());
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, at);
}
// A panel following a real quick chat whose answers come from a scripted provider.
struct ChatPanel {
    // The order of these members matters. The chat's hook reads provider and model through this,
    // so both come before it, and the panel comes last so that it is destroyed before the chat it
    // follows. Tests also unpack the four members in this order with structured bindings.
    std::shared_ptr<ScriptedChatProvider> provider = std::make_shared<ScriptedChatProvider>();
    QString model = QStringLiteral("vision-model");
    IntelligentQuickChat chat{whiteRegion(), 1.0, hooks()};
    IntelligentAskPanelView panel;

    ChatPanel() {
        panel.setQuickChat(&chat);
        // Closes the loop: a question sent from the panel goes to the chat, whose changes the
        // panel then shows. The flag for suggestions is dropped, as the chat takes just the text.
        panel.onSend = [this](const QString& text, bool) { chat.send(text); };
    }
    IntelligentQuickChat::Hooks hooks() {
        IntelligentQuickChat::Hooks hooks;
        // The model is read when a context is made, not when the hook is created, so a test can
        // empty it to make the next send fail and fill it again to let one through.
        hooks.makeContext = [this](const QByteArray& png) { return scriptedContext(provider, png, model); };
        return hooks;
    }
    static QImage whiteRegion() {
        QImage region(64, 48, QImage::Format_ARGB32);
        region.fill(Qt::white);
        return region;
    }
};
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

    // The modified Returns must add a line break and leave the text in the field, so that the
    // plain Return sends all three words as one question with \n between them.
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
    // A new panel starts out loading: its slots are there before setSuggestions() is called,
    // disabled so that a click on them does nothing.
    for (IntelligentChipView* chip : panel.suggestionButtons())
        EXPECT_FALSE(chip->isEnabled()) << "placeholders while loading";
    panel.setSuggestions({remembered("Explain this"), proposed("Fix the bug")}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // isVisible() is true only when the parents are shown too, so this has to come after the panel
    // is exposed. With two suggestions and loading over, slot 2 is hidden rather than removed, and
    // its index stays valid.
    EXPECT_TRUE(panel.suggestionButtons()[1]->isVisible());
    EXPECT_FALSE(panel.suggestionButtons()[2]->isVisible());
    EXPECT_EQ(panel.suggestionButtons()[0]->toolTip(), QStringLiteral("You often send this"));
    EXPECT_TRUE(panel.suggestionButtons()[1]->toolTip().isEmpty());
    click(panel.suggestionButtons()[1]);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], std::make_pair(QStringLiteral("Fix the bug"), true));
}

TEST(IntelligentAskPanel, TranscriptHeights) {
    // The height is the content plus 4 with a ceiling of 320: 10 gives 14, while 316.5 and 500
    // would give 320.5 and 504 and both end at 320.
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
        // One entry per chip: the wait before its fade begins, or no value when the chip does not
        // fade. A wait of 0 is still a fade.
        Delays delays;
        int placeholders; // loading slots after the chips
    };
    const List three = {proposed("Summarize this"), proposed("Explain this"), proposed("Extract the text")};
    const List habits = {remembered("Fix this"), remembered("Translate this")};
    const List final = {remembered("Fix this"), remembered("Translate this"), proposed("Explain this")};
    // Waits grow by 60 for each new chip, counted from the first new one and not from the first
    // slot. In the last case the two habits are already on show and stay, so the third chip starts
    // at 0 instead of 120. A changed flag makes the same text count as new, which is why that case
    // expects a fade.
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
        // The first call only sets the scene. The delays checked below belong to the second: when
        // the same list is set again they are all empty, although the first call had new chips to
        // fade.
        panel.setSuggestions(c.before, c.beforeLoading);
        panel.setSuggestions(c.after, c.afterLoading);
        EXPECT_EQ(panel.chipFadeDelays(), c.delays) << c.name;
        // The condition asks whether the optional holds a value, so a wait of 0 also expects
        // opacity 0.0. No event loop runs between the calls and this check, so a fading chip is
        // still fully transparent.
        for (int i = 0; i < c.delays.size(); ++i)
            EXPECT_EQ(panel.chipOpacity(i), c.delays[i] ? 0.0 : 1.0) << c.name << " chip " << i;
        int placeholders = 0;
        // This panel is never shown, so isVisible() would be false for all slots; isHidden() asks
        // about the slot's own state. A slot counts as loading when it is not hidden but disabled:
        // two chips while loading leave slot 2, hence 1.
        for (int i = int(c.after.size()); i < 3; ++i)
            placeholders += !panel.suggestionButtons()[i]->isHidden() && !panel.suggestionButtons()[i]->isEnabled();
        EXPECT_EQ(placeholders, c.placeholders) << c.name;
    }
    Appearance::setReduceMotionOverride(std::nullopt);
}

// What the panel shows follows its quick chat, step by step through a real conversation.
TEST(IntelligentAskPanel, StateFollowsTheQuickChat) {
    ChatPanel fixture;
    auto& [provider, model, chat, panel] = fixture;
    panel.setSuggestions({proposed("Summarize this")}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    struct Expected {
        const char* step;
        // Slot 0 stands for the chips and the copy button for the answer's actions. error means
        // that the panel has some error text, whatever its words.
        bool transcript, chips, actions, error;
        bool stop;
        const char* placeholder;
    };
    const auto check = [&](const Expected& e) {
        // The panel follows the chat on a later turn of the event loop: the whole state is waited for.
        (void)QTest::qWaitFor(
            [&] {
                // The error part compares "is empty" with "is expected" by !=, so it holds when a
                // text is there and expected, or absent and not expected.
                return panel.transcript()->isVisible() == e.transcript &&
                       panel.suggestionButtons()[0]->isVisible() == e.chips &&
                       panel.copyButton()->isVisible() == e.actions && panel.errorText().isEmpty() != e.error &&
                       panel.sendButton()->isStopMode() == e.stop &&
                       panel.questionField()->placeholderText() == QString::fromUtf8(e.placeholder);
            },
            5000);
        // The wait's own result is dropped because each part is checked again here: after a
        // timeout, the failure names the step and the part that differs.
        EXPECT_EQ(panel.transcript()->isVisible(), e.transcript) << e.step;
        EXPECT_EQ(panel.suggestionButtons()[0]->isVisible(), e.chips) << e.step;
        EXPECT_EQ(panel.copyButton()->isVisible(), e.actions) << e.step;
        EXPECT_EQ(!panel.errorText().isEmpty(), e.error) << e.step;
        EXPECT_EQ(panel.sendButton()->isStopMode(), e.stop) << e.step;
        EXPECT_EQ(panel.questionField()->placeholderText(), QString::fromUtf8(e.placeholder)) << e.step;
    };
    check({"fresh", false, true, false, false, false, "Ask about this…"});
    // Without a model the send fails and no transcript appears. The panel keeps its fresh look
    // plus the error, and the same chip can be clicked again once the model is back.
    model.clear();
    click(panel.suggestionButtons()[0]);
    check({"no model: the error, chips back in reach", false, true, false, true, false, "Ask about this…"});
    model = QStringLiteral("vision-model");
    click(panel.suggestionButtons()[0]);
    check({"answer streaming", true, false, false, false, true, "Ask a follow-up…"});
    // The answer moves on only when the test says so, which is why the streaming state above could
    // be checked without racing the provider.
    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("A report.")));
    provider->writer().finish();
    // Waits for the chat first, with a longer limit than the 5 seconds in check(), which then has
    // only the panel's update left to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isSending(); }, 30000));
    check({"answered", true, false, true, false, false, "Ask a follow-up…"});
}

// While the answer waits, the provider's notice ("Reconnecting… 2/5") stands where "Thinking…" would;
// the answer, once it comes, takes its place.
TEST(IntelligentAskPanel, TheTranscriptShowsTheProvidersNoticeWhileTheAnswerWaits) {
    ChatPanel fixture;
    auto& [provider, model, chat, panel] = fixture;
    panel.setSuggestions({proposed("Summarize this")}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    click(panel.suggestionButtons()[0]);
    // The transcript is rebuilt on a later turn of the event loop: each state is waited for.
    const auto shown = [&] { return panel.transcript()->toPlainText(); };
    // Matching at the end of the transcript shows that the words stand where the answer belongs,
    // below the question.
    const auto showsAtTheEnd = [&](const QString& words) {
        return QTest::qWaitFor([&] { return shown().endsWith(words); }, 30000);
    };
    EXPECT_TRUE(showsAtTheEnd(QStringLiteral("Thinking…"))) << shown().toStdString();
    provider->writer().yield(AIStreamEvent::makeStatus(QStringLiteral("Reconnecting... 2/5")));
    EXPECT_TRUE(showsAtTheEnd(QStringLiteral("Reconnecting... 2/5"))) << shown().toStdString();
    // The stream is still open at this point: the first piece of text has to replace the notice,
    // without waiting for the answer to finish.
    provider->writer().yield(AIStreamEvent::makeText(QStringLiteral("A report.")));
    EXPECT_TRUE(showsAtTheEnd(QStringLiteral("A report."))) << shown().toStdString();
    // The match at the end would also succeed with the notice left standing above the answer, so
    // its absence is checked separately.
    EXPECT_FALSE(shown().contains(QStringLiteral("Reconnecting"))) << shown().toStdString();
    provider->writer().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isSending(); }, 30000));
}

// The header's buttons act through real clicks: the expand button continues in the chat (as "Continue
// in Chat" does), the close button closes.
TEST(IntelligentAskPanel, HeaderButtonsExpandAndClose) {
    IntelligentAskPanelView panel;
    int expands = 0, closes = 0;
    panel.onExpand = [&] { ++expands; };
    panel.onClose = [&] { ++closes; };
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.expandButton()->toolTip(), QStringLiteral("Open in AI Chat"));
    EXPECT_EQ(panel.closeButton()->toolTip(), QStringLiteral("Close (Esc)"));
    EXPECT_EQ(panel.expandButton()->size(), QSize(28, 28));
    click(panel.expandButton());
    // Both counts are compared together, so a button that fires the other one's callback, or both,
    // fails here: first 1 and 0, then 1 and 1.
    EXPECT_EQ(std::make_pair(expands, closes), std::make_pair(1, 0));
    click(panel.closeButton());
    EXPECT_EQ(std::make_pair(expands, closes), std::make_pair(1, 1));
    // The thumbnail sits at the leading edge, the two buttons at the trailing edge of the 360-wide row.
    const QPoint closeRight = panel.closeButton()->mapTo(panel.card(), panel.closeButton()->rect().topRight());
    const QPoint thumbLeft = panel.thumbnailView()->mapTo(panel.card(), QPoint(0, 0));
    EXPECT_EQ(thumbLeft, QPoint(18, 14));
    // topRight() is the last pixel inside the button, so 1 is added to reach its edge. 392 - 14 is
    // 378, which is also the thumbnail's left edge of 18 plus the row's 360.
    EXPECT_EQ(closeRight.x() + 1, 392 - 14);
}

// The region fits its 56-pt square whole; a panel opened without it shows the empty square until the
// region arrives.
TEST(IntelligentAskPanel, ThumbnailShownAndSetLater) {
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // grab() paints the widget into a pixmap, so these panels need no window. The points are
    // pixels of that pixmap and match the 56 x 56 square at a device pixel ratio of 1.
    const auto pixel = [](IntelligentAskPanelView& panel, QPoint at) {
        return panel.thumbnailView()->grab().toImage().pixelColor(at);
    };
    IntelligentAskPanelView withImage(wide);
    EXPECT_EQ(withImage.thumbnailView()->size(), QSize(56, 56));
    EXPECT_EQ(pixel(withImage, QPoint(28, 28)), QColor(Qt::red));
    // Centred, the 28 rows of the picture start at (56 - 28) / 2 = 14 and end at 41, so y = 28
    // falls inside the red and y = 6 above it.
    EXPECT_NE(pixel(withImage, QPoint(28, 6)), QColor(Qt::red)) << "scaled proportionally: 56 x 28, centred";
    QImage square(100, 100, QImage::Format_ARGB32);
    square.fill(Qt::red);
    IntelligentAskPanelView withSquare(square);
    EXPECT_EQ(pixel(withSquare, QPoint(28, 1)), QColor(Qt::red)) << "a square fills the whole square";
    EXPECT_NE(pixel(withSquare, QPoint(0, 0)), QColor(Qt::red)) << "its corners are rounded off";

    IntelligentAskPanelView later;
    EXPECT_TRUE(later.thumbnail().isNull());
    EXPECT_NE(pixel(later, QPoint(28, 28)), QColor(Qt::red));
    // A picture this small is on show at once: the pixel is read straight after setting it, with
    // no wait.
    later.setThumbnail(wide);
    EXPECT_EQ(pixel(later, QPoint(28, 28)), QColor(Qt::red));
}

// The card is 126 high with a one-line question and no conversation; the chips under it add 10 plus
// each chip (at least 34) with 8 between.
TEST(IntelligentAskPanel, Heights) {
    const QString longText =
        QStringLiteral("Explain every part of this diagram in plain words, with the reasons behind each step shown");
    struct Case {
        const char* name;
        QList<IntelligentSuggestion> suggestions;
        bool loading;
        int height; // 0: worked out from the chips below
    };
    // Three slots give 126 + 10 + 102 + 16 = 254 whether they hold chips or placeholders, as long
    // as each chip has one line; a single chip gives 170.
    const Case cases[] = {
        {"no chips", {}, false, 126},
        {"three placeholders", {}, true, 126 + 10 + 3 * 34 + 2 * 8},
        {"one chip", {proposed("Explain this")}, false, 126 + 10 + 34},
        {"one chip and two placeholders", {proposed("Explain this")}, true, 126 + 10 + 3 * 34 + 2 * 8},
        {"a long chip wraps", {{longText, false}}, false, 0},
    };
    for (const Case& c : cases) {
        IntelligentAskPanelView panel;
        panel.setSuggestions(c.suggestions, c.loading);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // The chips lie below the card, so they add to fittingHeight() but must leave the card's
        // own height alone.
        EXPECT_EQ(panel.card()->height(), 126) << c.name;
        if (c.height) {
            EXPECT_EQ(panel.fittingHeight(), c.height) << c.name;
            continue;
        }
        // Where the text breaks depends on the font, so the height is taken from the chip itself
        // once it is known to stay within the card's width of 392 and to be taller than a single
        // line.
        IntelligentChipView* chip = panel.suggestionButtons()[0];
        EXPECT_LE(chip->width(), 392) << c.name;
        EXPECT_GT(chip->height(), 34) << c.name << ": the text wraps inside the chip";
        EXPECT_EQ(panel.fittingHeight(), 126 + 10 + chip->height()) << c.name;
    }
    // Placeholders keep their widths; a chip is as wide as its text plus 54.
    IntelligentAskPanelView panel;
    // One suggestion while loading leaves slots 1 and 2 as placeholders, so both kinds of width
    // can be read from one panel.
    panel.setSuggestions({proposed("Explain this")}, true);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QList<IntelligentChipView*> chips = panel.suggestionButtons();
    EXPECT_EQ(chips[1]->width(), 196);
    EXPECT_EQ(chips[2]->width(), 224);
    // The advance can be a fraction and is rounded up before the padding is added: 70.2 would give
    // 71 + 54 = 125.
    const int text = int(std::ceil(QFontMetricsF(chips[0]->font()).horizontalAdvance(QStringLiteral("Explain this"))));
    EXPECT_EQ(chips[0]->width(), text + 54);
}

TEST(IntelligentAskPanel, FadesInUnlessMotionIsReduced) {
    for (const bool reduce : {false, true}) {
        Appearance::setReduceMotionOverride(reduce);
        IntelligentAskPanelView panel;
        panel.fadeIn();
        // With reduced motion no animation object is made at all and the panel is opaque at once;
        // without it, the object must exist before its values are read.
        if (reduce) {
            EXPECT_FALSE(panel.fadeInAnimation());
            EXPECT_EQ(panel.opacity(), 1.0);
            continue;
        }
        ASSERT_TRUE(panel.fadeInAnimation());
        EXPECT_EQ(panel.fadeInAnimation()->state(), QAbstractAnimation::Running);
        EXPECT_EQ(panel.fadeInAnimation()->endValue().toDouble(), 1.0);
        EXPECT_EQ(panel.fadeInAnimation()->duration(), 220);
        // Read straight after the start, before the event loop can advance the animation.
        EXPECT_LT(panel.opacity(), 0.5) << "it starts transparent";
    }
    Appearance::setReduceMotionOverride(std::nullopt);
}

// A chip click puts its text into the field, tells onSuggestion its index, then sends; while an
// answer is prepared clicks are ignored.
TEST(IntelligentAskPanel, SuggestionClickAnnouncesItselfBeforeSending) {
    IntelligentAskPanelView panel;
    QStringList calls;
    panel.onSuggestion = [&](int index, const IntelligentSuggestion& suggestion) {
        // The field is read inside the callback, which shows that the chip's text is already there
        // when onSuggestion runs. Both callbacks write to one list, so their order is checked
        // along with their arguments.
        calls.append(QStringLiteral("suggestion %1 %2 field=%3")
                         .arg(index)
                         .arg(suggestion.text, panel.questionField()->toPlainText()));
    };
    panel.onSend = [&](const QString& text, bool fromSuggestion) {
        // The flag is written as a number, so a send that came from a chip ends in 1.
        calls.append(QStringLiteral("send %1 %2").arg(text).arg(fromSuggestion));
    };
    panel.setSuggestions({remembered("Fix this"), proposed("Explain this")}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    click(panel.suggestionButtons()[1]);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("suggestion 1 Explain this field=Explain this"),
                                  QStringLiteral("send Explain this 1")}));
    EXPECT_TRUE(panel.questionField()->toPlainText().isEmpty());
}

// The send button is disabled (faint) until there is a question, the accent once there is one, and the
// stop button while an answer is on its way.
TEST(IntelligentAskPanel, SendButtonStates) {
    ChatPanel fixture;
    auto& [provider, model, chat, panel] = fixture;
    int stops = 0;
    // ChatPanel connects sending alone. Stop needs its own way to the chat here, or the answer
    // would stay pending and the button would keep its stop mode.
    panel.onStop = [&] {
        ++stops;
        chat.cancel();
    };
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    IntelligentSendButton* send = panel.sendButton();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->symbolColor(), Appearance::color(SystemColor::tertiaryLabel, send));
    panel.questionField()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(send->isEnabled()) << "only spaces and line breaks";
    panel.questionField()->setPlainText(QStringLiteral("What is this?"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->backgroundColor(), IntelligentSendButton::accentColor);
    EXPECT_EQ(send->symbolColor(), QColor(Qt::white));
    EXPECT_EQ(std::make_tuple(send->symbolName(), send->symbolPointSize(), send->toolTip()),
              std::make_tuple(QStringLiteral("arrow.up"), 13.0, QStringLiteral("Send (Return)")));
    // The provider is given nothing to yield, so the answer stays pending and the stop mode lasts
    // until the second click.
    click(send);
    ASSERT_TRUE(QTest::qWaitFor([&] { return send->isStopMode(); }, 30000)) << "the send did not start";
    // The send has emptied the field, yet the button stays enabled: while it stops an answer it
    // does not depend on the text. Once the answer is cancelled the empty field counts again and
    // disables it.
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(std::make_tuple(send->symbolName(), send->symbolPointSize(), send->toolTip()),
              std::make_tuple(QStringLiteral("stop.fill"), 11.0, QStringLiteral("Stop")));
    click(send);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !send->isStopMode(); }, 30000)) << "Stop left the button stopping";
    EXPECT_FALSE(send->isEnabled()) << "the field was emptied by the send";
}

// The answer's pills are 24 high and as wide as their symbol and title plus 18; an unknown chip symbol
// falls back to sparkles; a disabled chip ignores clicks; a placeholder pulses unless motion is reduced.
TEST(IntelligentAskPanel, PillsAndChips) {
    IntelligentPillButton pill(QStringLiteral("Continue in Chat"), QStringLiteral("bubble.left.and.bubble.right"));
    EXPECT_EQ(pill.sizeHint().height(), 24);
    // The title is measured with a leading space, which stands for the gap between symbol and
    // text; the symbol's side at 11 points and 18 of padding are added to it.
    EXPECT_EQ(pill.sizeHint().width(),
              IconSet::sideForPointSize(11) +
                  QFontMetrics(pill.font()).horizontalAdvance(QStringLiteral(" Continue in Chat")) + 18);

    IntelligentChipView chip(QStringLiteral("Explain"), QStringLiteral("no.such.symbol"));
    EXPECT_EQ(chip.symbolName(), QStringLiteral("sparkles"));
    int clicks = 0;
    QObject::connect(&chip, &QAbstractButton::clicked, [&] { ++clicks; });
    // No layout sizes a chip that stands alone, so it takes its size hint before it is shown and
    // clicked.
    chip.resize(chip.sizeHint());
    chip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chip));
    // One click while enabled and one while disabled: a total of 1 shows that the first counted
    // and the second did not.
    click(&chip);
    chip.setEnabled(false);
    click(&chip);
    EXPECT_EQ(clicks, 1);

    for (const bool reduce : {false, true}) {
        Appearance::setReduceMotionOverride(reduce);
        IntelligentChipView placeholder(QString(), QStringLiteral("sparkles"));
        placeholder.startPlaceholderPulse();
        EXPECT_EQ(placeholder.isPulsing(), !reduce);
        // Read as soon as the pulse is asked for: a pulsing placeholder begins at 0.85, while one
        // that may not move rests at 0.6.
        EXPECT_DOUBLE_EQ(placeholder.opacity(), reduce ? 0.6 : 0.85);
    }
    Appearance::setReduceMotionOverride(std::nullopt);
}
