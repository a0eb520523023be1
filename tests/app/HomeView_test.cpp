/*
 * Tests Home: its capture tiles, set-up checklist, tools and footer, and the drop zone that takes
 * pasted and dropped pictures. Some tests read the widgets of a bare HomeView, others show a
 * HomeWindowController and send it events. Sections can be rebuilt while a test runs, with the old
 * widgets going away by deferred delete, so tests flush those deletes and look widgets up again.
 * The picture tests listen to the shared CaptureEngine for the hand-off to the editor, and must
 * disconnect and close the editors before they end.
 */
#include "ai/actions/ActionStore.h"
#include "app/AppDelegate.h"
#include "app/HomeView.h"
#include "app/HomeWindowController.h"
#include "app/OnboardingWindowController.h"
#include "capture/engine/CaptureEditorHandOff.h"
#include "capture/engine/CaptureEngine.h"
#include "capture/output/CaptureDelivery.h"
#include "core/Hotkeys.h"
#include "core/OnboardingProgress.h"
#include "editor/ScreenshotEditorWindowController.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "platform/ImageEncoder.h"
#include "platform/NotificationCenter.h"
#include "ui/HomeCaptureTile.h"
#include "ui/HomeClosureButton.h"
#include "ui/HomeImageDropZone.h"
#include "ui/HomeListRow.h"
#include "ui/HomeSectionHost.h"
#include "ui/LinkButton.h"
#include "ui/SettingsGroup.h"
#include "ui/SystemLabel.h"

#include "Eventually.h"
#include "FakeClock.h"
#include "ShellFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <sqlite3.h>

namespace {

// Home on screen, its capture tiles handing the capture type to `started` (on a fake clock) instead of
// starting a capture.
struct ShownHome {
    // Members are built in this order and destroyed in reverse, so the fake clock is there before
    // the controller and, like `started`, outlives it.
    FakeClock clock;
    QStringList started;
    HomeWindowController controller;
    ShownHome() {
        // Set before the window is shown. The handler is shared by all HomeViews and keeps `this`,
        // so the destructor has to take it away again.
        HomeView::setCaptureEntryHandlerForTesting([this](const QString& type) { started << type; });
        controller.showWindow();
    }
    ~ShownHome() { HomeView::setCaptureEntryHandlerForTesting({}); }
    // A copy would share the one handler: it would still write to the first object's list, and the
    // copy's destructor would remove it for both.
    ShownHome(const ShownHome&) = delete;
    ShownHome& operator=(const ShownHome&) = delete;
};

struct HomeViewTest : ShellFixture {
    // Rebuilt sections replace the old ones, which go away at the next deferred delete.
    QList<HomeCaptureTile*> tiles(HomeView& view) {
        // Without this, findChildren would return the retired tiles along with the new ones and
        // the indices would be off.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.captureHost()->findChildren<HomeCaptureTile*>();
    }
    // Titles come in the order findChildren meets the rows, so comparing the lists checks the
    // order on screen as well as the texts.
    QStringList rowTitles(HomeSectionHost* host) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList titles;
        for (auto* row : host->findChildren<HomeListRow*>())
            titles << row->titleLabel()->text();
        return titles;
    }
    // A host without a group gives an empty title, so a missing section fails the comparison and
    // does not crash the test.
    QString groupTitle(HomeSectionHost* host) {
        auto* group = host->findChild<SettingsGroup*>();
        return group ? group->headerLabel()->text() : QString();
    }
};

} // namespace

