// The editor window's geometry rules, its commands with fakes and a fake clock, and opening history
// sessions through the engine with the write-back that finishing commands do.
#include "editor/EditorWindowTestSupport.h"

#include "Eventually.h"
#include "FakeClock.h"
#include "FakeSecretStore.h"
#include "HeldPool.h"
#include "ScopedServices.h"
#include "ThreadSignal.h"
#include "capture/chrome/CaptureToolbarButton.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureHistoryRecorder.h"
#include "capture/output/CaptureImageEncoding.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "core/KeychainStore.h"
#include "editor/BackgroundArtwork.h"
#include "editor/ScreenshotEditorBottomBarView.h"
#include "editor/ScreenshotEditorCropActionsView.h"
#include "editor/ScreenshotEditorOutputCache.h"
#include "editor/ScreenshotEditorToolbarView.h"
#include "history/HistoryStore.h"
#include "platform/BackgroundThread.h"
#include "platform/UserDefaults.h"
#include "ui/ActionStatusHUD.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

using EditorTest::EditorWindowFixture;

namespace {

// A history of its own for the capture flow, with one recorded session.
class EditorHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        databasePath = tmp.filePath(QStringLiteral("history.sqlite"));
        services.emplace(databasePath);
        store = services->openHistory();
        ASSERT_TRUE(store);
    }
    void TearDown() override {
        for (QObject* editor : CaptureEngine::shared().editorWindows())
            if (auto* c = qobject_cast<ScreenshotEditorWindowController*>(editor))
                c->window()->close();
        // A closed editor that still saves keeps the history until its file is written.
        EXPECT_TRUE(EditorTest::waitFor([] { return CaptureEngine::shared().editorWindows().isEmpty(); }));
        EXPECT_TRUE(Eventually::queuedWorkRan());
        services.reset();
    }
    QString record(const QImage& image) {
        return CaptureHistoryRecorder::recordHistorySession(store, image, CaptureOutputMode::copy(), std::nullopt, 1)
            .value_or(QString());
    }
    QStringList imageFiles() const { return QDir(store->imagesDirectoryPath()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir tmp;
    QString databasePath;
    const HistoryStore* store = nullptr;
    std::optional<ScopedServices> services;
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(EditorWindowGeometry, SizeFitAndCropBar) {
    using W = ScreenshotEditorWindowController;
    EXPECT_EQ(W::initialContentSize({400, 300}, {1440, 900}), QSize(1200, 720));
    EXPECT_EQ(W::initialContentSize({1500, 1000}, {1512, 945}), QSize(1452, 885)); // 3000 × 2000 pixels at 2
    EXPECT_NEAR(W::fitMagnification({1000, 600}, {3000, 2000}), 0.264, 1e-9);
    EXPECT_DOUBLE_EQ(W::fitMagnification({1000, 600}, {300000, 200000}), 0.1);
    EXPECT_DOUBLE_EQ(W::fitMagnification({1000, 600}, {400, 300}), 1.0) << "a canvas that fits is never enlarged";
    EXPECT_EQ(W::windowTitle(1000, 500, 2), QStringLiteral("Glintframe — 2000 × 1000"));

    struct Case {
        const char* name;
        QRectF selection, visible, expected;
    };
    const QList<Case> cases = {
        {"room below", {300, 100, 200, 200}, {0, 0, 1000, 700}, {271, 312, 258, 52}},
        {"touching the bottom, room above", {300, 400, 200, 300}, {0, 0, 1000, 700}, {271, 336, 258, 52}},
        {"no room either side, equal", {300, 50, 200, 300}, {0, 0, 1000, 400}, {271, 338, 258, 52}},
        {"near the right edge", {900, 100, 100, 100}, {0, 0, 1000, 700}, {732, 212, 258, 52}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(W::cropBarFrame(c.selection, c.visible), c.expected) << c.name;
}

TEST(EditorWindow, ChromeFollowsTheDocumentAndCloseReportsOnce) {
    EditorWindowFixture f({1000, 500}, 2);
    EXPECT_EQ(f.controller->window()->windowTitle(), QStringLiteral("Glintframe — 1000 × 500"));
    EXPECT_FALSE(f.controller->bottomBarView()->deleteButton()->isVisibleTo(f.controller->window()))
        << "no Delete without a history session";
    EXPECT_EQ(f.controller->bottomBarView()->dimensionsLabel()->text(), QStringLiteral("1000 × 500"));

    // The crop bar appears with the crop tool and goes with it; the toolbar disables the canvas commands.
    f.canvas().selectTool(ScreenshotEditorTool::crop);
    EXPECT_TRUE(f.controller->cropActionsView()->isVisible());
    EXPECT_FALSE(f.controller->toolbarView()->rotateButton()->isEnabled());
    f.canvas().selectTool(ScreenshotEditorTool::select);
    EXPECT_FALSE(f.controller->cropActionsView()->isVisible());

    int closes = 0;
    f.controller->onClose = [&] { ++closes; };
    f.controller->window()->close();
    f.controller->window()->close();
    f.controller->tearDown();
    EXPECT_EQ(closes, 1);
}

// The editor fills the free area of its screen as a maximised window, so that the window manager keeps
// its title bar on the screen; un-maximised it keeps its creation size, centred on that screen as far
// as it fits.
TEST(EditorWindow, FillsItsScreenMaximisedWithItsNormalSizeCentred) {
    EditorWindowFixture f({400, 300});
    QWidget* window = f.controller->window();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_TRUE(area.contains(window->frameGeometry())) << "the title bar stays on the screen";
    // Un-maximised: centred on the screen, but never with its title bar above or left of it (here the
    // window's least size is wider than the test screen).
    const QRect normal = window->normalGeometry();
    EXPECT_GE(normal.left(), area.left());
    EXPECT_GE(normal.top(), area.top());
    if (normal.width() <= area.width()) {
        EXPECT_LE(std::abs(normal.center().x() - area.center().x()), 2);
    }
    if (normal.height() <= area.height()) {
        EXPECT_LE(std::abs(normal.center().y() - area.center().y()), 2);
    }
}

TEST(EditorWindow, ZoomStepsStayWithinTheirBoundsAndEndAutoFit) {
    EditorWindowFixture f;
    f.controller->setZoom(3.95);
    f.controller->zoomIn();
    EXPECT_DOUBLE_EQ(f.canvas().magnification(), 4.0);
    f.controller->zoomIn();
    EXPECT_DOUBLE_EQ(f.canvas().magnification(), 4.0);
    EXPECT_FALSE(f.controller->isAutoFitting());
    f.controller->setZoom(0.15);
    f.controller->zoomOut();
    EXPECT_DOUBLE_EQ(f.canvas().magnification(), 0.1);
    f.controller->zoomOut();
    EXPECT_DOUBLE_EQ(f.canvas().magnification(), 0.1);
    EXPECT_EQ(f.controller->bottomBarView()->zoomLabel()->text(), QStringLiteral("10%"));
    f.controller->fitToWindow();
    EXPECT_TRUE(f.controller->isAutoFitting());
}

TEST(EditorWindowCommands, TheSizeEstimateWaitsAndKeepsOnlyTheNewestOptions) {
    FakeClock clock;
    EditorWindowFixture f({1600, 1200});
    clock.advance(300);
    ASSERT_TRUE(EditorTest::waitFor([&] { return f.controller->estimatesStarted() == 1; }));
    const int before = f.controller->estimatesStarted();

    // Two quick changes: one estimate, for the second.
    f.controller->outputOptionsDidChange({ScreenshotOutputFormat::jpeg, ScreenshotCompression::medium});
    clock.advance(100);
    f.controller->outputOptionsDidChange({ScreenshotOutputFormat::tiff, ScreenshotCompression::none});
    clock.advance(300);
    ASSERT_TRUE(EditorTest::waitFor([&] {
        return f.controller->outputCache().encoded() &&
               f.controller->outputCache().encoded()->options.format == ScreenshotOutputFormat::tiff;
    }));
    EXPECT_EQ(f.controller->estimatesStarted(), before + 1);
    EXPECT_NE(f.controller->toolbarView()->resultFileSizeText, QStringLiteral("—"));
    EXPECT_TRUE(f.controller->toolbarView()->resultFileSizeText.contains(QChar(0x00A0)));

    // New options while an encoding runs: its late result is dropped.
    f.controller->outputOptionsDidChange({ScreenshotOutputFormat::jpeg, ScreenshotCompression::high});
    clock.advance(300);
    ASSERT_TRUE(EditorTest::waitFor([&] { return f.controller->estimatesStarted() == before + 2; }));
    f.controller->outputOptionsDidChange({ScreenshotOutputFormat::png, ScreenshotCompression::none});
    // The JPEG encoding that was under way ends and comes back; the PNG estimate still sleeps on the clock.
    ASSERT_TRUE(Eventually::poolWorkSettled()) << "the JPEG encoding never ended";
    const auto& encoded = f.controller->outputCache().encoded();
    ASSERT_TRUE(encoded);
    EXPECT_NE(encoded->options.format, ScreenshotOutputFormat::jpeg);
}

// The estimate renders on the pool from a copy of the document; a window closed meanwhile leaves nothing
// waiting on the UI thread, and the next editor gets its estimate.
TEST(EditorWindowCommands, AnEditorClosedWhileItsPictureRendersLeavesTheNextOneWorking) {
    std::atomic<int> slowRenders = 0;
    // The render on the pool is held until the window is gone, so the close always meets it under way.
    auto closed = std::make_shared<ThreadSignal>();
    {
        EditorWindowFixture f;
        f.doc().setArtworkSource([&slowRenders, closed](const QString& name) {
            ++slowRenders;
            closed->waitFor(std::chrono::seconds(30));
            return BackgroundArtwork::image(name);
        });
        f.canvas().applyPresentation(f.doc().presentation.applyingBackground(
            ScreenshotEditorBackground::wallpaper(ScreenshotEditorWallpaper::gradientGlow)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return slowRenders > 0; }, 30000)) << "the estimate is rendering";
        f.controller->window()->close();
        f.controller.reset();
        closed->raise();
    }
    EditorWindowFixture g;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return g.controller->toolbarView()->resultFileSizeText != QStringLiteral("—"); }, 30000));
}

