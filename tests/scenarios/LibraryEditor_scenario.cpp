#include "ScenarioFixture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtTest/QTest>

using namespace Scenario;

namespace {
class ScenarioLibraryEditor : public ScenarioTestBase {
protected:
    QStringList savedFiles() const {
        return QDir(program.saveFolder()).entryList({QStringLiteral("*.png")}, QDir::Files);
    }
    static int redPixels(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    ++count;
            }
        return count;
    }
};
} // namespace

// Edits made after a restart reach the history: Library → Open in Editor → a rectangle → Copy and
// Ctrl+S. The capture's history picture and its exported file are the edited picture; the editor's
// Delete then removes the capture and its picture.
TEST_F(ScenarioLibraryEditor, EditsAfterARestartAreKeptAndDeleteRemovesTheCapture) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true},
                         {QStringLiteral("screenshot_editor_delete_confirmation_enabled"), false}});
    program.start();
    PictureWindow document(documentPicture(QSize(700, 400), {QStringLiteral("Shipping schedule")}), QPoint(200, 200));
    QTest::qWait(300);
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(220, 220), QPoint(620, 520)));
    User::keys(QStringLiteral("space")); // copy
    const HistoryReader history(program.historyDatabase());
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, 10000));
    document.hide();

    program.restart();
    const std::optional<Screen::Window> home = Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000);
    ASSERT_TRUE(home) << "Home did not open at launch";
    const std::optional<QPoint> libraryRow = Screen::waitForTextAt(home->frame, QStringLiteral("Library"), 10000);
    ASSERT_TRUE(libraryRow) << "Home shows no Library";
    User::click(*libraryRow);
    const std::optional<Screen::Window> library = Screen::waitForWindow(QStringLiteral("^Library$"), 10000);
    ASSERT_TRUE(library);
    const std::optional<QPoint> card =
        Screen::waitForTextAt(library->frame, QStringLiteral("Copied Screenshot"), 10000);
    ASSERT_TRUE(card) << "the Library shows no capture";
    User::click(*card);
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Copied Screenshot$"), 5000)) << "no detail page";
    const std::optional<QPoint> openInEditor =
        Screen::waitForTextAt(library->frame, QStringLiteral("Open in Editor"), 10000);
    ASSERT_TRUE(openInEditor);
    User::click(*openInEditor);
    std::optional<Screen::Window> editor = Screen::waitForWindow(QStringLiteral("^Glintframe — "), 10000);
    ASSERT_TRUE(editor) << "the editor did not open";
    QTest::qWait(800);

    const QPoint centre(960, 560);
    User::keys(QStringLiteral("r"));
    User::drag(centre - QPoint(80, 60), centre + QPoint(80, 60));
    User::keys(QStringLiteral("ctrl+c"));
    QTest::qWait(500);
    User::keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, 10000)) << "Ctrl+S saved nothing";

    QList<QVariantMap> rows;
    ASSERT_TRUE(waitFor(
        [&] {
            rows = history.rows(QStringLiteral("SELECT imagePath, exportedPath FROM captureSession"));
            return rows.size() == 1 && !rows.first().value(QStringLiteral("exportedPath")).toString().isEmpty();
        },
        10000))
        << "the saved file was not recorded with the capture";
    const QString exported = rows.first().value(QStringLiteral("exportedPath")).toString();
    const QString kept = rows.first().value(QStringLiteral("imagePath")).toString();
    EXPECT_EQ(exported, program.saveFolder() + QLatin1Char('/') + savedFiles().first());
    const QImage exportedImage = QImageReader(exported).read();
    const QImage keptImage = QImageReader(kept).read();
    EXPECT_GT(redPixels(exportedImage), 200) << "the saved file lacks the rectangle";
    EXPECT_LT(differingFraction(keptImage, exportedImage, 2), 0.001) << "the history keeps another picture";

    // Delete, from the editor opened again on the capture.
    if (Screen::waitUntilGone(QStringLiteral("^Glintframe — "), 3000)) {
        User::click(*openInEditor);
        editor = Screen::waitForWindow(QStringLiteral("^Glintframe — "), 10000);
        ASSERT_TRUE(editor);
        QTest::qWait(800);
    }
    User::click(QPoint(1892, 1061)); // the bin at the end of the bottom bar
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 0; }, 10000))
        << "Delete left the capture in the history";
    EXPECT_FALSE(QFile::exists(kept)) << "Delete left the capture's picture";
}
