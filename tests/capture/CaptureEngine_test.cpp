/*
 * Drives the process-wide CaptureEngine through its entry points and checks which captures may
 * start, which events they record and what reaches the output or the editor. A start passes the
 * permission check and the busy guard, prepares asynchronously and then opens the overlay of its
 * kind; the tests hook that moment to confirm, choose an area or try further starts. Overlays,
 * sessions and running outputs live in the shared engine, so the fixture waits for unfinished
 * preparation and clears each slot after every test. The remaining tests cover the crop
 * arithmetic, the default annotation style and the HUD's discard and inspect hooks.
 */
#include "Eventually.h"
#include "ai/actions/AIActionLastRun.h"
#include "ai/actions/ResultPanelController.h"
#include "annotation/AnnotationColorPreferences.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/engine/CaptureOutputDispatcher.h"
#include "capture/engine/ScreenCaptureAccess.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/overlay/CaptureOverlayController.h"
#include "core/OnboardingProgress.h"
#include "history/HistoryStore.h"
#include "intelligent/IntelligentCaptureOverlay.h"
#include "platform/UserDefaults.h"
#include "scrolling/ScrollingCaptureOverlay.h"
#include "scrolling/ScrollingCaptureSessionController.h"
#include "ui/ActionStatusHUD.h"

#include "ScopedServices.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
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
        ScreenCaptureAccess::setTrackSinkForTesting([this](const QString& name, const QVariantMap& props) {
            events.append({name, props});
        });
        // The lambda reads the member at each check, so a test can refuse permission after SetUp
        // has run simply by changing permissionGranted.
        engine().setPermissionCheckForTesting([this] { return permissionGranted; });
    }
    // The order matters: a preparation still running would open its overlay after the slots were
    // cleared, so it is waited for first. The hooks that capture this fixture or a test's locals
    // go before those objects are destroyed.
    void TearDown() override {
        waitForPreparation();
        QObject::disconnect(overlayOpened);
        QObject::disconnect(handOffs);
        engine().setOutputHandlerForTesting(nullptr);
        // Closed before its slot is emptied, because clearing the pointer alone would make the
        // engine forget a session without ending it.
        if (auto* session = qobject_cast<ScrollingCaptureSessionController*>(engine().scrollingSession()))
            session->close();
        engine().setOverlay(nullptr);
        engine().setIntelligentOverlay(nullptr);
        engine().setScrollingOverlay(nullptr);
        engine().setScrollingSession(nullptr);
        engine().discardActiveCapture();
        engine().setPermissionCheckForTesting(nullptr);
        ScreenCaptureAccess::setTrackSinkForTesting(nullptr);
    }
    static CaptureEngine& engine() { return CaptureEngine::shared(); }
    // Waits until neither kind of preparation is running and then closes whichever overlays are
    // open. The casts skip the plain QObjects that the guard test puts into the same slots, so
    // those stay until the test lets them go.
    void waitForPreparation() {
        EXPECT_TRUE(QTest::qWaitFor([] { return !engine().isPreparing() && !engine().isPreparingScrolling(); }, 30000));
        // A finished preparation opens the overlay of its kind; these tests end each capture there.
        if (auto* overlay = qobject_cast<CaptureOverlayController*>(engine().overlay()))
            overlay->close();
        if (auto* overlay = qobject_cast<IntelligentCaptureOverlay*>(engine().intelligentOverlay()))
            overlay->close();
        if (auto* overlay = qobject_cast<ScrollingCaptureOverlay*>(engine().scrollingOverlay()))
            overlay->close();
    }
    // Runs once on the overlay of that kind as soon as the engine has opened it.
    void onOverlayOpened(CaptureKind kind, std::function<void()> action) {
        // There is room for one connection only. A second call replaces the handle while the first
        // hook is still connected, so the earlier hook must have fired before another is set.
        overlayOpened = QObject::connect(&engine(), &CaptureEngine::overlayOpened, &engine(),
                                         [this, kind, action](CaptureKind opened) {
                                             if (opened != kind)
                                                 return;
                                             // Disconnected before the action runs, since the
                                             // action may start captures of its own and must not
                                             // be entered again. Qt keeps the functor alive for
                                             // the call in progress, so action can still be used.
                                             QObject::disconnect(overlayOpened);
                                             action();
                                         });
    }
    // Each call adds a connection, so a test that calls it again must disconnect the old one first
    // or every hand-off is recorded twice.
    void recordHandOffs() {
        handOffs = QObject::connect(&engine(), &CaptureEngine::editorHandOffRequested, &engine(),
                                    [this](const CaptureEditorHandOff& h) { editorHandOffs.append(h); });
    }
    // Leaves out blocked, completed and milestone events and keeps the order of the starts, so an
    // empty list means that no capture got past the guard.
    QStringList startedTypes() const {
        QStringList types;
        for (const Event& e : events)
            if (e.name == QLatin1String("capture started"))
                types.append(e.properties.value(QStringLiteral("capture_type")).toString());
        return types;
    }

    QList<Event> events;
    bool permissionGranted = true;
    QMetaObject::Connection overlayOpened;
    QMetaObject::Connection handOffs;
    QList<CaptureEditorHandOff> editorHandOffs;
};

