// The road of a confirmed capture as the user meets it: the engine with its real dispatcher, delivery,
// history, clipboard, sound and cloud client, an encoder slower than the 0.3 s sound guard, and a clock
// that the slow encoder moves on.
#include "FakeClock.h"
#include "FakeCloudUploads.h"
#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureImageEncoding.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "core/KeychainStore.h"
#include "history/HistoryStore.h"
#include "platform/Clipboard.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "ui/ActionStatusHUD.h"

#include "ScopedServices.h"
#include "support/Eventually.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class CountingClipboard : public Clipboard {
public:
    void setEntries(const QList<ClipboardEntry>&) override { ++writes; }
    void setText(const QString& t) override { text = t, ++writes; }
    QString text;
    int writes = 0;
};

// What the world looked like each time a capture sound played.
struct SoundMoment {
    int clipboardWrites = 0;
    int savedFiles = 0;
    int editorHandOffs = 0;
};

class RecordingSounds : public SoundPlayer {
public:
    bool playThemeSound(const QString&, const QString&) override {
        played.append(snapshot());
        return true;
    }
    std::function<SoundMoment()> snapshot;
    QList<SoundMoment> played;
};

enum class Road { copy, saveOk, saveFailing, chatFailedEncoding, edit, uploadOk, uploadSignedOut, ai };

class OutputRoad : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<UserDefaults>(tmp.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(store.get());
        Clipboard::setSharedForTesting(&clipboard);
        SoundPlayer::setSharedForTesting(&sounds);
        sounds.snapshot = [this] {
            return SoundMoment{clipboard.writes, int(savedFiles().size()), int(handOffs.size())};
        };
        CaptureSoundManager::resetReplayGuardForTesting();
        QDir().mkpath(saveFolder());
        CaptureSaveLocationManager::setSaveDirectory(saveFolder());
        services.emplace(tmp.filePath(QStringLiteral("h.sqlite")));
        ASSERT_TRUE(services->openHistory());
        delivery().track = [](const QString&, const QVariantMap&) {};
        handOffConnection = QObject::connect(&engine(), &CaptureEngine::editorHandOffRequested, &engine(),
                                             [this](const CaptureEditorHandOff& h) { handOffs.append(h); });
        // Slower than the sound guard, and the clock moves with it: a sound at confirm and another one
        // after the encode would both be heard.
        CaptureImageEncoding::setEncoderForTesting(
            [this](const QImage& image, const ScreenshotOutputOptions&, double) -> std::optional<QByteArray> {
                if (QThread::currentThread() == qApp->thread())
                    encodedOnUiThread = true;
                const int number = encodesEntered++;
                const auto returned = qScopeGuard([this] { ++encodesReturned; });
                if (number < encodesToHold)
                    encodeGates[number].acquire();
                QThread::msleep(350);
                QMetaObject::invokeMethod(
                    qApp, [this] { clock.advance(350); }, Qt::BlockingQueuedConnection);
                if (failEncoding)
                    return std::nullopt;
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                return png;
            });
        ActionStatusHUD::shared().dismiss();
    }
    void TearDown() override {
        for (int number = 0; number < encodesToHold; ++number)
            letEncodeGo(number); // a test that stopped early leaves no encode held
        EXPECT_TRUE(QTest::qWaitFor([] { return idle(); }, 30000));
        CaptureImageEncoding::setEncoderForTesting(nullptr);
        QObject::disconnect(handOffConnection);
        engine().discardActiveCapture();
        ActionStatusHUD::shared().dismiss();
        // The HUD's dismiss timer sleeps on this fixture's clock: it ends before the clock goes.
        EXPECT_TRUE(Eventually::queuedWorkRan());
        services.reset();
        qunsetenv("GLINTFRAME_ENDPOINT_CLOUD_API");
        Clipboard::setSharedForTesting(nullptr);
        SoundPlayer::setSharedForTesting(nullptr);
        UserDefaults::setStandardForTesting(nullptr);
    }
    static CaptureEngine& engine() { return CaptureEngine::shared(); }
    static CaptureDelivery& delivery() { return CaptureDelivery::shared(); }
    static bool idle() { return engine().runningFinishingOutputs() == 0 && !engine().hasActiveCapture(); }
    // Every encode has returned and its task on the pool has ended.
    bool encodesEnded() const {
        return encodesReturned == encodesEntered && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }

    // The next `count` encodes each wait in the encoder until the test lets them go, by their number in
    // the order they came: moments "while it encodes" that the test holds, however busy the machine.
    void holdEncodes(int count) {
        encodesEntered = 0;
        encodesReturned = 0;
        released = {};
        encodesToHold = count;
    }
    void letEncodeGo(int number) {
        if (!std::exchange(released[size_t(number)], true))
            encodeGates[size_t(number)].release();
    }
    QString saveFolder() const { return tmp.filePath(QStringLiteral("Shots")); }
    QStringList savedFiles() const { return QDir(saveFolder()).entryList(QDir::Files); }

    // A signed-in user and a cloud service on loopback that answers every upload with a link.
    void serveUploads() {
        server = std::make_unique<FakeHttpServer>();
        qputenv("GLINTFRAME_ENDPOINT_CLOUD_API", server->baseUrl().toString().toUtf8());
        secrets.items.insert(QString::fromLatin1(KeychainAccount::cloudSession), QByteArray("session-token"));
        serveScreenshotUploads(*server, [] { return QStringLiteral("https://glintframe.app/s/1"); });
    }

    // What the overlay hands the engine once its windows have closed: a 2x still, a 60 x 40-point area.
    static CaptureOverlayResult confirmed(const CaptureOutputMode& mode) {
        CaptureFrame frame;
        frame.image = QImage(400, 200, QImage::Format_RGB32);
        frame.image.fill(Qt::darkCyan);
        frame.logicalSize = QSizeF(200, 100);
        CaptureOverlayResult result;
        result.frame = frame;
        result.screen = QGuiApplication::primaryScreen();
        result.selection.rect = QRectF(10, 10, 60, 40);
        result.selection.mode = mode;
        return result;
    }

    QTemporaryDir tmp;
    std::optional<ScopedServices> services;
    std::unique_ptr<UserDefaults> store;
    FakeClock clock;
    FakeSecretStore secrets;
    CountingClipboard clipboard;
    RecordingSounds sounds;
    std::unique_ptr<FakeHttpServer> server;
    QList<CaptureEditorHandOff> handOffs;
    QMetaObject::Connection handOffConnection;
    std::atomic<bool> encodedOnUiThread = false;
    std::atomic<bool> failEncoding = false;
    std::atomic<int> encodesEntered = 0;
    std::atomic<int> encodesReturned = 0;
    std::atomic<int> encodesToHold = 0;
    std::array<QSemaphore, 2> encodeGates;
    std::array<bool, 2> released = {};
};

} // namespace

