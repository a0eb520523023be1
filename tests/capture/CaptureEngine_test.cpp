#include "capture/CaptureEngine.h"
#include "capture/CaptureOverlayController.h"
#include "capture/ScreenCaptureAccess.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcorotimer.h>

namespace {

struct Event {
    QString name;
    QVariantMap properties;
};

// The engine is one per process; each test leaves it idle and with the real services again.
class CaptureEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenCaptureAccess::setTrackSinkForTesting(
            [this](const QString& name, const QVariantMap& props) { events.append({name, props}); });
        engine().setPermissionCheckForTesting([this] { return permissionGranted; });
    }
    void TearDown() override {
        waitForPreparation();
        engine().setOverlay(nullptr);
        engine().setIntelligentOverlay(nullptr);
        engine().setScrollingOverlay(nullptr);
        engine().setScrollingSession(nullptr);
        engine().discardActiveCapture();
        engine().setPermissionCheckForTesting(nullptr);
        ScreenCaptureAccess::setTrackSinkForTesting(nullptr);
    }
    static CaptureEngine& engine() { return CaptureEngine::shared(); }
    void waitForPreparation() {
        EXPECT_TRUE(QTest::qWaitFor([] { return !engine().isPreparing() && !engine().isPreparingScrolling(); }, 5000));
        // A finished selection preparation opens the overlay; these tests end each capture there.
        if (auto* overlay = qobject_cast<CaptureOverlayController*>(engine().overlay()))
            overlay->close();
    }
    QStringList startedTypes() const {
        QStringList types;
        for (const Event& e : events)
            if (e.name == QLatin1String("capture started"))
                types.append(e.properties.value(QStringLiteral("capture_type")).toString());
        return types;
    }

    QList<Event> events;
    bool permissionGranted = true;
};

enum class Entry { region, intelligent, scrolling };
void startEntry(Entry entry) {
    switch (entry) {
    case Entry::region:
        CaptureEngine::shared().startCapture(CaptureSelectionMode::smart);
        break;
    case Entry::intelligent:
        CaptureEngine::shared().startIntelligentCapture();
        break;
    case Entry::scrolling:
        CaptureEngine::shared().startScrollingCapture();
        break;
    }
}

} // namespace

TEST_F(CaptureEngineTest, EntryPointsNameTheirCaptureType) {
    const std::pair<CaptureSelectionMode, const char*> modes[] = {{CaptureSelectionMode::smart, "region"},
                                                                  {CaptureSelectionMode::window, "window"},
                                                                  {CaptureSelectionMode::area, "area"},
                                                                  {CaptureSelectionMode::fullScreen, "full_screen"}};
    for (const auto& [mode, type] : modes) {
        engine().startCapture(mode);
        waitForPreparation();
    }
    engine().startIntelligentCapture();
    waitForPreparation();
    engine().startScrollingCapture();
    waitForPreparation();
    EXPECT_EQ(startedTypes(), (QStringList{"region", "window", "area", "full_screen", "intelligent", "scrolling"}));
    for (const Event& e : events)
        EXPECT_EQ(e.properties.size(), 1) << "capture started carries capture_type only";
}

TEST_F(CaptureEngineTest, BusyGuardTable) {
    enum class Stage { overlay, intelligentOverlay, scrollingOverlay, scrollingSession, preparing, preparingScrolling };
    struct Case {
        Stage stage;
        bool regionStarts, intelligentStarts, scrollingStarts;
    };
    const Case cases[] = {
        {Stage::overlay, false, false, false},
        {Stage::intelligentOverlay, false, false, true},
        {Stage::scrollingOverlay, false, false, false},
        {Stage::scrollingSession, false, false, false},
        {Stage::preparing, false, false, false},
        {Stage::preparingScrolling, false, false, false},
    };
    for (const Case& c : cases) {
        for (Entry entry : {Entry::region, Entry::intelligent, Entry::scrolling}) {
            QObject stageObject;
            switch (c.stage) {
            case Stage::overlay:
                engine().setOverlay(&stageObject);
                break;
            case Stage::intelligentOverlay:
                engine().setIntelligentOverlay(&stageObject);
                break;
            case Stage::scrollingOverlay:
                engine().setScrollingOverlay(&stageObject);
                break;
            case Stage::scrollingSession:
                engine().setScrollingSession(&stageObject);
                break;
            case Stage::preparing:
                engine().startCapture(CaptureSelectionMode::area);
                ASSERT_TRUE(engine().isPreparing());
                break;
            case Stage::preparingScrolling:
                engine().startScrollingCapture();
                ASSERT_TRUE(engine().isPreparingScrolling());
                break;
            }
            events.clear();
            startEntry(entry);
            const bool expected = entry == Entry::region        ? c.regionStarts
                                  : entry == Entry::intelligent ? c.intelligentStarts
                                                                : c.scrollingStarts;
            EXPECT_EQ(startedTypes().size(), expected ? 1 : 0) << int(c.stage) << "/" << int(entry);
            EXPECT_TRUE(expected || events.isEmpty()) << "a busy engine records nothing";
            waitForPreparation();
            // The stage object goes away at the end of the iteration, which ends that stage.
        }
    }
    EXPECT_EQ(engine().overlay(), nullptr);
}