enum class Entry { region, intelligent, scrolling };
// The region entry uses the smart selection mode, which is recorded as "region".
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
        // Each capture has to be finished before the next one starts, or the busy guard would
        // swallow it and its type would be absent from the list.
        engine().startCapture(mode);
        waitForPreparation();
    }
    engine().startIntelligentCapture();
    waitForPreparation();
    engine().startScrollingCapture();
    waitForPreparation();
    EXPECT_EQ(startedTypes(), (QStringList{"region", "window", "area", "full_screen", "intelligent", "scrolling"}));
    // An exact count, so a property added to the start event later makes this fail.
    for (const Event& e : events)
        EXPECT_EQ(e.properties.size(), 1) << "capture started carries capture_type only";
}

TEST_F(CaptureEngineTest, BusyGuardTable) {
    enum class Stage { overlay, intelligentOverlay, scrollingOverlay, scrollingSession, preparing, preparingScrolling };
    // One flag for each entry point. The only true one in the table is scrolling during the
    // intelligent overlay.
    struct Case {
        Stage stage;
        bool regionStarts, intelligentStarts, scrollingStarts;
    };
    const Case cases[] = {
        {Stage::overlay, false, false, false},          {Stage::intelligentOverlay, false, false, true},
        {Stage::scrollingOverlay, false, false, false}, {Stage::scrollingSession, false, false, false},
        {Stage::preparing, false, false, false},        {Stage::preparingScrolling, false, false, false},
    };
    for (const Case& c : cases) {
        // Six stages with three entries each give 18 combinations, every one starting from an idle
        // engine.
        for (Entry entry : {Entry::region, Entry::intelligent, Entry::scrolling}) {
            // Lives for one iteration and stands in the slot the stage needs; the guard only has
            // to see that the slot is taken.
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
                // The preparing stages are reached by a real start instead of a placed object. The
                // flag is set before the call returns, so the entry below meets a preparation that
                // is still under way.
                engine().startCapture(CaptureSelectionMode::area);
                ASSERT_TRUE(engine().isPreparing());
                break;
            case Stage::preparingScrolling:
                engine().startScrollingCapture();
                ASSERT_TRUE(engine().isPreparingScrolling());
                break;
            }
            // Drops the "capture started" of the stage itself; without this the two preparing
            // stages would count one start too many.
            events.clear();
            startEntry(entry);
            const bool expected = entry == Entry::region        ? c.regionStarts
                                  : entry == Entry::intelligent ? c.intelligentStarts
                                                                : c.scrollingStarts;
            EXPECT_EQ(startedTypes().size(), expected ? 1 : 0) << int(c.stage) << "/" << int(entry);
            EXPECT_TRUE(expected || events.isEmpty()) << "a busy engine records nothing";
            // Ends both the stage's preparation and a capture that the entry was allowed to start,
            // so nothing leaks into the next combination.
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
    // One event for each refused start and nothing else, so a refusal neither counts as a start
    // nor is reported twice.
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
    // Set up before the start, so the signal cannot be emitted unseen.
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
        // Copied out so the test can ask for its state later. The task never looks at the token,
        // so a cancel marks it but the timer still runs to its end.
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
        // 200 ms against the first task's 50 leaves a stretch in which the older task has ended
        // and the newer one still runs. The check on the id below needs that stretch.
        timer.start(200);
        co_await timer;
        secondEnded = true;
    });
    const auto secondId = engine().activeCaptureID();
    EXPECT_TRUE(firstToken.isCancelled());
    EXPECT_NE(secondId, firstId);

    ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded; }, 30000));
    EXPECT_EQ(engine().activeCaptureID(), secondId) << "the older task's end leaves the newer one alone";
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondEnded; }, 30000));
    // Here the task that ends is the active one, so its end does clear the slot.
    EXPECT_FALSE(engine().hasActiveCapture());

    // The HUD's discard cancels and forgets the running output.
    CancellationToken discarded;
    bool discardedEnded = false;
    engine().startActiveCapture([&](CancellationToken token) -> QCoro::Task<> {
        discarded = token;
        QTimer timer;
        timer.start(50);
        co_await timer;
        discardedEnded = true;
    });
    engine().discardActiveCapture();
    EXPECT_TRUE(discarded.isCancelled());
    EXPECT_FALSE(engine().hasActiveCapture());
    // The forgotten task still runs to its end before the test's locals go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return discardedEnded; }, 30000));
}