TEST_F(OutputRoad, OneSoundAfterEachSuccessfulOutputAndNoneOnFailure) {
    struct Case {
        const char* name;
        Road road;
        CaptureOutputMode mode;
        int sounds;
    };
    const QList<Case> cases{
        {"copy", Road::copy, CaptureOutputMode::copy(), 1},
        {"save ok", Road::saveOk, CaptureOutputMode::save(), 1},
        {"save failing", Road::saveFailing, CaptureOutputMode::save(), 0},
        {"chat with failed encoding", Road::chatFailedEncoding, CaptureOutputMode::chat(), 0},
        {"edit", Road::edit, CaptureOutputMode::edit(), 1},
        {"upload ok", Road::uploadOk, CaptureOutputMode::upload(CloudShareVisibility::publicLink), 1},
        {"upload signed out", Road::uploadSignedOut, CaptureOutputMode::upload(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sounds.played.clear();
        clipboard = CountingClipboard();
        handOffs.clear();
        secrets.items.clear();
        failEncoding = c.road == Road::chatFailedEncoding;
        CaptureSaveLocationManager::setSaveDirectory(c.road == Road::saveFailing ? tmp.filePath("vanished")
                                                                                 : saveFolder());
        if (c.road == Road::uploadOk)
            serveUploads();
        // Far from the previous case's sound.
        clock.advance(1000);
        const int filesBefore = savedFiles().size();

        engine().handleOverlayCapture(confirmed(c.mode));
        ASSERT_TRUE(QTest::qWaitFor([] { return idle(); }, 30000));
        ASSERT_TRUE(Eventually::queuedWorkRan()); // a sound handed on by the end of the output has played

        ASSERT_EQ(sounds.played.size(), c.sounds);
        if (c.sounds == 0)
            continue;
        const SoundMoment& at = sounds.played.constFirst();
        switch (c.road) {
        case Road::copy:
        case Road::uploadOk:
            EXPECT_GE(at.clipboardWrites, 1) << "the sound follows the clipboard write";
            break;
        case Road::saveOk:
            EXPECT_EQ(at.savedFiles, filesBefore + 1) << "the sound follows the file write";
            break;
        case Road::edit:
            EXPECT_EQ(at.editorHandOffs, 1) << "the sound follows the hand-off to the editor";
            break;
        default:
            break;
        }
    }
    EXPECT_FALSE(encodedOnUiThread) << "every encoding ran on the pool";
}

TEST_F(OutputRoad, AFailedSaveStaysInTheHistoryUnderWhatReallyHappened) {
    CaptureSaveLocationManager::setSaveDirectory(tmp.filePath(QStringLiteral("vanished")));
    engine().handleOverlayCapture(confirmed(CaptureOutputMode::save()));
    ASSERT_TRUE(QTest::qWaitFor([] { return idle(); }, 30000));

    const QList<CaptureSession> sessions = delivery().historyStore()->allSessions();
    ASSERT_EQ(sessions.size(), 1) << "nothing is lost";
    EXPECT_EQ(sessions.first().title, "Unsaved Screenshot");
    EXPECT_EQ(sessions.first().mode, "unsaved");
    EXPECT_FALSE(sessions.first().exportedPath);
    const auto state = ActionStatusHUD::shared().currentState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, HUDState::Kind::error);
    EXPECT_TRUE(state->message.contains(tmp.filePath(QStringLiteral("vanished")))) << state->message.toStdString();
    EXPECT_TRUE(state->message.contains("Settings → Capture")) << "it says how to save again";
}

TEST_F(OutputRoad, ANewerCaptureDuringTheEncodeLetsCopyAndSaveLandAndStopsAIAndUpload) {
    struct Case {
        const char* name;
        CaptureOutputMode first;
        bool firstLands;
    };
    AIAction action;
    action.id = QStringLiteral("explain");
    action.name = QStringLiteral("Explain");
    const QList<Case> cases{
        {"copy", CaptureOutputMode::copy(), true},
        {"save", CaptureOutputMode::save(), true},
        {"upload", CaptureOutputMode::upload(CloudShareVisibility::publicLink), false},
        {"ai", CaptureOutputMode::ai(action), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveUploads();
        clipboard = CountingClipboard();
        sounds.played.clear();
        clock.advance(1000);
        const int filesBefore = savedFiles().size();
        const int sessionsBefore = delivery().historyStore()->allSessions().size();

        // The second capture is confirmed while the first still encodes, and encodes once the first has
        // landed or stopped: the two sounds lie further apart than the replay guard.
        holdEncodes(2);
        engine().handleOverlayCapture(confirmed(c.first));
        ASSERT_TRUE(QTest::qWaitFor([&] { return encodesEntered == 1; }, 30000)) << "the first capture never encoded";
        engine().handleOverlayCapture(confirmed(CaptureOutputMode::copy()));
        letEncodeGo(0);
        // A stopped output still finishes its encode on the pool before it notices.
        ASSERT_TRUE(QTest::qWaitFor([&] { return encodesReturned == 1; }, 30000));
        ASSERT_TRUE(Eventually::queuedWorkRan());
        if (c.firstLands) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return sounds.played.size() == 1; }, 30000)) << "the first never landed";
        }
        letEncodeGo(1);
        ASSERT_TRUE(QTest::qWaitFor([] { return idle(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return encodesEnded(); }, 30000));
        ASSERT_TRUE(Eventually::queuedWorkRan());

        const int sessions = delivery().historyStore()->allSessions().size() - sessionsBefore;
        if (c.firstLands) {
            // On a busy machine (the sanitized suite runs side by side) the last sound can come later.
            (void)QTest::qWaitFor([&] { return sounds.played.size() >= 2; }, 30000);
            EXPECT_EQ(clipboard.writes, 2) << "both captures reached the clipboard";
            EXPECT_EQ(sessions, 2);
            EXPECT_EQ(sounds.played.size(), 2);
            if (c.first.kind == CaptureOutputMode::Kind::save) {
                EXPECT_EQ(savedFiles().size(), filesBefore + 1);
            }
        } else {
            EXPECT_EQ(clipboard.writes, 1) << "only the newer copy; the stopped output left nothing";
            EXPECT_TRUE(clipboard.text.isEmpty()) << "no share link";
            EXPECT_EQ(sessions, 1);
            const auto state = ActionStatusHUD::shared().currentState();
            const bool spinning =
                ActionStatusHUD::shared().panel()->isVisible() && state &&
                (state->kind == HUDState::Kind::analyzing || state->kind == HUDState::Kind::uploading);
            EXPECT_FALSE(spinning) << "no pill goes on spinning for the stopped output";
        }
    }
}

TEST_F(OutputRoad, DiscardOnAFinishedSavedPillLeavesTheNextSaveRunning) {
    engine().handleOverlayCapture(confirmed(CaptureOutputMode::save()));
    ASSERT_TRUE(QTest::qWaitFor([] { return idle(); }, 30000));
    ASSERT_EQ(ActionStatusHUD::shared().currentState()->kind, HUDState::Kind::saved);

    holdEncodes(1);
    engine().handleOverlayCapture(confirmed(CaptureOutputMode::save()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return encodesEntered == 1; }, 30000)) << "the second capture never encoded";
    // The user closes the "Screenshot saved" pill of the first capture while the second encodes.
    ActionStatusHUD::shared().dismiss();
    ASSERT_TRUE(ActionStatusHUD::shared().onDiscard);
    ActionStatusHUD::shared().onDiscard();
    letEncodeGo(0);
    ASSERT_TRUE(QTest::qWaitFor([] { return idle(); }, 30000));
    EXPECT_EQ(savedFiles().size(), 2);
}