TEST_F(HomeViewTest, CaptureTilesShowShortcutsOrNoShortcut) {
    // Cleared before the view is built, so the Window tile has no shortcut to show from the start.
    Hotkeys::setShortcut(std::nullopt, QString::fromLatin1(Hotkeys::windowCapture));
    HomeView view;
    const auto t = tiles(view);
    ASSERT_EQ(t.size(), 6);
    QStringList titles, subtitles;
    for (auto* tile : t) {
        titles << tile->titleLabel()->text();
        subtitles << tile->subtitleLabel()->text();
    }
    EXPECT_EQ(titles, (QStringList{"Smart capture", "Area", "Window", "Full screen", "Intelligent", "Scrolling"}));
    // The indices follow the title list above: 2 is Window, 5 is Scrolling.
    EXPECT_EQ(subtitles[2], "No shortcut");
    EXPECT_EQ(subtitles[5], "Click to start");
    EXPECT_TRUE(t[0]->isProminent());
    EXPECT_EQ(t[2]->accessibleName(), "Window, No shortcut");
    // The expected text is worked out from the current setting, so the check holds with or without
    // a shortcut for smart capture.
    const auto smart = Hotkeys::shortcut(QString::fromLatin1(Hotkeys::capture));
    EXPECT_EQ(subtitles[0], smart ? KeyCodeMap::displayString(*smart) : QString("No shortcut"));

    // A shortcut set later shows after the shortcut-changed notification.
    Hotkeys::setShortcut(KeyboardShortcut{13, KeyCodeMap::commandBit | KeyCodeMap::shiftBit},
                         QString::fromLatin1(Hotkeys::windowCapture));
    // The tile is fetched again after this, because the pointers in `t` may belong to deleted
    // tiles once tiles() has flushed the deferred deletes.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(Hotkeys::didChangeNotification));
    EXPECT_EQ(tiles(view)[2]->subtitleLabel()->text(),
              KeyCodeMap::displayString(KeyboardShortcut{13, KeyCodeMap::commandBit | KeyCodeMap::shiftBit}));
}

TEST_F(HomeViewTest, ChecklistSectionTable) {
    // The count in the title adds up the finished items. Screen permission alone gives "1 of 5",
    // both permissions give "2 of 5"; the provider, the first capture and the first AI action stay
    // open in these rows. `completed` is the stored onboarding version, where 0 means not yet
    // onboarded and hides the section whatever the rest says.
    struct Case {
        const char* what;
        int completed;
        bool dismissed;
        bool screen, access;
        bool allMilestones;
        bool shown;
        QString title;
    } cases[] = {
        {"before onboarding", 0, false, false, false, false, false, {}},
        {"after onboarding, open items", 1, false, true, false, false, true, "Get set up 1 of 5"},
        {"hidden by the user", 1, true, true, false, false, false, {}},
        {"two done", 1, false, true, true, false, true, "Get set up 2 of 5"},
    };
    // The state is written before the view is built, and each row gets a view of its own, so no
    // row depends on a refresh.
    for (const Case& c : cases) {
        store.setValue(OnboardingProgress::completedVersionKey, c.completed);
        store.setValue(OnboardingProgress::checklistDismissedKey, c.dismissed);
        CapturePermission::setOverrideForTesting(c.screen);
        InputSynth::setTrustOverrideForTesting(c.access);
        HomeView view;
        // isHidden() tells whether the section itself was hidden. isVisible() would be false in
        // every row, as the view is never shown.
        EXPECT_EQ(!view.setupHost()->isHidden(), c.shown) << c.what;
        if (c.shown) {
            EXPECT_EQ(groupTitle(view.setupHost()), c.title) << c.what;
            EXPECT_EQ(rowTitles(view.setupHost()),
                      (QStringList{"Allow Screen Recording", "Allow Accessibility for Insert", "Connect an AI provider",
                                   "Take your first capture", "Run your first AI action"}))
                << c.what;
        }
    }
}

TEST_F(HomeViewTest, EverythingDoneRemovesTheChecklistAndHideIsAnnounced) {
    store.setValue(OnboardingProgress::completedVersionKey, 1);
    CapturePermission::setOverrideForTesting(true);
    InputSynth::setTrustOverrideForTesting(true);
    HomeView view;
    // Two of the five items are done here, so the section is still up and there is something to
    // hide.
    ASSERT_FALSE(view.setupHost()->isHidden());
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(OnboardingProgress::didChangeNotification, &context,
                                                    [&](const Notification&) { ++posts; });
    // Hiding must do three things at once: take the section away, store the choice, and post one
    // notification for others that show the checklist.
    view.hideChecklistClicked();
    EXPECT_TRUE(view.setupHost()->isHidden());
    EXPECT_TRUE(store.boolValue(OnboardingProgress::checklistDismissedKey));
    EXPECT_EQ(posts, 1);

    // The dismissal is undone so that it no longer accounts for a hidden section. The permissions
    // are already granted; the connected flag and the two milestones complete the five.
    store.setValue(OnboardingProgress::checklistDismissedKey, false);
    store.setValue("ollama_unused", true);
    store.setValue("chatgpt_connected", true);
    OnboardingProgress::recordMilestone(OnboardingMilestone::firstCapture);
    OnboardingProgress::recordMilestone(OnboardingMilestone::firstAIAction);
    EXPECT_TRUE(view.setupHost()->isHidden()); // all five done: gone without hiding
}

