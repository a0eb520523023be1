#include "ScenarioFixture.h"

#include <QPlainTextEdit>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioAIAction : public ScenarioWithOpenRouter {};
} // namespace

// An AI action chosen by its digit in the capture overlay streams its answer into the result panel;
// Insert types it into the application that was in front (a small text window of the test's own) and
// gives the user's clipboard back.
TEST_F(ScenarioAIAction, ADigitRunsTheActionAndInsertPutsTheAnswerIntoTheWindowInFront) {
    answerWith({QStringLiteral("The meeting "), QStringLiteral("starts at "), QStringLiteral("nine.")});
    program.start();
    QPlainTextEdit notes;
    notes.setWindowTitle(QStringLiteral("Scenario notes"));
    notes.setGeometry(1100, 600, 600, 300);
    notes.show();
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Scenario notes$"), 5000));
    notes.activateWindow();
    ASSERT_TRUE(waitFor([&] { return notes.hasFocus(); }, 30000)) << "the notes window did not get the keyboard";
    Clipboard::setText(QStringLiteral("what the user had copied"));

    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(300, 300), QPoint(800, 600)));
    ASSERT_TRUE(waitForToolbar(QRect(QPoint(300, 300), QPoint(800, 600)))) << "the selection shows no toolbar";
    User::keys(QStringLiteral("1")); // the first AI action
    const std::optional<Screen::Window> panel = Screen::waitForWindow(QStringLiteral("^Correct Grammar"), 10000);
    ASSERT_TRUE(panel) << "no result panel";
    // The answer streams in and the card grows out of the pill to show it: read where it stands once the
    // whole answer is on the screen.
    std::optional<Screen::Window> card;
    ASSERT_TRUE(waitFor(
        [&] {
            card = Screen::waitForWindow(QStringLiteral("^Correct Grammar"), 1000);
            return card && Screen::waitForText(card->frame, QStringLiteral("starts at nine"), 0);
        },
        15000))
        << "the result panel does not show the answer";
    // Its buttons come with the answer's end, and the card may grow once more for them: read it as it
    // stands each time.
    std::optional<QPoint> insert;
    ASSERT_TRUE(waitFor(
        [&] {
            card = Screen::waitForWindow(QStringLiteral("^Correct Grammar"), 1000);
            insert = card ? Screen::waitForTextAt(card->frame, QStringLiteral("Insert"), 0) : std::nullopt;
            return insert.has_value();
        },
        15000))
        << "the result panel offers no Insert";
    User::click(*insert);
    ASSERT_TRUE(
        waitFor([&] { return notes.toPlainText().contains(QStringLiteral("The meeting starts at nine.")); }, 30000))
        << "the window in front holds: " << notes.toPlainText().toStdString();
    EXPECT_TRUE(waitFor([&] { return Clipboard::text() == QStringLiteral("what the user had copied"); }, 30000))
        << "the clipboard was not given back: " << Clipboard::text().toStdString();
}
