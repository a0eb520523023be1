/*
 * Runs capture deliveries against real image files and real SQLite databases under a temporary
 * folder, and checks what reaches the disk, the clipboard, the history, the HUD and the tracker.
 * The fixture swaps the process-wide clipboard, sound player and defaults for its own objects
 * before each test and takes them out afterwards. Most tests drive one CaptureDelivery to its end
 * through a blocking helper and then read back what was recorded. The later tests build their own
 * delivery over a history that is locked, slow to open or refusing, to show that the user's copy
 * or save never depends on it.
 */
#include "FakeClock.h"
#include "NoiseImage.h"
#include "TempHome.h"
#include "ui/ActionStatusHUD.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/engine/CaptureOutputDispatcher.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "capture/output/ScreenshotFileNamePreferences.h"
#include "history/HistoryStore.h"
#include "platform/Clipboard.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "ui/ActionStatusHUD.h"

#include "ScopedServices.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcorotask.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {
// Keeps the entries of the latest setEntries call only, but counts every write of either kind. A
// zero count therefore proves that the clipboard was left alone, which empty entries would not.
class RecordingClipboard : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>& e) override {
        entries = e;
        ++writes;
    }
    void setText(const QString&) override { ++writes; }
    QList<ClipboardEntry> entries;
    int writes = 0;
    // Keeps the order in which the formats were offered, so a comparison also fails when the
    // preferred format is not first.
    QStringList types() const {
        QStringList t;
        for (const auto& e : entries)
            t << e.mimeType;
        return t;
    }
};

class RecordingSounds : public SoundPlayer {
public:
    // The comma operator counts the call and then yields true, so the caller sees a sound that was
    // played.
    bool playThemeSound(const QString&, const QString&) override { return ++count, true; }
    int count = 0;
};

QImage testImage() {
    QImage image(64, 40, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 220));
    // The remainder keeps y inside the 40 rows: x = 39 paints row 39 and x = 40 starts again at
    // row 0. The pattern has no randomness, so two calls give equal images and a saved file can be
    // compared with a fresh one.
    for (int x = 0; x < 64; ++x)
        image.setPixelColor(x, x % 40, QColor(250, 40, 40));
    return image;
}

class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary store becomes the standard one before the save folder is set, so that
        // preferences written through the standard defaults stay inside this test's folder.
        store = std::make_unique<UserDefaults>(tmp.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(store.get());
        Clipboard::setSharedForTesting(&clipboard);
        SoundPlayer::setSharedForTesting(&sounds);
        // The guard belongs to the process and not to the fixture. Without a reset, a sound from
        // an earlier test could change the count this one expects.
        CaptureSoundManager::resetReplayGuardForTesting();
        QDir().mkpath(saveFolder());
        CaptureSaveLocationManager::setSaveDirectory(saveFolder());
        history = HistoryService::atPath(tmp.filePath(QStringLiteral("h.sqlite")));
        // Opened before the delivery gets it, so historyStore() can be read straight after a
        // capture. The tests about slow or refused histories hand over an unopened service
        // instead.
        ASSERT_TRUE(history->openNow());
        delivery.setHistory(history.get());
        // Flattens each event to its name and capture type, such as "capture completed|window";
        // the other properties are dropped.
        delivery.track = [this](const QString& e, const QVariantMap& p) {
            events << e + "|" + p.value("capture_type").toString();
        };
        ActionStatusHUD::shared().dismiss();
    }
    // The shared objects point at members of this fixture, so they must be detached before the
    // fixture is destroyed. The HUD is process-wide too, and a pill left open would show up in the
    // next test.
    void TearDown() override {
        ActionStatusHUD::shared().dismiss();
        Clipboard::setSharedForTesting(nullptr);
        SoundPlayer::setSharedForTesting(nullptr);
        UserDefaults::setStandardForTesting(nullptr);
    }
    QString saveFolder() const { return tmp.filePath(QStringLiteral("Shots")); }
    // Returns only when the whole delivery has ended, with the event loop running meanwhile, so
    // the tests can check results on the next line without polling.
    void deliver(CaptureOutputMode mode, CancellationToken token = {}) {
        QCoro::waitFor(delivery.deliverCapture(testImage(), mode, std::nullopt, 2.0, QStringLiteral("window"), token));
    }
    QStringList savedFiles() const { return QDir(saveFolder()).entryList(QDir::Files); }

    // Declared first and so destroyed last: the database and the defaults file are let go before
    // their folder is removed. In the same way delivery comes after history, whose raw pointer it
    // was given, and is destroyed before it.
    QTemporaryDir tmp;
    std::unique_ptr<UserDefaults> store;
    RecordingClipboard clipboard;
    RecordingSounds sounds;
    // The fixed start of 14:03:07 on 1 May 2024 is what the expected file name
    // Glintframe_2024-05-01_14.03.07.png spells out.
    FakeClock clock{QDateTime(QDate(2024, 5, 1), QTime(14, 3, 7))};
    std::unique_ptr<HistoryService> history;
    CaptureDelivery delivery;
    QStringList events;
};
} // namespace