TEST_F(HomeViewTest, MoreSectionAndFooterVariants) {
    // The store starts with the built-in actions; with every action deleted the row offers to set them up.
    EXPECT_EQ(rowTitles(HomeView().toolsHost()), (QStringList{"Ask AI Chat", "AI actions", "Library"}));
    // The loop walks a copy of the list, because remove() changes the store it came from.
    for (const AIAction& action : QList<AIAction>(ActionStore::shared().actions()))
        ActionStore::shared().remove(action.id);
    HomeView view;
    EXPECT_EQ(rowTitles(view.toolsHost()), (QStringList{"Ask AI Chat", "Set up AI actions", "Library"}));
    // The action store is shared by the whole process, so the built-in actions are put back for
    // whatever runs next.
    ActionStore::shared().resetToBuiltIns();
    auto* link = view.footerHost()->findChild<LinkButton*>("home.account");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QString::fromUtf8("Glintframe · Sign in"));

    // A stored value that is no boolean falls back to the default, which is to show Home at
    // launch; the box is therefore checked.
    store.setValue(AppDelegate::homeShowsOnLaunchKey, QStringLiteral("not a boolean"));
    HomeView again;
    auto* check = again.footerHost()->findChild<QCheckBox*>("home.showOnLaunch");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    // Emptied so that the list holds only what the toggle records.
    events.clear();
    check->setChecked(false);
    // The unusable text has been replaced by a real false, and showsOnLaunch() below reads the
    // same setting back.
    EXPECT_EQ(store.object(AppDelegate::homeShowsOnLaunchKey), QVariant(false));
    ASSERT_EQ(eventNames(), QStringList{"home show on launch changed"});
    EXPECT_EQ(events.first().second.value("enabled"), QVariant(false));
    EXPECT_FALSE(HomeView::showsOnLaunch());
}

TEST_F(HomeViewTest, TileClickClosesTheWindowThenStartsTheCaptureAQuarterSecondLater) {
    ShownHome home;
    FakeClock& clock = home.clock;
    QStringList& started = home.started;
    HomeWindowController& controller = home.controller;
    ASSERT_TRUE(controller.isWindowVisible());
    // Showing the window may have recorded events; after this the first one is the tile's.
    events.clear();
    auto t = tiles(*controller.homeView());
    t[3]->click(); // Full screen
    EXPECT_FALSE(controller.isWindowVisible());
    EXPECT_TRUE(started.isEmpty());
    // One sleep of 250 ms is pending. The test stops at 249 to prove that nothing starts early,
    // then adds the last millisecond.
    ASSERT_EQ(clock.requestedSleeps(), QList<qint64>{250});
    clock.advance(249);
    QCoreApplication::processEvents();
    EXPECT_TRUE(started.isEmpty());
    clock.advance(1);
    // The sleep is over, but the coroutine may need turns of the event loop to resume, so the
    // result is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !started.isEmpty(); }, 30000));
    EXPECT_EQ(started, QStringList{"full_screen"});
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first().first, "home capture clicked");
    EXPECT_EQ(events.first().second.value("capture_type").toString(), "full_screen");
}

// The click that brings an inactive Home to the front: the window becomes active between the press and
// the release (the window manager focuses it on the press), and the tile pressed still takes the click.
TEST_F(HomeViewTest, TheClickThatActivatesHomeStillReachesItsTile) {
    ShownHome home;
    HomeWindowController& controller = home.controller;
    ASSERT_TRUE(controller.isWindowVisible());
    events.clear();
    HomeCaptureTile* tile = tiles(*controller.homeView())[3]; // Full screen
    QWidget* window = controller.homeView()->window();
    // The event goes to the window, so the centre of the tile is converted to window coordinates
    // by way of the screen.
    const QPoint onTile = window->mapFromGlobal(tile->mapToGlobal(tile->rect().center()));
    // Kept to show at the end that the rebuild was only put off and not dropped.
    const int rebuilds = controller.homeView()->rebuildCount();
    // Through the window, as the window system delivers it: the press goes to the control under it.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, onTile);
    // Coming to the front normally rebuilds the sections. If that happened now, the flush below
    // would delete the pressed tile and the release would find no button to complete the click.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activate);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the event loop turns before the release
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, onTile);
    EXPECT_FALSE(controller.isWindowVisible()) << "the click on the tile was lost";
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first().first, "home capture clicked");
    // The sections are made anew once the click is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.homeView()->rebuildCount() > rebuilds; }, 30000));
}

