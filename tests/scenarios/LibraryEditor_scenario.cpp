#include "ScenarioFixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMap>
#include <QMimeData>
#include <QScreen>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdlib>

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

// The editor's window is the one the keys go to.
bool editorHasTheKeyboard() {
    return waitFor(
        [] {
            const std::optional<Screen::Window> active = Screen::activeWindow();
            return active && active->title.startsWith(QStringLiteral("Glintframe — "));
        },
        30000);
}

// The symbol at the right end of the editor's bottom bar, where the user finds the bin: along the strip of
// the bar (the last 36 pixels of the window, below its separator line), the right-most group of pixels that
// stand out from the bar's own colour. Nothing when the right half of the bar shows no symbol.
std::optional<QPoint> symbolAtTheEndOfTheBottomBar(const QRect& frame) {
    // A window as large as the screen (the editor fits the picture's canvas to it) ends at the screen's edge.
    const QRect editor = frame.intersected(QGuiApplication::primaryScreen()->geometry());
    const QRect strip(QPoint(editor.center().x(), editor.bottom() - 32), QPoint(editor.right(), editor.bottom() - 2));
    const QImage shot = Screen::grab(strip);
    if (shot.isNull())
        return std::nullopt;
    QMap<QRgb, int> colours;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++colours[shot.pixel(x, y)];
    QRgb bar = 0;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        if (it.value() > colours.value(bar))
            bar = it.key();
    const auto ink = [&](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        return std::abs(qRed(p) - qRed(bar)) > 40 || std::abs(qGreen(p) - qGreen(bar)) > 40 ||
               std::abs(qBlue(p) - qBlue(bar)) > 40;
    };
    const auto columnHasInk = [&](int x) {
        for (int y = 0; y < shot.height(); ++y)
            if (ink(x, y))
                return true;
        return false;
    };
    int right = shot.width() - 1;
    while (right >= 0 && !columnHasInk(right))
        --right;
    if (right < 0)
        return std::nullopt;
    // The symbol's columns: leftwards from its right edge until a gap wider than its own strokes leave.
    int left = right, gap = 0;
    for (int x = right - 1; x >= 0 && gap <= 3; --x) {
        if (columnHasInk(x)) {
            left = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    int top = shot.height(), bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = left; x <= right; ++x)
            if (ink(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const QRect symbol(QPoint(left, top), QPoint(right, bottom));
    // A symbol the size of an icon, not a label's words nor a stray pixel.
    if (symbol.width() < 8 || symbol.width() > 32 || symbol.height() < 8)
        return std::nullopt;
    return strip.topLeft() + symbol.center();
}
} // namespace

// Edits made after a restart reach the history: Library → Open in Editor → a rectangle → Copy and
// Ctrl+S. The capture's history picture and its exported file are the edited picture; the editor's
// Delete then removes the capture and its picture.
TEST_F(ScenarioLibraryEditor, EditsAfterARestartAreKeptAndDeleteRemovesTheCapture) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true},
                         {QStringLiteral("screenshot_editor_delete_confirmation_enabled"), false}});
    program.start();
    PictureWindow document(documentPicture(QSize(700, 400), {QStringLiteral("Shipping schedule")}), QPoint(200, 200));
    ASSERT_TRUE(document.waitUntilShown()) << "the document never showed on the screen";
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(220, 220), QPoint(620, 520)));
    ASSERT_NO_FATAL_FAILURE(finishCapture(QStringLiteral("space"))); // copy
    const HistoryReader history(program.historyDatabase());
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 1; }, 30000));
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
    ASSERT_TRUE(editorHasTheKeyboard()) << "the editor never had the keyboard";
    // The user draws once the capture shows in the editor (its blue title strip).
    ASSERT_TRUE(waitFor([&] { return Screen::findColour(editor->frame, QColor(52, 101, 164)).has_value(); }, 30000))
        << "the editor never showed the capture";

    const QPoint centre(960, 560);
    User::keys(QStringLiteral("r"));
    User::drag(centre - QPoint(80, 60), centre + QPoint(80, 60));
    User::keys(QStringLiteral("ctrl+c"));
    // The rectangle just drawn is still selected: Ctrl+C copies it, as an annotation to paste.
    ASSERT_TRUE(waitFor(
        [] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return data && data->hasFormat(QStringLiteral("app.glintframe.annotation-item"));
        },
        30000))
        << "Ctrl+C copied nothing";
    User::keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitFor([&] { return savedFiles().size() == 1; }, 30000)) << "Ctrl+S saved nothing";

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
        ASSERT_TRUE(editorHasTheKeyboard()) << "the editor opened again never had the keyboard";
    }
    std::optional<QPoint> bin;
    ASSERT_TRUE(waitFor([&] { return (bin = symbolAtTheEndOfTheBottomBar(editor->frame)).has_value(); }, 30000))
        << "the editor's bottom bar shows no bin at its end";
    User::click(*bin);
    ASSERT_TRUE(
        waitFor([&] { return history.count(QStringLiteral("SELECT count(*) FROM captureSession")) == 0; }, 30000))
        << "Delete left the capture in the history";
    EXPECT_FALSE(QFile::exists(kept)) << "Delete left the capture's picture";
}
