#include "ScenarioFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QtTest/QTest>
#include <iostream>

using namespace Scenario;

namespace {
class ScenarioQuit : public ScenarioTestBase {
protected:
    QStringList savedFiles() const { return QDir(program.saveFolder()).entryList(QDir::Files, QDir::Name); }

    // The hot key, the whole screen dragged out, Ctrl+S.
    void saveTheScreen() {
        ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(0, 30), QPoint(1919, 1079)));
        User::keys(QStringLiteral("ctrl+s"));
    }
};
} // namespace

// Ending the program while a save is being written, and while its HUD is on screen: the program is gone
// within a second of when its save could have ended (it finishes a save it has begun, for at most 5 s),
// and the save folder holds the whole picture or nothing — never a cut file. How long a save takes is
// timed first, on this machine as it is now (a busy machine writes it slower); the sanitized build
// answers in 2.5 s rather than one.
TEST_F(ScenarioQuit, SigtermDuringASaveAndWithTheHudUpEndsAtOnceAndLeavesNoCutFile) {
    // A slow format (large TIFF) keeps the save busy long enough to be interrupted.
    program.setDefaults({{QStringLiteral("screenshot_output_format"), QStringLiteral("tiff")}});
    PictureWindow noise(documentPicture(QSize(1600, 900), {QStringLiteral("Busy screen")}), QPoint(100, 100));
    QElapsedTimer saving;
    program.start();
    ASSERT_NO_FATAL_FAILURE(saveTheScreen());
    saving.start();
    ASSERT_FALSE(waitForTheSavedPicture(QStringLiteral("*.tiff")).isNull()) << "the save did not end";
    const qint64 saveMs = saving.elapsed();
    std::cout << "[ figures  ] a full-screen TIFF saved in " << saveMs << " ms\n";
    ASSERT_TRUE(program.terminate(5000));
    const qint64 limitMs = (stallLimitMs() > 100 ? 2500 : 1000) + saveMs;
    for (const int delayMs : {0, 40, 120, 1500}) {
        SCOPED_TRACE(delayMs);
        program.start();
        const QStringList before = savedFiles();
        ASSERT_NO_FATAL_FAILURE(saveTheScreen());
        QTest::qWait(delayMs);
        const std::optional<qint64> took = program.terminate(5000);
        ASSERT_TRUE(took) << "the program did not end";
        EXPECT_LE(*took, limitMs) << "ending took " << *took << " ms";
        for (const QString& name : savedFiles()) {
            if (before.contains(name))
                continue;
            const QImage image = QImageReader(program.saveFolder() + QLatin1Char('/') + name).read();
            EXPECT_FALSE(image.isNull()) << name.toStdString() << " is not a whole picture";
            EXPECT_GT(image.width(), 1800) << name.toStdString();
        }
        if (delayMs >= 1500) {
            EXPECT_EQ(savedFiles().size(), before.size() + 1) << "a save that had time to finish is kept";
        }
    }
}