TEST(CaptureEngine, PixelCropRectFromTheEngine) {
    const QImage still(2000, 1600, QImage::Format_RGB32);
    // The scale is 2000 / 1000 = 2 and the rectangle is measured from the bottom edge. Its top is
    // at 10 + 50 = 60 points from below, so y = 1600 - 60 * 2 = 1480, with x = 10 * 2 = 20 and a
    // size of 200 x 100.
    EXPECT_EQ(CaptureEngine::pixelCropRect(still, QRectF(10, 10, 100, 50), QSizeF(1000, 800)),
              QRect(20, 1480, 200, 100));
    // A screen size of zero gives no scale to divide by, so there is no rectangle.
    EXPECT_FALSE(CaptureEngine::pixelCropRect(still, QRectF(10, 10, 100, 50), QSizeF(0, 0)));
}

TEST_F(CaptureEngineTest, DefaultAnnotationStyleTakesTheColourNewAnnotationsStartWith) {
    const QColor defaultColor = QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    const QColor lastColor = QColor::fromRgbF(0.f, 0.48f, 1.f);
    struct Case {
        bool remember;
        bool lastStored;
        QColor expected;
    };
    // The last colour wins only when remembering is on and a colour is stored. Switched off, a
    // stored one is ignored; switched on with nothing stored, the default is used.
    const Case cases[] = {{false, true, defaultColor}, {true, true, lastColor}, {true, false, defaultColor}};
    UserDefaults& defaults = AnnotationColorPreferences::defaults();
    for (const Case& c : cases) {
        AnnotationColorPreferences::setDefaultColor(defaultColor);
        AnnotationColorPreferences::setRememberLastColorEnabled(c.remember);
        // Removed in each round, or the third case would still find the colour that the second one
        // stored.
        defaults.remove(AnnotationColorPreferences::lastColorKey);
        if (c.lastStored)
            defaults.setValue(AnnotationColorPreferences::lastColorKey,
                              AnnotationColorPreferences::record(*AnnotationColorPreferences::components(lastColor)));
        const AnnotationStyle style = CaptureEngine::defaultAnnotationStyle();
        EXPECT_TRUE(annotationColorsMatch(style.color, c.expected)) << c.remember << c.lastStored;
        // Built with the style's own colour, so this line checks the widths and the other fields
        // while the line above checks the colour.
        EXPECT_EQ(style, AnnotationStyle(4, style.color, 16, std::nullopt, std::nullopt, 2, 15));
        EXPECT_EQ(style.mosaicStrokeWidth, 2);
    }
    // This fixture does not replace the defaults with a temporary store, so the keys would
    // otherwise remain for later tests.
    for (const QString& key : {AnnotationColorPreferences::defaultColorKey, AnnotationColorPreferences::lastColorKey,
                               AnnotationColorPreferences::rememberLastColorKey})
        defaults.remove(key);
}

