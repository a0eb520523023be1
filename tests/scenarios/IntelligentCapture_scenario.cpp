#include "ScenarioFixture.h"

#include <QRegularExpression>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioIntelligent : public ScenarioWithOpenRouter {
protected:
    void SetUp() override {
        ScenarioWithOpenRouter::SetUp();
        answerWith({QStringLiteral("The picture "), QStringLiteral("shows a lighthouse "), QStringLiteral("invoice.")});
    }
};
} // namespace

// Intelligent capture keeps what happened without any chat window having been opened in the run: the
// question and its answer as a chat, the region as a capture, the question as a learned prompt; and
// "Continue in Chat" opens that very chat.
TEST_F(ScenarioIntelligent, AnAnsweredQuestionIsKeptAndContinueInChatOpensIt) {
    program.start();
    ASSERT_NO_FATAL_FAILURE(
        openOverlay(QStringLiteral("alt+shift+a"), QStringLiteral("^Glintframe Intelligent Capture$")));
    User::drag(QPoint(300, 300), QPoint(800, 600));
    // The question panel beside the region takes the keys once it shows (found by the model it names:
    // its faint placeholder is too pale to read from the screen).
    ASSERT_TRUE(Screen::waitForTextAt(QRect(800, 250, 700, 400), QStringLiteral("Flash"), 10000))
        << "no question panel beside the region";
    User::type(QStringLiteral("What is in this picture?"));
    User::keys(QStringLiteral("Return"));

    const HistoryReader history(program.historyDatabase());
    ASSERT_TRUE(waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM chatSession")) == 1; }, 30000))
        << "the answered question was not kept as a chat";
    EXPECT_TRUE(waitFor(
        [&] {
            return history.count(
                       QStringLiteral("SELECT count(*) FROM chatMessage WHERE text LIKE '%lighthouse invoice%'")) == 1;
        },
        10000))
        << "the answer is not in the kept chat";
    EXPECT_EQ(history.count(QStringLiteral("SELECT count(*) FROM captureSession")), 1) << "the region was not kept";
    EXPECT_EQ(history.count(QStringLiteral("SELECT count(*) FROM chatCaptureLink")), 1);
    EXPECT_TRUE(waitFor(
        [&] {
            return history.count(QStringLiteral(
                       "SELECT count(*) FROM suggestionMemory WHERE prompt = 'What is in this picture?'")) == 1;
        },
        10000))
        << "the question was not learned";
    EXPECT_TRUE(Screen::windows(QStringLiteral("Chat|What is in this picture")).isEmpty()) << "a chat window opened";

    const QString title = history.rows(QStringLiteral("SELECT title FROM chatSession"))
                              .value(0)
                              .value(QStringLiteral("title"))
                              .toString();
    const std::optional<QPoint> continueInChat =
        Screen::waitForTextAt(QRect(800, 250, 700, 400), QStringLiteral("Continue in Chat"), 10000); // the card beside the region
    ASSERT_TRUE(continueInChat) << "the answer card offers no Continue in Chat";
    User::click(*continueInChat);
    const std::optional<Screen::Window> chat = Screen::waitForWindow(QRegularExpression::escape(title), 10000);
    ASSERT_TRUE(chat) << "Continue in Chat opened no window titled " << title.toStdString();
    EXPECT_EQ(history.count(QStringLiteral("SELECT count(*) FROM chatSession")), 1) << "a second chat was started";
}
