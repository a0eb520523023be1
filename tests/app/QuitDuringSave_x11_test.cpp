// Quitting while a 4K capture is being saved: the program ends only once the file is written whole
// and the capture is in the history, which the next launch reads from disk.
#include "ShellFixture.h"
#include "TempHome.h"
#include "app/AppDelegate.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/engine/CaptureOverlayResult.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "history/HistoryStore.h"
#include "ui/ActionStatusHUD.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <csignal>

namespace {

// A screen's worth of text and panels, so the encoder has real work to do.
QImage busyScreen(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.fillRect(0, 0, size.width() / 5, size.height(), QColor(228, 230, 236));
    p.setPen(Qt::black);
    for (int y = 20; y < size.height(); y += 18)
        p.drawText(size.width() / 5 + 10, y, QStringLiteral("Build 2291 finished: 1,204 tests passed, 0 failed"));
    return image;
}

struct QuitDuringSave : ShellFixture {
    TempHome home; // the program's own history, fresh
    void SetUp() override {
        ShellFixture::SetUp();
        QDir().mkpath(saveFolder());
        CaptureSaveLocationManager::setSaveDirectory(saveFolder());
        CaptureDelivery::shared().track = [](const QString&, const QVariantMap&) {};
    }
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([] { return CaptureEngine::shared().runningFinishingOutputs() == 0; }, 30000));
        ActionStatusHUD::shared().dismiss();
        ShellFixture::TearDown();
    }
    QString saveFolder() const { return dir.filePath(QStringLiteral("Shots")); }
    QStringList savedFiles() const { return QDir(saveFolder()).entryList(QDir::Files); }
};

} // namespace

TEST_F(QuitDuringSave, SigtermDuringA4KSaveEndsOnlyOnceTheFileAndItsHistoryRowAreWritten) {
    const QImage screen = busyScreen(QSize(3840, 2160));
    CaptureFrame frame;
    frame.image = screen;
    frame.logicalSize = QSizeF(1920, 1080);
    CaptureOverlayResult confirmed;
    confirmed.frame = frame;
    confirmed.screen = QGuiApplication::primaryScreen();
    confirmed.selection.rect = QRectF(0, 0, 1920, 1080);
    confirmed.selection.mode = CaptureOutputMode::save();

    AppDelegate delegate;
    appDelegate = &delegate;
    // What is on disk at the moment the program would end.
    int exits = 0;
    QStringList filesAtExit;
    QList<CaptureSession> historyAtExit;
    delegate.setExitHandlerForTesting([&](int) {
        ++exits;
        filesAtExit = savedFiles();
        historyAtExit = HistoryStore().allSessions(); // what the next launch reads: the program's own history
    });
    delegate.installSIGTERMHandler();

    CaptureEngine::shared().handleOverlayCapture(confirmed);
    ASSERT_EQ(CaptureEngine::shared().runningFinishingOutputs(), 1) << "the save is under way";
    ::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exits > 0; }, 30000));
    EXPECT_EQ(exits, 1);

    ASSERT_EQ(filesAtExit.size(), 1) << "the save finished before the program ended";
    const QString file = QDir(saveFolder()).filePath(filesAtExit.first());
    QImageReader reader(file);
    const QImage written = reader.read();
    ASSERT_FALSE(written.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(written.size(), QSize(3840, 2160));
    EXPECT_TRUE(written.convertToFormat(QImage::Format_RGB32) == screen) << "the file is whole";

    ASSERT_EQ(historyAtExit.size(), 1) << "the capture is in the history after a restart";
    EXPECT_EQ(historyAtExit.first().mode, QStringLiteral("save"));
    EXPECT_EQ(QSize(int(historyAtExit.first().width), int(historyAtExit.first().height)), QSize(3840, 2160));
    appDelegate = nullptr;
}