TEST(EditorWindowCommands, SignedOutUploadAndAReadOnlyFolderKeepTheEditorOpen) {
    EditorWindowFixture f;
    f.controller->uploadOutput(std::nullopt);
    EXPECT_FALSE(f.controller->isClosed()) << "not signed in: the requirement shows and the editor stays";

    // A folder that cannot be made (under a plain file) fails even for root, as a read-only one would.
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CaptureSaveLocationManager::setSaveDirectory(folder.filePath(QStringLiteral("file/shots")));
    f.controller->saveOutput();
    EXPECT_TRUE(f.controller->toolbarView()->isSaving()) << "the save button spins while the file is made";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.controller->isSaving(); }));
    EXPECT_FALSE(f.controller->toolbarView()->isSaving());
    EXPECT_FALSE(f.controller->isClosed());
    EXPECT_TRUE(ActionStatusHUD::shared().currentMessage().startsWith(QStringLiteral("Screenshot not saved")))
        << ActionStatusHUD::shared().currentMessage().toStdString();
    blocker.remove();

    // Saving twice in the same second never overwrites: the second file gets " 2".
    CaptureSaveLocationManager::setSaveDirectory(folder.path());
    FakeClock clock;
    f.controller->saveOutput();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.controller->isClosed(); }));
    EditorWindowFixture g;
    g.controller->saveOutput();
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.controller->isClosed(); }));
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 2);
    EXPECT_TRUE(files.filter(QStringLiteral(" 2.")).size() == 1) << files.join(QLatin1Char(',')).toStdString();
    CaptureSaveLocationManager::reset();
    ActionStatusHUD::shared().dismiss();
}

