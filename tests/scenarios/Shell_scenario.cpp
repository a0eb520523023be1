#include "ScenarioFixture.h"

#include <QDir>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioShell : public ScenarioTestBase {};
} // namespace

// Hide (Ctrl+H) takes Home off the screen; on this desktop there is no task bar to bring it back, so
// the tray's "Open Glintframe" must. The user clicks the icon as soon as Home is gone: the desktop tells
// the program a moment later that it no longer has the keyboard, which must not take the menu away again.
TEST_F(ScenarioShell, CtrlHThenTheTraysOpenGlintframeShowsHomeAgain) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000)) << "Home did not open at launch";
    ASSERT_TRUE(waitFor(
        [] {
            const std::optional<Screen::Window> active = Screen::activeWindow();
            return active && active->title == QStringLiteral("Glintframe");
        },
        30000))
        << "Home never had the keyboard";
    // The icon in the tray (taken in a moment after launch on a busy machine).
    const std::optional<QRect> trayIcon = Screen::waitForTrayIcon(30000);
    ASSERT_TRUE(trayIcon) << "the tray shows no Glintframe icon: " << Screen::trayState().toStdString();
    User::keys(QStringLiteral("ctrl+h"));
    ASSERT_TRUE(Screen::waitUntilGone(QStringLiteral("^Glintframe$"), 5000)) << "Ctrl+H did not hide Home";
    User::click(trayIcon->center());
    // The menu opens by the icon, below the tray along the top edge, and stays open until the user chooses.
    const QRect trayMenuArea =
        QRect(trayIcon->center() - QPoint(700, 0), QSize(1400, 800)).intersected(QRect(0, 0, 1920, 1080));
    const std::optional<QPoint> open = Screen::waitForTextAt(trayMenuArea, QStringLiteral("Open Glintframe"), 30000);
    ASSERT_TRUE(open) << "the tray menu shows: " << Screen::text(trayMenuArea).toStdString();
    User::click(*open);
    EXPECT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 5000)) << "Home stayed hidden";
}

// A click with the text tool and typing straight after it, as a quick hand does: the words are in
// the annotation (a space among them neither copies nor closes the capture), and the saved file has them.
TEST_F(ScenarioShell, TypingRightAfterATextToolClickWritesTheAnnotation) {
    program.start();
    PictureWindow document(documentPicture(QSize(900, 420), {QStringLiteral("Release checklist")}), QPoint(300, 250));
    ASSERT_TRUE(document.waitUntilShown()) << "the document never showed on the screen";
    const QRect selection(340, 280, 600, 300);
    ASSERT_NO_FATAL_FAILURE(selectArea(selection.topLeft(), selection.bottomRight() + QPoint(1, 1)));
    // The user picks the text tool once the toolbar shows, and clicks once the toolbar shows it chosen
    // (the text's own bar opens under the toolbar).
    ASSERT_TRUE(waitForToolbar(selection)) << "the selection shows no toolbar";
    const QImage withoutTool = Screen::grab(toolbarBand(selection));
    User::keys(QStringLiteral("t"));
    ASSERT_TRUE(
        waitFor([&] { return differingFraction(withoutTool, Screen::grab(toolbarBand(selection))) > 0.01; }, 30000))
        << "the toolbar does not show the text tool chosen";

    const QPoint at(420, 440);
    User::click(at);
    User::type(QStringLiteral("so vast"));
    const QRect typed(at - QPoint(20, 30), QSize(260, 60));
    EXPECT_TRUE(Screen::waitForText(typed, QStringLiteral("so vast"), 5000))
        << "the field shows: " << Screen::text(typed).toStdString();
    // A letter that went to an overlay shortcut would have captured: the overlay would be gone and the
    // clipboard would hold the picture (a space copies).
    EXPECT_FALSE(Screen::windows(QStringLiteral("^Glintframe Capture$")).isEmpty())
        << "a typed letter ended the capture";
    EXPECT_TRUE(Clipboard::image().isNull()) << "a typed letter copied the capture";

    User::keys(QStringLiteral("ctrl+s"));
    const QImage saved = waitForTheSavedPicture(QStringLiteral("*.png"));
    ASSERT_FALSE(saved.isNull()) << "no file was saved";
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