TEST_F(CaptureEngineTest, OpenedOverlaysAndTheScrollingSessionHoldTheGuardUntilTheyClose) {
    // The intelligent overlay blocks a selection capture but lets a scrolling capture start.
    QStringList whileIntelligent;
    bool opened = false;
    onOverlayOpened(CaptureKind::intelligent, [&] {
        ASSERT_TRUE(qobject_cast<IntelligentCaptureOverlay*>(engine().intelligentOverlay()));
        // Forgets the start of the intelligent capture itself, so the list holds only what the
        // three attempts below achieve.
        events.clear();
        startEntry(Entry::region);
        startEntry(Entry::intelligent);
        startEntry(Entry::scrolling);
        // Taken inside the hook, while the overlay is known to be open. If an assertion above
        // fails it leaves only the lambda, opened stays false and the wait outside fails.
        whileIntelligent = startedTypes();
        opened = true;
    });
    engine().startIntelligentCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 30000));
    // The overlay waits for the user; cancelling it must free the guard.
    auto* intelligent = qobject_cast<IntelligentCaptureOverlay*>(engine().intelligentOverlay());
    ASSERT_TRUE(intelligent);
    intelligent->close();
    // Closing twice must do no harm. No event loop runs between the two calls, so the second one
    // meets an overlay that is already closed.
    intelligent->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().intelligentOverlay() == nullptr; }, 30000))
        << "an overlay that closes leaves the guard";
    EXPECT_EQ(whileIntelligent, QStringList{"scrolling"});
    // The scrolling capture started from the hook is still on its way. It has to open and close
    // here, or its overlay would trigger the scrolling hook that is set next.
    waitForPreparation();

    // A chosen scrolling area turns into a running session, which blocks every kind until it ends.
    QStringList whileSession;
    // Becomes null by itself if the session is deleted, so the test never keeps a dangling pointer
    // to it.
    QPointer<QObject> session;
    onOverlayOpened(CaptureKind::scrolling, [&] {
        auto* picker = qobject_cast<ScrollingCaptureOverlay*>(engine().scrollingOverlay());
        ASSERT_TRUE(picker);
        picker->choose(QGuiApplication::primaryScreen(), QRectF(0, 0, 300, 400), ScrollingCaptureStartMode::manual);
        // The overlay gives up its slot and the session takes its own within choose(), so there is
        // no gap in which another capture could slip in.
        EXPECT_EQ(engine().scrollingOverlay(), nullptr);
        session = engine().scrollingSession();
        events.clear();
        for (Entry entry : {Entry::region, Entry::intelligent, Entry::scrolling})
            startEntry(entry);
        whileSession = startedTypes();
    });
    engine().startScrollingCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isNull(); }, 30000));
    EXPECT_TRUE(whileSession.isEmpty());
    // The session runs until it is finished or cancelled; closing it leaves the guard.
    EXPECT_NE(engine().scrollingSession(), nullptr);
    qobject_cast<ScrollingCaptureSessionController*>(session.data())->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().scrollingSession() == nullptr; }, 30000));
    // Clears the record so that the start below is alone in it; that start succeeds only if the
    // cancelled session has really left the guard.
    events.clear();
    engine().startCapture(CaptureSelectionMode::area);
    EXPECT_EQ(startedTypes(), QStringList{"area"});
}

TEST_F(CaptureEngineTest, IntelligentConfirmReachesTheOutputWithTheDefaultStyleAndSelectTool) {
    struct Output {
        CaptureOutputRequest request;
        CaptureOutputMode mode;
        // Sampled when the output handler runs, because looking after the wait could not tell
        // which of the two came first.
        bool overlayGone = false;
    };
    std::optional<Output> output;
    engine().setOutputHandlerForTesting(
        [&](CaptureOutputRequest request, CaptureOutputMode mode, CancellationToken) -> QCoro::Task<> {
            output = Output{request, mode, engine().intelligentOverlay() == nullptr};
            // Makes the lambda a coroutine, as its Task return type requires, although it has
            // nothing to wait for.
            co_return;
        });
    // A 2x still of a 200 x 100-point screen; the confirmed area is 50 x 20 points.
    CaptureFrame frame;
    // 400 pixels across 200 points give the scale of 2. The frame is handed to confirm() directly,
    // so the expected sizes do not depend on the screen the test runs on.
    frame.image = QImage(400, 200, QImage::Format_RGB32);
    frame.image.fill(Qt::darkCyan);
    frame.logicalSize = QSizeF(200, 100);
    onOverlayOpened(CaptureKind::intelligent, [&] {
        auto* overlay = qobject_cast<IntelligentCaptureOverlay*>(engine().intelligentOverlay());
        ASSERT_TRUE(overlay);
        overlay->confirm(
            {frame, QGuiApplication::primaryScreen(), QRectF(10, 10, 50, 20), std::nullopt, CaptureOutputMode::save()});
        EXPECT_TRUE(overlay->isClosed());
    });
    engine().startIntelligentCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.has_value(); }, 30000));
    EXPECT_TRUE(output->overlayGone) << "the overlay leaves the guard before its output starts";
    ASSERT_TRUE(output->request.image);
    // The image is cut in pixels, 50 * 2 = 100 by 20 * 2 = 40, while the request's rectangle below
    // stays in points.
    EXPECT_EQ(output->request.image->size(), QSize(100, 40));
    EXPECT_EQ(output->request.scale, 2.0);
    EXPECT_EQ(output->request.rect, QRectF(10, 10, 50, 20));
    EXPECT_TRUE(output->request.canvas.items.isEmpty());
    // The editor or output starts without an undo step, so the user cannot undo into a state from
    // before the capture.
    EXPECT_FALSE(output->request.canvas.canUndo());
    EXPECT_EQ(output->request.captureType, "intelligent");
    // Which application was in front depends on the machine, so only its presence is compared.
    EXPECT_EQ(output->request.originatingApplication.has_value(), engine().lastOriginatingApplication().has_value());
    EXPECT_EQ(output->mode.kind, CaptureOutputMode::Kind::save);
    EXPECT_EQ(output->request.style, CaptureEngine::defaultAnnotationStyle());
    EXPECT_EQ(output->request.tool, AnnotationTool::select);
}