TEST_F(Delivery, CopyPutsTheFormatAndPngOnTheClipboardAndRecordsOneSession) {
    struct Case {
        ScreenshotOutputFormat format;
        QStringList types;
    };
    const QList<Case> cases = {{ScreenshotOutputFormat::png, {"image/png"}},
                               {ScreenshotOutputFormat::jpeg, {"image/jpeg", "image/png"}}};
    int expectedSessions = 0;
    for (const auto& c : cases) {
        AppPreferences::setScreenshotOutputFormat(c.format);
        deliver(CaptureOutputMode::copy());
        EXPECT_EQ(clipboard.types(), c.types);
        // The PNG is the last entry in both cases, alone for png and after the JPEG for jpeg, so
        // this decodes the PNG each time.
        QImage pasted = QImage::fromData(clipboard.entries.constLast().data);
        EXPECT_EQ(pasted.size(), QSize(64, 40));
        ++expectedSessions;
        const auto sessions = delivery.historyStore()->allSessions();
        ASSERT_EQ(sessions.size(), expectedSessions);
        EXPECT_EQ(sessions.constFirst().mode, QStringLiteral("copy"));
        EXPECT_TRUE(QFile::exists(sessions.constFirst().imagePath));
        clock.advance(1000);
    }
    EXPECT_EQ(events.first(), QStringLiteral("capture completed|window"));
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(Delivery, SaveWritesTheNamedFileCopiesItAndShowsSaved) {
    deliver(CaptureOutputMode::save());
    // No format is chosen here and the defaults file is new, so this also pins PNG as the format
    // used when nothing is stored.
    ASSERT_EQ(savedFiles(), QStringList{"Glintframe_2024-05-01_14.03.07.png"});
    const QString path = QDir(saveFolder()).filePath(savedFiles().constFirst());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // QImage's comparison takes the pixel format into account, and a decoded PNG need not come
    // back as ARGB32. After the conversion every pixel must match, which works because PNG loses
    // nothing.
    EXPECT_EQ(QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32), testImage());
    // The clipboard must hold the very bytes of the file, not a second encoding of the same
    // picture.
    EXPECT_EQ(clipboard.entries.constFirst().data, bytes);
    const auto sessions = delivery.historyStore()->allSessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.constFirst().title, QStringLiteral("Saved Screenshot"));
    EXPECT_EQ(sessions.constFirst().exportedPath, path);
    auto& hud = ActionStatusHUD::shared();
    EXPECT_EQ(hud.currentState(), HUDState::saved(QStringLiteral("Screenshot saved"), QUrl::fromLocalFile(path)));
    EXPECT_TRUE(hud.hasPendingDismiss());
    EXPECT_EQ(sounds.count, 1);

    // A second save in the same second never replaces the first file.
    CaptureSoundManager::resetReplayGuardForTesting();
    deliver(CaptureOutputMode::save());
    // The clock has not moved, so both saves want the same name and the second gets " 2". It is
    // listed first because a space sorts before a dot.
    EXPECT_EQ(savedFiles(),
              QStringList({"Glintframe_2024-05-01_14.03.07 2.png", "Glintframe_2024-05-01_14.03.07.png"}));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);
}