TEST_F(CaptureEngineTest, RefusedPermissionRecordsCaptureBlocked) {
    permissionGranted = false;
    engine().startCapture(CaptureSelectionMode::window);
    engine().startScrollingCapture();
    EXPECT_FALSE(engine().isPreparing());
    EXPECT_FALSE(engine().isPreparingScrolling());
    ASSERT_EQ(events.size(), 2);
    for (const Event& e : events) {
        EXPECT_EQ(e.name, "capture blocked");
        EXPECT_EQ(e.properties.value("reason").toString(), "screen_capture_permission");
    }
    EXPECT_EQ(events[0].properties.value("capture_type").toString(), "window");
    EXPECT_EQ(events[1].properties.value("capture_type").toString(), "scrolling");
    EXPECT_TRUE(startedTypes().isEmpty());
}

TEST_F(CaptureEngineTest, PreparationEndsWhereTheOverlayWouldOpen) {
    QSignalSpy spy(&engine(), &CaptureEngine::framesCaptured);
    engine().startCapture(CaptureSelectionMode::fullScreen);
    EXPECT_TRUE(engine().isPreparing()) << "the entry point returns before the displays are grabbed";
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(engine().isPreparing()) << "the field is cleared before the overlay opens";
    EXPECT_EQ(spy.first().at(0).value<CaptureKind>(), CaptureKind::selection);
}

TEST_F(CaptureEngineTest, ANewerCaptureCancelsTheActiveOneAndKeepsItsOwnId) {
    CancellationToken firstToken;
    bool firstEnded = false;
    engine().startActiveCapture([&](CancellationToken token) -> QCoro::Task<> {
        firstToken = token;
        QTimer timer;
        timer.start(50);
        co_await timer;
        firstEnded = true;
    });
    const auto firstId = engine().activeCaptureID();
    ASSERT_TRUE(firstId);

    bool secondEnded = false;
    engine().startActiveCapture([&](CancellationToken) -> QCoro::Task<> {
        QTimer timer;
        timer.start(200);
        co_await timer;
        secondEnded = true;
    });
    const auto secondId = engine().activeCaptureID();
    EXPECT_TRUE(firstToken.isCancelled());
    EXPECT_NE(secondId, firstId);

    ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded; }, 2000));
    EXPECT_EQ(engine().activeCaptureID(), secondId) << "the older task's end leaves the newer one alone";
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondEnded; }, 2000));
    EXPECT_FALSE(engine().hasActiveCapture());

    // The HUD's discard cancels and forgets the running output.
    CancellationToken discarded;
    engine().startActiveCapture([&](CancellationToken token) -> QCoro::Task<> {
        discarded = token;
        QTimer timer;
        timer.start(50);
        co_await timer;
    });
    engine().discardActiveCapture();
    EXPECT_TRUE(discarded.isCancelled());
    EXPECT_FALSE(engine().hasActiveCapture());
    QTest::qWait(100);
}

TEST(CaptureEngine, PixelCropRectFromTheEngine) {
    const QImage still(2000, 1600, QImage::Format_RGB32);
    EXPECT_EQ(CaptureEngine::pixelCropRect(still, QRectF(10, 10, 100, 50), QSizeF(1000, 800)), QRect(20, 1480, 200, 100));
    EXPECT_FALSE(CaptureEngine::pixelCropRect(still, QRectF(10, 10, 100, 50), QSizeF(0, 0)));
}