// While a save makes its file the window takes no edit (pointer, keys) and a close waits for the file:
// what the window showed when the save began is what the file holds, and the save the user started is
// never dropped. The render is held on the pool until the test has tried to edit and to close.
TEST(EditorWindowCommands, WhileItSavesTheWindowTakesNoEditAndACloseWaitsForTheFile) {
    QTemporaryDir folder;
    CaptureSaveLocationManager::setSaveDirectory(folder.path());
    // Shared with the pool thread, which may outlive a failed assertion below.
    const auto released = std::make_shared<ThreadSignal>();
    const auto rendersWaiting = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<void> release(nullptr, [released](void*) { released->raise(); });
    EditorWindowFixture f({300, 200});
    f.doc().setArtworkSource([released, rendersWaiting](const QString& name) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            ++*rendersWaiting; // the output's render, on the pool: held until the test lets it go
            released->waitFor(std::chrono::minutes(2));
        }
        return BackgroundArtwork::image(name);
    });
    f.canvas().applyPresentation(f.doc().presentation.applyingBackground(
        ScreenshotEditorBackground::wallpaper(ScreenshotEditorWallpaper::gradientGlow)));
    f.canvas().selectTool(ScreenshotEditorTool::rect);
    const qsizetype items = f.doc().canvas.items.size();

    f.controller->saveOutput();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *rendersWaiting > 0; }, 30000)) << "the save is rendering";
    EXPECT_EQ(f.controller->window()->windowTitle(), QStringLiteral("Glintframe — Saving…"));
    f.drag({40, 40}, {160, 120});
    QTest::keyClick(f.controller->window(), Qt::Key_Z, Qt::ControlModifier); // undo the background
    QTest::keyClick(f.controller->window(), Qt::Key_R);
    EXPECT_EQ(f.doc().canvas.items.size(), items) << "a rectangle was drawn while the file was being made";
    EXPECT_EQ(f.doc().presentation.background.kind(), ScreenshotEditorBackground::Kind::wallpaper)
        << "an undo went through while the file was being made";

    f.controller->window()->close();
    EXPECT_FALSE(f.controller->isClosed()) << "the close dropped the save";
    EXPECT_TRUE(f.controller->window()->isVisible());
    EXPECT_TRUE(f.controller->window()->windowTitle().startsWith(QStringLiteral("Glintframe — Saving…")));

    released->raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.controller->isClosed(); }, 30000)) << "it closed once saved";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    CaptureSaveLocationManager::reset();
    ActionStatusHUD::shared().dismiss();
}