TEST_F(HomeViewTest, WindowHasTheLauncherSizeAndOneSettingsButton) {
    HomeWindowController controller;
    EXPECT_EQ(controller.window()->windowTitle(), "Glintframe");
    EXPECT_EQ(controller.window()->minimumSize(), QSize(560, 520));
    EXPECT_EQ(controller.window()->size(), QSize(640, 660));
    // Settings is expected at the end of the toolbar, so an action added after it fails here.
    const auto actions = controller.toolbar()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last()->toolTip(), "Settings (Ctrl+,)");
    EXPECT_FALSE(controller.toolbar()->isMovable());
}

// A pasted image goes to the editor after its history copy is written, and that write waits off the
// UI thread: with the history locked by another program the window stays live, and once the lock goes
// the editor opens on the recorded session.
TEST_F(HomeViewTest, APastedImageIsRecordedOffTheUiThreadAndThenOpensInTheEditor) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("history.sqlite"));
    const std::unique_ptr<HistoryService> history = HistoryService::atPath(path);
    HistoryService* const previous = CaptureDelivery::shared().history();
    // The delivery object is shared and gets a plain pointer, while this test owns the service.
    // The previous service has to go back before the unique_ptr destroys this one.
    CaptureDelivery::shared().setHistory(history.get());
    sqlite3* other = nullptr;
    // A second connection is enough to play the other program, since SQLite locks hold between
    // connections even within one process.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // Takes the lock at once, without waiting for a first write, and keeps other connections from
    // writing until the COMMIT.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QApplication::clipboard()->setImage(image);
    std::optional<CaptureEditorHandOff> handOff;
    // The engine outlives the test and the lambda writes to a local, so the connection is cut as
    // soon as the hand-off has come.
    const auto connection = QObject::connect(&CaptureEngine::shared(), &CaptureEngine::editorHandOffRequested,
                                             [&](const CaptureEditorHandOff& h) { handOff = h; });
    HomeWindowController controller;
    controller.showWindow();
    auto* zone = controller.homeView()->findChild<HomeImageDropZone*>();
    ASSERT_NE(zone, nullptr);
    QTest::mouseClick(zone->pasteButton(), Qt::LeftButton);
    // The other program still holds the history: the window goes on serving its events, and the editor
    // waits for the history copy. (Written on the UI thread, the click would have returned only once
    // the history gave up waiting, with nothing recorded.)
    EXPECT_TRUE(Eventually::queuedWorkRan()) << "the UI thread was held while the history waited";
    EXPECT_FALSE(handOff) << "the editor opened before the history had the capture";
    // Ending the transaction releases the lock, and the waiting write can go through.
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handOff.has_value(); }, 30000));
    QObject::disconnect(connection);
    ASSERT_TRUE(handOff);
    EXPECT_EQ(handOff->image.size(), image.size());
    // Read through a store of its own, so the check sees what reached the file. One session means
    // the paste was recorded once, and the hand-off must carry that session's id.
    const QList<CaptureSession> sessions = HistoryStore(path).allSessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(handOff->historySessionID, std::optional<QString>(sessions.first().id));
    // Home's own title is plain "Glintframe", so the dash picks out the other windows, among them
    // the editor opened by the paste.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("Glintframe —")))
            w->close();
    CaptureDelivery::shared().setHistory(previous);
}

namespace {
// Clipboard data that counts every time its picture is read.
class CountingMimeData : public QMimeData {
public:
    // The count is atomic because the picture may be read on another thread. It belongs to the
    // test and must live as long as this object does.
    explicit CountingMimeData(std::atomic<int>& reads) : reads_(reads) {}
    QStringList formats() const override { return {QStringLiteral("image/png")}; }
    // Answered from the list of types alone, so asking whether a picture is there does not add to
    // the count.
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    // Every request for the PNG is counted and encodes the picture anew; other types give an
    // invalid value and are not counted.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != QStringLiteral("image/png"))
            return {};
        ++reads_;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }

private:
    std::atomic<int>& reads_;
};

QImage gradientPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor::fromRgbF(float(x) / w, float(y) / h, 0.5f));
    return image;
}

