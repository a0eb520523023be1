#include "ScenarioFixture.h"

#include <QtTest/QTest>

using namespace Scenario;

// Answers of real size: a million characters from an AI action, a chat answer that nests its quotes
// sixty deep. The windows answer all along (the stall check that ends every scenario), and the user
// sees, scrolls and copies all of it.
namespace {
class ScenarioLongAnswers : public ScenarioWithOpenRouter {
protected:
    // The answer streamed as a provider streams a long one: many pieces, each a few thousand characters.
    void answerInPieces(const QString& answer, qsizetype piece) {
        QStringList pieces;
        for (qsizetype at = 0; at < answer.size(); at += piece)
            pieces << answer.mid(at, piece);
        answerWith(pieces);
    }
    // The answer card once the user sees it whole, down to its Copy button. It grows out of the status
    // pill, the same window, which keeps the title of the last card it showed: a window of that title
    // may still be the pill, or a card halfway grown.
    static std::optional<Scenario::Screen::Window> waitForCard(const QString& title) {
        std::optional<Scenario::Screen::Window> card;
        const bool shown = Scenario::waitFor(
            [&] {
                const QList<Scenario::Screen::Window> windows = Scenario::Screen::windows(title);
                if (windows.isEmpty())
                    return false;
                card = windows.constLast();
                return card->frame.height() >= 300 &&
                       Scenario::Screen::findText(card->frame, QStringLiteral("Copy")).has_value();
            },
            60000);
        return shown ? card : std::nullopt;
    }
};

constexpr qsizetype answerLength = 1000000;

// A million letters without a single break, readable at both ends.
QString unbrokenAnswer() {
    const QString start = QStringLiteral("THESTART");
    const QString end = QStringLiteral("THEEND");
    QString answer = start;
    const QString pattern = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
    while (answer.size() < answerLength - end.size())
        answer += pattern;
    answer.truncate(answerLength - end.size());
    return answer + end;
}

// A million characters in paragraphs of about a thousand, words separated by spaces.
QString paragraphAnswer() {
    const QString start = QStringLiteral("THESTART of the answer.\n\n");
    const QString end = QStringLiteral(" THEEND");
    QString answer = start;
    for (int paragraph = 1; answer.size() < answerLength - end.size(); ++paragraph) {
        QString text = QStringLiteral("Paragraph %1 tells what the screenshot holds.").arg(paragraph);
        while (text.size() < 1000)
            text += QStringLiteral(" The figures rise and the notes agree with them.");
        answer += text + QStringLiteral("\n\n");
    }
    answer.truncate(answerLength - end.size());
    return answer + end;
}
} // namespace

// An AI action answers with a million characters, in one unbroken run and in paragraphs: the card shows
// the end of the answer, Home scrolls to its start and End back to its end, and Copy puts all of it on
// the clipboard, while every window keeps answering.
TEST_F(ScenarioLongAnswers, AMillionCharacterAnswerIsShownScrolledAndCopiedWhole) {
    const struct {
        const char* shape;
        QString answer;
    } cases[] = {{"unbroken", unbrokenAnswer()}, {"paragraphs", paragraphAnswer()}};
    program.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        ASSERT_EQ(c.answer.size(), answerLength);
        answerInPieces(c.answer, 4000);
        ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(300, 300), QPoint(800, 600)));
        User::keys(QStringLiteral("1")); // the first AI action
        std::optional<Screen::Window> card = waitForCard(QStringLiteral("^Correct Grammar"));
        ASSERT_TRUE(card) << "no answer card";
        // The card opens on the end of the answer, and keeps it in view while the lines are laid out.
        ASSERT_TRUE(Screen::waitForText(card->frame, QStringLiteral("THEEND"), 120000)) << "the end is not in view";
        User::keys(QStringLiteral("Home"));
        EXPECT_TRUE(Screen::waitForText(card->frame, QStringLiteral("THESTART"), 30000))
            << "Home did not scroll to the start";
        User::keys(QStringLiteral("End"));
        EXPECT_TRUE(Screen::waitForText(card->frame, QStringLiteral("THEEND"), 30000))
            << "End did not scroll to the end";
        // The clipboard holds nothing yet, or the other case's answer: what Copy puts there is told apart
        // without the test taking the clipboard over (the program would wait on the test's answers).
        card = waitForCard(QStringLiteral("^Correct Grammar")); // where it stands now
        ASSERT_TRUE(card);
        const std::optional<QPoint> copy = Screen::waitForTextAt(card->frame, QStringLiteral("Copy"), 10000);
        ASSERT_TRUE(copy) << "the card offers no Copy";
        User::click(*copy);
        ASSERT_TRUE(waitFor([&] { return Clipboard::text().size() == answerLength; }, 30000))
            << "the clipboard holds " << Clipboard::text().size() << " characters";
        EXPECT_TRUE(Clipboard::text() == c.answer) << "the clipboard holds another text";
        ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Correct Grammar"), 10000)) << "Copy left the card open";
    }
    program.checkResponsiveness();
}

// A chat answer that nests its quotes sixty deep, streamed in small pieces: the windows keep answering
// while it streams, and the deepest quote's text is on the screen, inside the window.
TEST_F(ScenarioLongAnswers, AChatAnswerWithQuotesSixtyDeepStreamsAndShowsItsDeepestText) {
    QString answer = QStringLiteral("Here is the thread as it was quoted:\n\n");
    for (int level = 1; level <= 60; ++level) {
        answer += QString(level, QLatin1Char('>')) + QLatin1Char(' ');
        answer += level == 60 ? QStringLiteral("DEEPEST LEVEL REACHED") : QStringLiteral("Reply %1 agrees.").arg(level);
        answer += QLatin1Char('\n');
    }
    answerInPieces(answer, 12);
    std::optional<Screen::Window> chat;
    ASSERT_NO_FATAL_FAILURE(openNewChatFromHome(chat));
    User::type(QStringLiteral("Quote the thread"));
    User::keys(QStringLiteral("Return"));
    ASSERT_TRUE(server.waitForRequests(1, 15000)) << "the question was not sent";
    EXPECT_TRUE(Screen::waitForTextAt(chat->frame, QStringLiteral("DEEPEST LEVEL REACHED"), 60000))
        << "the deepest quote's text is not on the screen";
    program.checkResponsiveness();
}