TEST_F(EditorHistoryTest, OpeningNeverRewritesAndFinishingWritesBack) {
    const QImage image = EditorTest::noiseImage(120, 80);
    const QString id = record(image);
    ASSERT_FALSE(id.isEmpty());
    store->updateOCRText(QStringLiteral("recognised"), id);
    const CaptureSession before = *store->fetchSession(id);
    const QByteArray bytes = fileBytes(before.imagePath);

    for (int i = 0; i < 2; ++i)
        CaptureEngine::shared().openHistorySessionInEditor(before);
    GF_TRY_COMPARE(CaptureEngine::shared().editorWindows().size(), 2);
    EXPECT_EQ(*store->fetchSession(id), before) << "opening leaves the row alone";
    EXPECT_EQ(fileBytes(before.imagePath), bytes) << "and the stored image";

    // Copy writes the edited output back as JPEG: one file for the session, the new one.
    auto* editor = qobject_cast<ScreenshotEditorWindowController*>(CaptureEngine::shared().editorWindows().first());
    editor->outputOptionsDidChange({ScreenshotOutputFormat::jpeg, ScreenshotCompression::medium});
    editor->canvasView()->rotate();
    editor->copyOutput();
    // The copy and the history's copy are made off the UI thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return imageFiles() == QStringList{id + QStringLiteral(".jpg")}; }, 30000))
        << imageFiles().join(QLatin1Char(',')).toStdString();
    const CaptureSession after = *store->fetchSession(id);
    EXPECT_EQ(QSize(int(after.width), int(after.height)), QSize(80, 120));
    EXPECT_FALSE(after.ocrText.has_value());
    EXPECT_EQ(after.createdAt, before.createdAt);
}