// Editors belong to the shared engine and would stay open into the next test. The cast skips
// windows of other kinds.
void closeEditors() {
    for (QObject* editor : CaptureEngine::shared().editorWindows())
        if (auto* c = qobject_cast<ScreenshotEditorWindowController*>(editor))
            c->window()->close();
}
} // namespace

// Home asks only whether the clipboard holds a picture, by its data types: coming to the front never
// reads the picture (a large one took seconds each time). Paste reads it once, off the UI thread.
TEST_F(HomeViewTest, ComingToTheFrontNeverReadsTheClipboardPicture) {
    std::atomic<int> reads = 0;
    // The clipboard takes ownership of the data object, but the counter it refers to stays here on
    // the stack.
    QApplication::clipboard()->setMimeData(new CountingMimeData(reads));
    std::optional<CaptureEditorHandOff> handOff;
    const auto connection = QObject::connect(&CaptureEngine::shared(), &CaptureEngine::editorHandOffRequested,
                                             [&](const CaptureEditorHandOff& h) { handOff = h; });
    HomeWindowController controller;
    controller.showWindow();
    // Showing the window and three more activations each give Home an occasion to check the
    // clipboard.
    for (int i = 0; i < 3; ++i) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(controller.window(), &activate);
    }
    // Activation may have replaced the drop zone, so the old one has to be gone before the lookup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* zone = controller.homeView()->imageHost()->findChild<HomeImageDropZone*>();
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->pasteButton()->isEnabled()) << "the clipboard holds a picture";
    EXPECT_EQ(reads, 0) << "the picture was read to find out";

    QTest::mouseClick(zone->pasteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handOff.has_value(); }, 30000));
    // 64 × 48 is the size CountingMimeData draws, so the picture did come from the clipboard.
    EXPECT_EQ(handOff->image.size(), QSize(64, 48));
    QObject::disconnect(connection);
    closeEditors();
    // Makes the clipboard drop the data object while the counter it refers to still exists.
    QApplication::clipboard()->clear();
}

// A dropped file is read by the same reader as Open File (HEIC included), on the pool, while the
// window says "Opening…" — also after the window came to the front meanwhile.
TEST_F(HomeViewTest, ADroppedHeicOpensThroughTheProgramsReaderAndSaysOpening) {
    // The photo is made with the program's own encoder, which returns nothing where HEIC cannot be
    // written; the test is then skipped and not failed.
    const std::optional<QByteArray> heic =
        ImageEncoder::encode(gradientPicture(320, 180), {ImageEncoder::Format::heic, 0.9});
    if (!heic)
        GTEST_SKIP() << "no HEIC encoder (libheif) here to make the photo";
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("holiday.heic"));
    {
        // The inner block closes the file, so all its bytes are written before the drop has it
        // read.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*heic);
    }
    std::optional<CaptureEditorHandOff> handOff;
    const auto connection = QObject::connect(&CaptureEngine::shared(), &CaptureEngine::editorHandOffRequested,
                                             [&](const CaptureEditorHandOff& h) { handOff = h; });
    HomeWindowController controller;
    controller.showWindow();
    auto* zone = controller.homeView()->imageHost()->findChild<HomeImageDropZone*>();
    ASSERT_NE(zone, nullptr);
    // The events only point to this object, so it has to outlive both of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    // The events are sent straight to the zone, so the test itself checks that the drag was
    // accepted, as a real drop would require.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
    ASSERT_FALSE(handOff) << "the photo is read on the pool, so the drop returns before it opens";
    {
        // Activation in the middle of the reading may replace the zone. The new one must still say
        // "Opening…", so that state cannot live only in the old widget; `zone` is not used after
        // the flush, as it may be gone.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(controller.window(), &activate);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* current = controller.homeView()->imageHost()->findChild<HomeImageDropZone*>();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->openFileButton()->text(), QStringLiteral("Opening…"));
        // Disabled as well, so the button takes no further click while the photo is being read.
        EXPECT_FALSE(current->openFileButton()->isEnabled());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return handOff.has_value(); }, 30000)) << "the HEIC photo did not open";
    EXPECT_EQ(handOff->image.size(), QSize(320, 180));
    QObject::disconnect(connection);
    // The zone may have been replaced again since, so it is looked up once more before its text is
    // watched.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* after = controller.homeView()->imageHost()->findChild<HomeImageDropZone*>();
    // The button may change back a little after the hand-off, so its normal title is waited for.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return after->openFileButton()->text() == QStringLiteral("Open File…"); }, 30000));
    closeEditors();
}
