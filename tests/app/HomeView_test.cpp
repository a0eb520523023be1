#include "ai/actions/ActionStore.h"
#include "app/AppDelegate.h"
#include "app/HomeView.h"
#include "app/HomeWindowController.h"
#include "app/OnboardingWindowController.h"
#include "core/Hotkeys.h"
#include "core/OnboardingProgress.h"
#include "platform/NotificationCenter.h"
#include "ui/HomeCaptureTile.h"
#include "ui/HomeListRow.h"
#include "ui/HomeSectionHost.h"
#include "ui/LinkButton.h"
#include "ui/SettingsGroup.h"
#include "ui/SystemLabel.h"

#include "FakeClock.h"
#include "ShellFixture.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

namespace {

struct HomeViewTest : ShellFixture {
    // Rebuilt sections replace the old ones, which go away at the next deferred delete.
    QList<HomeCaptureTile*> tiles(HomeView& view) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.captureHost()->findChildren<HomeCaptureTile*>();
    }
    QStringList rowTitles(HomeSectionHost* host) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList titles;
        for (auto* row : host->findChildren<HomeListRow*>())
            titles << row->titleLabel()->text();
        return titles;
    }
    QString groupTitle(HomeSectionHost* host) {
        auto* group = host->findChild<SettingsGroup*>();
        return group ? group->headerLabel()->text() : QString();
    }
};

} // namespace

TEST_F(HomeViewTest, CaptureTilesShowShortcutsOrNoShortcut) {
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
    EXPECT_EQ(subtitles[2], "No shortcut");
    EXPECT_EQ(subtitles[5], "Click to start");
    EXPECT_TRUE(t[0]->isProminent());
    EXPECT_EQ(t[2]->accessibleName(), "Window, No shortcut");
    const auto smart = Hotkeys::shortcut(QString::fromLatin1(Hotkeys::capture));
    EXPECT_EQ(subtitles[0], smart ? KeyCodeMap::displayString(*smart) : QString("No shortcut"));

    // A shortcut set later shows after the shortcut-changed notification.
    Hotkeys::setShortcut(KeyboardShortcut{13, KeyCodeMap::commandBit | KeyCodeMap::shiftBit},
                         QString::fromLatin1(Hotkeys::windowCapture));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(Hotkeys::didChangeNotification));
    EXPECT_EQ(tiles(view)[2]->subtitleLabel()->text(),
              KeyCodeMap::displayString(KeyboardShortcut{13, KeyCodeMap::commandBit | KeyCodeMap::shiftBit}));
}

TEST_F(HomeViewTest, ChecklistSectionTable) {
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
    for (const Case& c : cases) {
        store.setValue(OnboardingProgress::completedVersionKey, c.completed);
        store.setValue(OnboardingProgress::checklistDismissedKey, c.dismissed);
        CapturePermission::setOverrideForTesting(c.screen);
        InputSynth::setTrustOverrideForTesting(c.access);
        HomeView view;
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
    ASSERT_FALSE(view.setupHost()->isHidden());
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(OnboardingProgress::didChangeNotification, &context,
                                                    [&](const Notification&) { ++posts; });
    view.hideChecklistClicked();
    EXPECT_TRUE(view.setupHost()->isHidden());
    EXPECT_TRUE(store.boolValue(OnboardingProgress::checklistDismissedKey));
    EXPECT_EQ(posts, 1);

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
    for (const AIAction& action : QList<AIAction>(ActionStore::shared().actions()))
        ActionStore::shared().remove(action.id);
    HomeView view;
    EXPECT_EQ(rowTitles(view.toolsHost()), (QStringList{"Ask AI Chat", "Set up AI actions", "Library"}));
    ActionStore::shared().resetToBuiltIns();
    auto* link = view.footerHost()->findChild<LinkButton*>("home.account");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QString::fromUtf8("Glintframe · Sign in"));

    store.setValue(AppDelegate::homeShowsOnLaunchKey, QStringLiteral("not a boolean"));
    HomeView again;
    auto* check = again.footerHost()->findChild<QCheckBox*>("home.showOnLaunch");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    events.clear();
    check->setChecked(false);
    EXPECT_EQ(store.object(AppDelegate::homeShowsOnLaunchKey), QVariant(false));
    ASSERT_EQ(eventNames(), QStringList{"home show on launch changed"});
    EXPECT_EQ(events.first().second.value("enabled"), QVariant(false));
    EXPECT_FALSE(HomeView::showsOnLaunch());
}

TEST_F(HomeViewTest, TileClickClosesTheWindowThenStartsTheCaptureAQuarterSecondLater) {
    FakeClock clock;
    QStringList started;
    HomeView::setCaptureEntryHandlerForTesting([&](const QString& type) { started << type; });
    HomeWindowController controller;
    controller.showWindow();
    ASSERT_TRUE(controller.isWindowVisible());
    events.clear();
    auto t = tiles(*controller.homeView());
    t[3]->click(); // Full screen
    EXPECT_FALSE(controller.isWindowVisible());
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(clock.requestedSleeps(), QList<qint64>{250});
    clock.advance(249);
    QCoreApplication::processEvents();
    EXPECT_TRUE(started.isEmpty());
    clock.advance(1);
    QTest::qWait(10);
    EXPECT_EQ(started, QStringList{"full_screen"});
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first().first, "home capture clicked");
    EXPECT_EQ(events.first().second.value("capture_type").toString(), "full_screen");
    HomeView::setCaptureEntryHandlerForTesting({});
}

TEST_F(HomeViewTest, WindowHasTheLauncherSizeAndOneSettingsButton) {
    HomeWindowController controller;
    EXPECT_EQ(controller.window()->windowTitle(), "Glintframe");
    EXPECT_EQ(controller.window()->minimumSize(), QSize(560, 520));
    EXPECT_EQ(controller.window()->size(), QSize(640, 660));
    const auto actions = controller.toolbar()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last()->toolTip(), "Settings (Ctrl+,)");
    EXPECT_FALSE(controller.toolbar()->isMovable());
}