TEST_F(EditorHistoryTest, AFailingDatabaseKeepsFileAndRow) {
    const QString id = record(EditorTest::noiseImage(60, 40));
    const CaptureSession before = *store->fetchSession(id);
    const QByteArray bytes = fileBytes(before.imagePath);
    {
        SQLite::Database db(databasePath.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON captureSession BEGIN SELECT RAISE(FAIL, 'refused'); END;");
    }
    const ScreenshotOutputOptions jpeg{ScreenshotOutputFormat::jpeg, ScreenshotCompression::medium};
    const ScreenshotOutputOptions png{ScreenshotOutputFormat::png, ScreenshotCompression::none};
    for (const ScreenshotOutputOptions& options : {png, jpeg}) {
        EXPECT_FALSE(CaptureEngine::shared().updateHistorySession(id, EditorTest::noiseImage(30, 30, 3), std::nullopt,
                                                                  options, std::nullopt, 1));
        EXPECT_EQ(*store->fetchSession(id), before);
        EXPECT_EQ(fileBytes(before.imagePath), bytes);
        EXPECT_EQ(imageFiles().size(), 1) << imageFiles().join(QLatin1Char(',')).toStdString();
    }
    // An id that is not a UUID never names a file, and a row pointing outside the images folder never
    // makes the write-back delete there.
    {
        SQLite::Database db(databasePath.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("DROP TRIGGER refuse;");
    }
    const QString outside = tmp.filePath(QStringLiteral("outside.png"));
    ASSERT_TRUE(EditorTest::noiseImage(5, 5).save(outside));
    CaptureSession pointing = before;
    pointing.imagePath = outside;
    store->updateSession(pointing);
    EXPECT_TRUE(CaptureEngine::shared().updateHistorySession(id, EditorTest::noiseImage(30, 30, 3), std::nullopt, jpeg,
                                                             std::nullopt, 1));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(store->fetchSession(id)->imagePath,
              QDir(store->imagesDirectoryPath()).filePath(id + QStringLiteral(".jpg")));
    EXPECT_FALSE(CaptureEngine::shared().updateHistorySession(QStringLiteral("../escape"), EditorTest::noiseImage(9, 9),
                                                              std::nullopt, png, std::nullopt, 1));
    EXPECT_FALSE(QFileInfo::exists(QDir(store->imagesDirectoryPath()).filePath(QStringLiteral("../escape.png"))));
}

TEST_F(EditorHistoryTest, OpeningFallsBackToTheExportedFileAndBeepsWithoutAnImage) {
    const QImage exported = EditorTest::noiseImage(50, 30);
    const QString exportedPath = tmp.filePath(QStringLiteral("exported.png"));
    ASSERT_TRUE(exported.save(exportedPath));
    const QString id = record(EditorTest::noiseImage(20, 20));
    CaptureSession session = *store->fetchSession(id);
    QFile::remove(session.imagePath);
    session.exportedPath = exportedPath;
    CaptureEngine::shared().openHistorySessionInEditor(session);
    GF_TRY_COMPARE(CaptureEngine::shared().editorWindows().size(), 1);
    auto* editor = qobject_cast<ScreenshotEditorWindowController*>(CaptureEngine::shared().editorWindows().first());
    EXPECT_EQ(editor->document().baseImage().size(), QSize(50, 30));

    session.exportedPath = tmp.filePath(QStringLiteral("gone.png"));
    CaptureEngine::shared().openHistorySessionInEditor(session);
    ASSERT_TRUE(Eventually::poolWorkSettled());
    ASSERT_TRUE(Eventually::queuedWorkRan());
    EXPECT_EQ(CaptureEngine::shared().editorWindows().size(), 1) << "neither file: a beep and no window";
}

// The Library's Open in Editor reads the stored file and prepares it off the UI thread: with the pool
// held, the call returns at once and no window is made from a picture not yet read; once the pool runs
// the editor opens on the stored picture.
TEST_F(EditorHistoryTest, OpeningReadsTheStoredPictureOffTheUIThread) {
    const QImage image = EditorTest::noiseImage(64, 48);
    const QString id = record(image);
    ASSERT_FALSE(id.isEmpty());
    const CaptureSession session = *store->fetchSession(id);
    {
        HeldPool pool(BackgroundThread::pool());
        ASSERT_TRUE(pool.allHeld()) << "the pool was not held";
        CaptureEngine::shared().openHistorySessionInEditor(session);
        ASSERT_TRUE(Eventually::queuedWorkRan());
        EXPECT_TRUE(CaptureEngine::shared().editorWindows().isEmpty()) << "the picture was read on the UI thread";
    }
    GF_TRY_COMPARE(CaptureEngine::shared().editorWindows().size(), 1);
    auto* editor = qobject_cast<ScreenshotEditorWindowController*>(CaptureEngine::shared().editorWindows().first());
    const QImage shown = editor->document().baseImage().convertToFormat(QImage::Format_ARGB32);
    const QImage stored = QImage(session.imagePath).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), stored.size()) << "the editor does not show the stored picture";
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != stored.pixel(x, y);
    EXPECT_EQ(differing, 0) << "the editor does not show the stored picture";
}

