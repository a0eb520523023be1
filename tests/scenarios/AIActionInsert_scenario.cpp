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
    ASSERT_TRUE(waitFor([&] { return notes.hasFocus(); }, 5000)) << "the notes window did not get the keyboard";
    Clipboard::setText(QStringLiteral("what the user had copied"));

    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(300, 300), QPoint(800, 600)));
    QTest::qWait(300);
    User::keys(QStringLiteral("1")); // the first AI action
    const std::optional<Screen::Window> panel = Screen::waitForWindow(QStringLiteral("^Correct Grammar"), 10000);
    ASSERT_TRUE(panel) << "no result panel";
    ASSERT_TRUE(waitFor([&] { return program.trace().contains(QStringLiteral("HUD show state=")); }, 5000));
    QTest::qWait(1500); // the answer streams in
    // The card grows out of the pill: where it stands now, not where it first appeared.
    const std::optional<Screen::Window> card = Screen::waitForWindow(QStringLiteral("^Correct Grammar"), 10000);
    ASSERT_TRUE(card) << "the result panel went away";
    const std::optional<QPoint> insert = Screen::waitForTextAt(card->frame, QStringLiteral("Insert"), 10000);
    ASSERT_TRUE(insert) << "the result panel offers no Insert";
    User::click(*insert);
    ASSERT_TRUE(
        waitFor([&] { return notes.toPlainText().contains(QStringLiteral("The meeting starts at nine.")); }, 10000))
        << "the window in front holds: " << notes.toPlainText().toStdString();
    EXPECT_TRUE(waitFor([&] { return Clipboard::text() == QStringLiteral("what the user had copied"); }, 5000))
        << "the clipboard was not given back: " << Clipboard::text().toStdString();
}