TEST_F(CaptureEngineTest, FinishedScrollingCaptureIsRecordedOnceAndHandedToTheEditor) {
    QTemporaryDir dir;
    // The second round has a history that cannot be opened. Everything up to the hand-off must be
    // the same; only the session id is left out.
    for (const bool historyAvailable : {true, false}) {
        ScopedServices services(historyAvailable
                                    ? HistoryService::atPath(dir.filePath(QStringLiteral("h.sqlite")))
                                    : ScopedServices::unavailableHistory(QStringLiteral("The history is locked.")));
        events.clear();
        editorHandOffs.clear();
        recordHandOffs();
        // Read before the capture, because an earlier test or the first round may already have
        // reached the milestone, and it is reported only when it is new.
        const bool milestoneNew = !OnboardingProgress::reachedMilestones().contains(OnboardingMilestone::firstCapture);
        // At the scale of 2 this is the chosen area of 150 x 450 points, so the stitched image is
        // just one area tall.
        QImage stitched(300, 900, QImage::Format_RGB32);
        stitched.fill(Qt::darkMagenta);
        onOverlayOpened(CaptureKind::scrolling, [&] {
            qobject_cast<ScrollingCaptureOverlay*>(engine().scrollingOverlay())
                ->choose(QGuiApplication::primaryScreen(), QRectF(0, 0, 150, 450),
                         ScrollingCaptureStartMode::automatic);
            auto* session = qobject_cast<ScrollingCaptureSessionController*>(engine().scrollingSession());
            ASSERT_TRUE(session);
            session->finish(stitched, 2.0);
            // The session is out of the guard when finish() returns, while the hand-off to the
            // editor may come later and is waited for below.
            EXPECT_EQ(engine().scrollingSession(), nullptr);
        });
        engine().startScrollingCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editorHandOffs.isEmpty(); }, 30000)) << historyAvailable;
        // The next round connects again; with this connection still in place each hand-off would
        // arrive twice.
        QObject::disconnect(handOffs);
        ASSERT_EQ(editorHandOffs.size(), 1);
        const CaptureEditorHandOff& handOff = editorHandOffs.first();
        EXPECT_EQ(handOff.image.size(), QSize(300, 900));
        EXPECT_EQ(handOff.scale, 2.0);
        EXPECT_TRUE(handOff.canvas.items.isEmpty());
        EXPECT_EQ(handOff.style, CaptureEngine::defaultAnnotationStyle());
        EXPECT_EQ(handOff.initialTool, AnnotationTool::select);
        EXPECT_EQ(handOff.targetScreen, QGuiApplication::primaryScreen());

        if (historyAvailable) {
            const QList<CaptureSession> sessions = engine().historyStore()->allSessions();
            ASSERT_EQ(sessions.size(), 1);
            EXPECT_EQ(handOff.historySessionID, sessions.first().id);
            EXPECT_EQ(sessions.first().mode, "edit");
            EXPECT_EQ(sessions.first().title, "Edited Screenshot");
            // The history stores the width in pixels, 300, and not the 150 points of the area.
            EXPECT_EQ(sessions.first().width, 300);
            EXPECT_EQ(sessions.first().scale, 2.0);
            EXPECT_TRUE(QFile::exists(sessions.first().imagePath));
        } else {
            EXPECT_FALSE(handOff.historySessionID) << "without history the editor still opens";
        }

        int completed = 0;
        int milestones = 0;
        for (const Event& e : events) {
            if (e.name == QLatin1String("capture completed")) {
                ++completed;
                // Compares the whole map, so an extra property fails just as a wrong value does.
                EXPECT_EQ(e.properties, (QVariantMap{{"capture_type", "scrolling"}, {"capture_mode", "edit"}}));
            }
            if (e.name == QLatin1String("onboarding milestone reached")) {
                ++milestones;
                EXPECT_EQ(e.properties.value("milestone").toString(), "first_capture");
            }
        }
        // Recording and handing over are both part of finishing, yet the completion is reported
        // once, with or without a history.
        EXPECT_EQ(completed, 1);
        EXPECT_EQ(milestones, milestoneNew ? 1 : 0);
    }
}