TEST_F(EditorHistoryTest, DeleteAsksUnlessTurnedOff) {
    const QString id = record(EditorTest::noiseImage(40, 40));
    EditorWindowFixture f({40, 40}, 1, id);
    EXPECT_TRUE(f.controller->bottomBarView()->deleteButton()->isVisibleTo(f.controller->window()));
    int asked = 0;
    f.controller->askToDelete = [&] {
        ++asked;
        return std::make_pair(false, false);
    };
    f.controller->confirmDelete();
    EXPECT_TRUE(store->fetchSession(id).has_value()) << "Cancel leaves everything";
    EXPECT_FALSE(f.controller->isClosed());
    f.controller->askToDelete = [&] {
        ++asked;
        return std::make_pair(true, true);
    };
    f.controller->confirmDelete();
    EXPECT_FALSE(store->fetchSession(id).has_value());
    EXPECT_TRUE(f.controller->isClosed());
    EXPECT_FALSE(AppPreferences::screenshotEditorDeleteConfirmationEnabled());

    const QString second = record(EditorTest::noiseImage(40, 40));
    EditorWindowFixture g({40, 40}, 1, second);
    g.controller->askToDelete = [&] {
        ++asked;
        return std::make_pair(false, false);
    };
    g.controller->confirmDelete();
    EXPECT_EQ(asked, 2) << "no question once it was turned off";
    EXPECT_FALSE(store->fetchSession(second).has_value());
    AppPreferences::defaults().setValue(
        QString::fromLatin1(AppPreferences::screenshotEditorDeleteConfirmationEnabledKey), true);
}

TEST_F(EditorHistoryTest, UploadKeepsTheEditInHistoryBeforeTheUploadCanFail) {
    FakeSecretStore secrets;
    secrets.items.insert(QString::fromLatin1(KeychainAccount::cloudSession), QByteArray("sess-1"));
    qputenv("GLINTFRAME_ENDPOINT_CLOUD_API", "http://127.0.0.1:9"); // nothing listens: the upload fails
    const QString id = record(EditorTest::noiseImage(60, 40));
    {
        EditorWindowFixture f({60, 40}, 1, id);
        f.canvas().rotate();
        f.controller->uploadOutput(std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.controller->isClosed(); }, 30000));
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const CaptureSession session = *store->fetchSession(id);
            return QSize(int(session.width), int(session.height)) == QSize(40, 60);
        },
        10000))
        << "the rotated edit is kept";
    EditorTest::waitFor([] { return !CaptureEngine::shared().hasActiveCapture(); });
    CaptureEngine::shared().discardActiveCapture();
    ActionStatusHUD::shared().dismiss();
    qunsetenv("GLINTFRAME_ENDPOINT_CLOUD_API");
}