TEST_F(Delivery, SaveFailuresShowTheReasonAndPlayNoSound) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString expectedPart;
    };
    const QList<Case> cases = {
        {"read-only folder",
         [this] { QFile::setPermissions(saveFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
         QStringLiteral("cannot be written to")},
        {"vanished folder", [this] { QDir(saveFolder()).removeRecursively(); }, QStringLiteral("no longer exists")},
    };
    for (const auto& c : cases) {
        // The case before may have removed the folder, so each one starts from a folder that
        // exists and is writable, and then breaks it in its own way.
        QDir().mkpath(saveFolder());
        QFile::setPermissions(saveFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        c.arrange();
        clipboard.writes = 0;
        sounds.count = 0;
        deliver(CaptureOutputMode::save());
        const auto state = ActionStatusHUD::shared().currentState();
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(state->kind, HUDState::Kind::error) << c.name;
        EXPECT_TRUE(state->message.contains(c.expectedPart)) << c.name << ": " << state->message.toStdString();
        EXPECT_EQ(sounds.count, 0) << c.name;
        // A successful save also copies the image; a failed one must leave what the user had on
        // the clipboard.
        EXPECT_EQ(clipboard.writes, 0) << c.name;
        // Gives the write permission back so the next case and the removal of the temporary folder
        // can work. For the vanished folder this changes nothing, and listing it gives an empty
        // result.
        QFile::setPermissions(saveFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_TRUE(savedFiles().isEmpty()) << c.name;
    }
}

TEST_F(Delivery, CancelledDeliveryEndsQuietly) {
    for (auto mode : {CaptureOutputMode::copy(), CaptureOutputMode::save()}) {
        CancellationToken token;
        token.cancel();
        deliver(mode, token);
    }
    // Cancelled while the encoding runs on the pool: a noisy full-HD image keeps the encoder busy far longer
    // than it takes to reach the cancel (a tiny one can finish before the delivery even waits for it).
    const QImage large = TestImages::noise(QSize(1920, 1080), 1, QImage::Format_ARGB32);
    CancellationToken token;
    // A QCoro task starts running when it is called, so the delivery is already under way when the
    // cancel below arrives. The token was handed over before that, so the cancel has to reach the
    // delivery's own handle.
    auto task =
        delivery.deliverCapture(large, CaptureOutputMode::save(), std::nullopt, 1.0, QStringLiteral("region"), token);
    token.cancel();
    QCoro::waitFor(std::move(task));
    // Nothing is reset between the rounds, so these checks cover both early cancels and the late
    // one together.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_EQ(sounds.count, 0);
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_TRUE(delivery.historyStore()->allSessions().isEmpty());
    EXPECT_FALSE(ActionStatusHUD::shared().isShown());
}

TEST_F(Delivery, EditHandsTheImageToTheEditorWithTheOverlaysStyleToolAndSession) {
    ScopedServices services(tmp.filePath(QStringLiteral("shared.sqlite")));
    std::optional<CaptureEditorHandOff> handOff;
    const QMetaObject::Connection connection =
        QObject::connect(&CaptureEngine::shared(), &CaptureEngine::editorHandOffRequested,
                         [&](const CaptureEditorHandOff& h) { handOff = h; });
    CaptureOutputRequest request;
    request.image = testImage();
    request.scale = 2.0;
    // 32 x 20 points at a scale of 2 are the 64 x 40 pixels of the test image.
    request.rect = QRectF(10, 20, 32, 20);
    request.canvas.items.append(AnnotationItem::line({15, 25}, {30, 35}, Qt::blue, 6));
    request.style = AnnotationStyle::makeDefault(Qt::blue);
    request.tool = AnnotationTool::arrow;
    QCoro::waitFor(CaptureOutputDispatcher::handleCapture(request, CaptureOutputMode::edit(), {}));
    // The lambda writes to a local of this test while the engine lives on, so the connection must
    // not outlast the test.
    QObject::disconnect(connection);

    ASSERT_TRUE(handOff);
    EXPECT_EQ(handOff->image.size(), QSize(64, 40));
    EXPECT_EQ(handOff->scale, 2.0);
    // The annotations move from the screen's points into the image's.
    ASSERT_EQ(handOff->canvas.items.size(), 1);
    // The line's upper left end (15, 25) less the area's origin (10, 20) gives (5, 5). The result
    // stays in points and is not multiplied by the scale.
    EXPECT_EQ(handOff->canvas.items.first().bounds().topLeft(), QPointF(5, 5));
    EXPECT_EQ(handOff->style.color, QColor(Qt::blue));
    EXPECT_EQ(handOff->initialTool, AnnotationTool::arrow);
    const QList<CaptureSession> sessions = CaptureDelivery::shared().historyStore()->allSessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(handOff->historySessionID, sessions.first().id);
}

TEST_F(Delivery, ALockedHistoryIsWaitedForOffTheUiThreadAndComesBackOnceFree) {
    TempHome home; // the default history location, in a fresh folder
    QDir().mkpath(QFileInfo(HistoryStore::defaultDatabasePath()).absolutePath());
    // Another program holds the database locked while the first capture of the run is recorded.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(HistoryStore::defaultDatabasePath()).constData(), &other), SQLITE_OK);
    // The table is created and committed on its own; the transaction after it stays open, and its
    // exclusive lock keeps other connections out until the COMMIT further down.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE held(x); BEGIN EXCLUSIVE; INSERT INTO held VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    HistoryService freshHistory; // the program's own: the default place
    CaptureDelivery fresh;
    fresh.setHistory(&freshHistory);
    fresh.track = [](const QString&, const QVariantMap&) {};
    QStringList told;
    fresh.tellHistoryProblem = [&](const QString& message) { told << message; };
    // Ticks only while this thread's event loop turns. At 50 ms each, more than 20 ticks mean the
    // loop ran for over a second during the wait, which a blocking open on this thread would have
    // prevented.
    QTimer ticker;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QCoro::waitFor(
        fresh.deliverCapture(testImage(), CaptureOutputMode::copy(), std::nullopt, 1.0, QStringLiteral("area"), {}));
    ticker.stop();
    EXPECT_GT(clipboard.writes, 0) << "the copy itself does not wait for the history";
    EXPECT_GT(ticks, 20) << "the UI thread was held while the history waited";
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("in use by another program")) << told.first().toStdString();
    EXPECT_EQ(fresh.historyStore(), nullptr);

    // The lock goes; the next capture is recorded again, and nobody is told anything.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    QCoro::waitFor(
        fresh.deliverCapture(testImage(), CaptureOutputMode::copy(), std::nullopt, 1.0, QStringLiteral("area"), {}));
    ASSERT_NE(fresh.historyStore(), nullptr);
    // One session, not two: the capture made during the lock is not recorded afterwards.
    EXPECT_EQ(fresh.historyStore()->allSessions().size(), 1);
    EXPECT_EQ(told.size(), 1);
}

// The user's file and clipboard never wait for the history: with a history that takes its time to open
// (another program holds it), the save is on disk and on the clipboard first; the record follows with
// the saved file once the history is free.
TEST_F(Delivery, TheSavedFileAndTheClipboardComeBeforeTheHistoryRecord) {
    // Starts at zero, so the opener below blocks until the test releases it. That must happen on
    // another thread, or the release would never be reached.
    QSemaphore free;
    const QString path = tmp.filePath(QStringLiteral("slow.sqlite"));
    HistoryService slowHistory([&free, path] {
        free.acquire();
        return HistoryStore(path);
    });
    CaptureDelivery fresh;
    fresh.setHistory(&slowHistory);
    fresh.track = [](const QString&, const QVariantMap&) {};
    QStringList told;
    fresh.tellHistoryProblem = [&](const QString& message) { told << message; };
    bool delivered = false;
    auto deliver = [&]() -> QCoro::Task<> {
        co_await fresh.deliverCapture(testImage(), CaptureOutputMode::save(), std::nullopt, 1.0,
                                      QStringLiteral("area"), {});
        delivered = true;
    };
    QCoro::Task<> running = deliver();
    EXPECT_TRUE(QTest::qWaitFor([&] { return savedFiles().size() == 1 && clipboard.writes > 0; }, 30000))
        << "the save waited for the history";
    // The file and the clipboard are done, but the delivery itself still waits for the history
    // record.
    EXPECT_FALSE(delivered);
    free.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered; }, 30000));
    ASSERT_TRUE(slowHistory.isOpen());
    QList<CaptureSession> sessions;
    // Waits for the session and its exported path together, since a session without the path would
    // not yet be the finished record.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sessions = slowHistory.store()->allSessions();
            return sessions.size() == 1 && sessions.first().exportedPath.has_value();
        },
        5000));
    EXPECT_EQ(*sessions.first().exportedPath, QDir(saveFolder()).filePath(savedFiles().first()));
    EXPECT_TRUE(told.isEmpty());
}

// A capture the history cannot take is still saved, and the user is told once, with the reason.
TEST_F(Delivery, AHistoryThatRefusesTheCaptureIsToldOnceInItsOwnWords) {
    const QString reason = QStringLiteral("Your history was saved by a newer version of Glintframe.");
    // The return type is written out because the lambda only throws, and it would otherwise be
    // deduced as void.
    HistoryService refusing([reason]() -> HistoryStore { throw HistoryStoreError(reason); });
    CaptureDelivery fresh;
    fresh.setHistory(&refusing);
    fresh.track = [](const QString&, const QVariantMap&) {};
    QStringList told;
    fresh.tellHistoryProblem = [&](const QString& message) { told << message; };
    for (int i = 0; i < 2; ++i)
        QCoro::waitFor(fresh.deliverCapture(testImage(), CaptureOutputMode::save(), std::nullopt, 1.0,
                                            QStringLiteral("area"), {}));
    EXPECT_EQ(savedFiles().size(), 2) << "the saves went ahead";
    // Two refused captures give one message, and it carries the reason from the exception.
    EXPECT_EQ(told, QStringList{CaptureDelivery::historyProblemMessage(reason)});
}
