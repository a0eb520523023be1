#include "ScenarioFixture.h"

#include <QDir>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioCapture : public ScenarioTestBase {
protected:
    QStringList savedFiles() const {
        return QDir(program.saveFolder()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
};
} // namespace

// The main road: the capture hot key, a dragged area, Ctrl+S. The file holds exactly the pixels the
// user selected; the history has one capture, and its text is read on this computer.
TEST_F(ScenarioCapture, HotKeyDragAndSaveKeepsTheSelectedPixelsInAFileAndTheHistory) {
    program.start();
    PictureWindow document(documentPicture(QSize(900, 420), {QStringLiteral("Quarterly harbour report"),
                                                             QStringLiteral("The marmalade shipment arrived")}),
                           QPoint(300, 250));
    ASSERT_TRUE(document.waitUntilShown()) << "the document never showed on the screen";
    const QRect selection(340, 280, 600, 200);
    const QImage seen = Screen::grab(selection);

    ASSERT_NO_FATAL_FAILURE(selectArea(selection.topLeft(), selection.bottomRight() + QPoint(1, 1)));
    User::keys(QStringLiteral("ctrl+s"));

    // The file is there once it reads as a whole picture, as the user opens it.
    const QImage saved = waitForTheSavedPicture(QStringLiteral("*.png"));
    ASSERT_FALSE(saved.isNull()) << "no file was saved: " << savedFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(saved.size(), selection.size());
    EXPECT_LT(differingFraction(saved, seen), 0.01) << "the saved picture is not what was selected";

    const HistoryReader history(program.historyDatabase());
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, 30000));
    ASSERT_TRUE(waitFor(
        [&] {
            return history.count(QStringLiteral(
                       "SELECT count(*) FROM captureSession WHERE lower(ocrText) LIKE '%marmalade%'")) == 1;
        },
        90000))
        << "the capture's text was not read";
    EXPECT_EQ(savedFiles().size(), 1);
}