TEST_F(CaptureEngineTest, StatusHUDHooks) {
    ActionStatusHUD& hud = ActionStatusHUD::shared();

    // Discard on the pill that shows the output's progress cancels and forgets the running output.
    CancellationToken running;
    engine().startActiveCapture([&](CancellationToken token) -> QCoro::Task<> {
        running = token;
        QTimer timer;
        timer.start(50);
        co_await timer;
    });
    hud.show(HUDState::uploading(QStringLiteral("Share")));
    ASSERT_TRUE(hud.onDiscard);
    hud.dismiss();
    // Called after the dismiss, so the hook has to decide correctly even when the pill is already
    // gone.
    hud.onDiscard();
    EXPECT_TRUE(running.isCancelled());
    EXPECT_FALSE(engine().hasActiveCapture());

    // On a finished state it only closes the pill: the output that runs now is not the one it showed.
    CancellationToken later;
    engine().startActiveCapture([&](CancellationToken token) -> QCoro::Task<> {
        later = token;
        QTimer timer;
        timer.start(50);
        co_await timer;
    });
    hud.show(HUDState::saved(QStringLiteral("Screenshot saved"), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))));
    hud.dismiss();
    hud.onDiscard();
    // The same two calls as above; only the state that was shown differs, and that alone decides
    // whether the running output is cancelled.
    EXPECT_FALSE(later.isCancelled());
    EXPECT_TRUE(engine().hasActiveCapture());
    // Ends the second output for the HUD part. Neither task touches a local of this test after its
    // timer, so their ends need not be waited for.
    engine().discardActiveCapture();

    // Inspect before any AI run does nothing.
    AIActionLastRun::shared().set(std::nullopt, QString(), QString(), nullptr);
    // The last run was emptied just above because it is shared by the process and could still hold
    // the answer of another test.
    hud.onInspect();
    EXPECT_EQ(AIActionLastRun::shared().resultPanel(), nullptr);
    EXPECT_FALSE(hud.isExpanded());

    // After a run it shows that answer as complete, without the chat when there is no context for it.
    AIActionLastRun::shared().set(AIAction{QStringLiteral("explain"), QStringLiteral("Explain")},
                                  QStringLiteral("model-a"), QStringLiteral("The answer."), nullptr);
    hud.onInspect();
    ResultPanelController* panel = AIActionLastRun::shared().resultPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->actionName(), "Explain");
    EXPECT_EQ(panel->model(), "model-a");
    EXPECT_EQ(panel->text(), "The answer.");
    EXPECT_TRUE(panel->isDone());
    // The run was stored with a null context, and without one there is nothing a chat could
    // continue from.
    EXPECT_FALSE(panel->offersContinueInChat());
    EXPECT_TRUE(hud.isExpanded());
    hud.collapseExpanded();
    // Empties the shared record again so that no later test finds this answer.
    AIActionLastRun::shared().set(std::nullopt, QString(), QString(), nullptr);
    EXPECT_TRUE(Eventually::queuedWorkRan()); // what the collapse queued runs while this test's locals stand
}
