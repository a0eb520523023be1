#include "ScenarioFixture.h"

#include <QDir>
#include <QImageReader>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioShell : public ScenarioTestBase {
protected:
    QStringList savedFiles() const {
        return QDir(program.saveFolder()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
};

// The tray icon sits at the right end of the panel along the top edge (trayer in the test desktop).
const QPoint trayIcon(1908, 12);
const QRect trayMenuArea(1300, 0, 620, 700);
} // namespace

// Hide (Ctrl+H) takes Home off the screen; on this desktop there is no task bar to bring it back, so
// the tray's "Open Glintframe" must.
TEST_F(ScenarioShell, CtrlHThenTheTraysOpenGlintframeShowsHomeAgain) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000)) << "Home did not open at launch";
    QTest::qWait(400);
    User::keys(QStringLiteral("ctrl+h"));
    ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe$"), 5000)) << "Ctrl+H did not hide Home";

    // The tray takes the icon in a moment after launch on a busy machine: a click before that opens nothing,
    // and the user clicks again.
    std::optional<QPoint> open;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        User::click(trayIcon);
        open = Screen::waitForTextAt(trayMenuArea, QStringLiteral("Open Glintframe"), 4000);
        if (!open)
            User::keys(QStringLiteral("Escape"));
    }
    ASSERT_TRUE(open) << "the tray menu shows: " << Screen::text(trayMenuArea).toStdString();
    User::click(*open);
    EXPECT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 5000)) << "Home stayed hidden";
}

// A click with the text tool and typing straight after it, as a quick hand does: the words are in
// the annotation (a space among them neither copies nor closes the capture), and the saved file has them.
TEST_F(ScenarioShell, TypingRightAfterATextToolClickWritesTheAnnotation) {
    program.start();
    PictureWindow document(documentPicture(QSize(900, 420), {QStringLiteral("Release checklist")}), QPoint(300, 250));
    ASSERT_TRUE(waitFor([&] { return document.isVisible(); }, 5000));
    QTest::qWait(300);
    const QRect selection(340, 280, 600, 300);
    ASSERT_NO_FATAL_FAILURE(selectArea(selection.topLeft(), selection.bottomRight() + QPoint(1, 1)));
    QTest::qWait(300);
    User::keys(QStringLiteral("t"));
    QTest::qWait(300);

    const QPoint at(420, 440);
    User::click(at);
    User::type(QStringLiteral("so vast"));
    const QRect typed(at - QPoint(20, 30), QSize(260, 60));
    EXPECT_TRUE(Screen::waitForText(typed, QStringLiteral("so vast"), 5000))
        << "the field shows: " << Screen::text(typed).toStdString();
    EXPECT_EQ(program.trace().count(QStringLiteral("overlay view.onCapture")), 0)
        << "a typed letter went to an overlay shortcut";

    User::keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, 10000)) << "no file was saved";
    QTest::qWait(300);
    const QImage saved = QImageReader(program.saveFolder() + QLatin1Char('/') + savedFiles().first()).read();
    ASSERT_EQ(saved.size(), selection.size());
    // The annotation's red letters are in the file where they were typed.
    int red = 0;
    const QRect inFile = typed.translated(-selection.topLeft()).intersected(saved.rect());
    for (int y = inFile.top(); y <= inFile.bottom(); ++y)
        for (int x = inFile.left(); x <= inFile.right(); ++x) {
            const QColor c = saved.pixelColor(x, y);
            red += c.red() > 170 && c.green() < 110 && c.blue() < 110;
        }
    EXPECT_GT(red, 100) << "the saved file has no text where it was typed";
}
