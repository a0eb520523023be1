#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/actions/ActionStore.h"
#include "cloud/CloudAuthManager.h"
#include "core/AppPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "settings/AIActionsSettingsView.h"
#include "settings/AboutSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/SettingsConfirmation.h"
#include "settings/SettingsDetailHost.h"
#include "settings/SettingsSidebarView.h"
#include "settings/SettingsWindowController.h"
#include "support/Eventually.h"
#include "ui/SettingsNavigationRow.h"
#include "ui/SystemLabel.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void clickRow(SettingsSidebarView* sidebar, SettingsTab tab) {
    const QRect rect = sidebar->visualRect(sidebar->rows()->index(sidebar->rowOf(tab), 0));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, rect.center());
}

struct WindowFixture {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    WindowFixture() { ActionStore::shared().load(); }
};
} // namespace

// The sidebar: the account row, then the tabs in their sections; headers and spacers take no clicks.
TEST(SettingsWindow, SidebarRowsAndFirstOpen) {
    WindowFixture f;
    SettingsWindowController controller;
    controller.showWindow();
    settle();
    // The designed least size, narrowed to the screen's free area where that is smaller (the test
    // screen is 800 points wide).
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QSize least = controller.window()->minimumSize();
    EXPECT_EQ(least.height(), 560);
    EXPECT_LE(least.width(), std::min(880, room.width()));
    EXPECT_GE(least.width(), std::min(880, room.width()) - 16);
    EXPECT_EQ(controller.sidebar()->width(), 210);
    QStringList rows;
    QStandardItemModel* model = controller.sidebar()->rows();
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->item(row)->text());
    EXPECT_EQ(rows, (QStringList{"Account", "", "General", "Capture", "Shortcuts", "", "AI", "AI Actions", "Providers",
                                 "MCP", "", "About"}));
    EXPECT_EQ(controller.selectedTab(), SettingsTab::general);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("General"));
    EXPECT_EQ(controller.content()->titleLabel()->text(), QStringLiteral("General"));
    EXPECT_TRUE(qobject_cast<GeneralSettingsView*>(controller.content()->pane()));
    EXPECT_EQ(controller.sidebar()->currentIndex().row(), controller.sidebar()->rowOf(SettingsTab::general));

    // The "AI" header is not selectable: the selection stays.
    const QRect header = controller.sidebar()->visualRect(model->index(6, 0));
    QTest::mouseClick(controller.sidebar()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(controller.selectedTab(), SettingsTab::general);

    clickRow(controller.sidebar(), SettingsTab::account);
    EXPECT_EQ(controller.selectedTab(), SettingsTab::account);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Account"));
    // History belongs to the Library window; this window stays as it is.
    controller.select(SettingsTab::history, true);
    EXPECT_EQ(controller.selectedTab(), SettingsTab::account);
}

// A provider's page shows its name on the back button; Back, Ctrl+[ and switching tabs return to the
// list. A pane is made once.
TEST(SettingsWindow, BackButtonShortcutAndTabSwitchReturnToList) {
    WindowFixture f;
    SettingsWindowController controller;
    controller.showWindow();
    QApplication::setActiveWindow(controller.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    clickRow(controller.sidebar(), SettingsTab::providers);
    settle();
    auto* providers = qobject_cast<ProvidersSettingsView*>(controller.pane(SettingsTab::providers));
    ASSERT_TRUE(providers);
    // The keyring is read on a worker thread; the fake keyring must outlive that read.
    GF_TRY_VERIFY_WITH_TIMEOUT(providers->keysLoaded(), 3000);
    SettingsDetailHost* header = controller.content();
    EXPECT_FALSE(header->backButton()->isVisible());
    QTest::mouseClick(providers->row(AIProviderID::openai), Qt::LeftButton);
    EXPECT_TRUE(header->backButton()->isVisible());
    EXPECT_EQ(header->backButton()->text(), QStringLiteral("OpenAI"));
    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    EXPECT_FALSE(providers->shownProvider());
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("Providers"));

    providers->showDetail(AIProviderID::anthropic);
    controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    QTest::keyClick(controller.window(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_FALSE(providers->shownProvider());
    EXPECT_FALSE(header->backButton()->isVisible());

    providers->showDetail(AIProviderID::ollama);
    clickRow(controller.sidebar(), SettingsTab::general);
    clickRow(controller.sidebar(), SettingsTab::providers);
    EXPECT_EQ(controller.pane(SettingsTab::providers), providers);
    EXPECT_FALSE(providers->shownProvider());
}

// A cloud sign-in change gives AI Actions a fresh pane, shown at once when it is the current tab, and
// rewrites the account row.
TEST(SettingsWindow, CloudAuthChangeSwapsAIActionsPane) {
    WindowFixture f;
    SettingsWindowController controller;
    controller.select(SettingsTab::aiActions, false);
    QWidget* before = controller.pane(SettingsTab::aiActions);
    ASSERT_TRUE(qobject_cast<AIActionsSettingsView*>(before));
    f.secrets.items.insert(QStringLiteral("glintframe_cloud_session"), "token");
    f.defaults.store().setValue(QStringLiteral("glintframe_cloud_email"), QStringLiteral("ada@example.org"));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(CloudAuthManager::authDidChangeNotification));
    QWidget* after = controller.pane(SettingsTab::aiActions);
    EXPECT_NE(after, before);
    EXPECT_EQ(controller.content()->pane(), after);
    QStandardItem* account = controller.sidebar()->rows()->item(controller.sidebar()->rowOf(SettingsTab::account));
    EXPECT_EQ(account->text(), QStringLiteral("ada@example.org"));
}

// The window comes back at the frame it was closed with.
TEST(SettingsWindow, FrameIsSavedAndRestored) {
    WindowFixture f;
    {
        SettingsWindowController controller;
        controller.showWindow();
        controller.window()->resize(1111, 777);
        settle();
        controller.window()->close();
    }
    SettingsWindowController again;
    EXPECT_EQ(again.window()->size(), QSize(1111, 777));
}

// Without a saved frame the window opens in the middle of the screen; the frame it is then given stays.
TEST(SettingsWindow, FirstOpenIsCentredOnTheScreen) {
    WindowFixture f;
    SettingsWindowController controller;
    // As small as its content allows: smaller than the test screen, so that the centring shows.
    controller.window()->setMinimumSize(0, 0);
    controller.window()->resize(controller.window()->minimumSizeHint());
    controller.showWindow();
    settle();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((controller.window()->geometry().center() - area.center()).manhattanLength(), 4);

    controller.window()->move(area.topLeft() + QPoint(10, 20));
    controller.window()->hide();
    controller.showWindow();
    settle();
    EXPECT_EQ(controller.window()->pos(), area.topLeft() + QPoint(10, 20));
}

// Shortening the retention asks first; Cancel puts the popup back; lengthening asks nothing.
TEST(SettingsWindow, GeneralRetentionConfirmation) {
    WindowFixture f;
    AppPreferences::setHistoryImageRetention(HistoryRetention::thirtyDays);
    GeneralSettingsView pane;
    int asked = 0;
    bool answer = false;
    SettingsConfirmation::setAnswerForTesting([&](const QString& message, const QString&) {
        ++asked;
        EXPECT_EQ(message, QStringLiteral("Keep Screenshots for 7 days?"));
        return answer;
    });
    auto choose = [&](HistoryRetention retention) {
        const int index = pane.retentionPopup()->findData(rawValue(retention));
        pane.retentionPopup()->setCurrentIndex(index);
        pane.retentionChanged(index);
    };
    choose(HistoryRetention::sevenDays);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(AppPreferences::historyImageRetention(), HistoryRetention::thirtyDays);
    EXPECT_EQ(pane.retentionPopup()->currentData().toString(), rawValue(HistoryRetention::thirtyDays));
    answer = true;
    choose(HistoryRetention::sevenDays);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(AppPreferences::historyImageRetention(), HistoryRetention::sevenDays);
    choose(HistoryRetention::forever);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(AppPreferences::historyImageRetention(), HistoryRetention::forever);
    SettingsConfirmation::setAnswerForTesting({});
}

// About: "Setup guide" stays inside the program (the application's set-up window, chevron), every other
// Help and Glintframe row opens its page of the web site; "Report an issue" and "Suggest a feature"
// share one page.
TEST(SettingsWindow, AboutRowsOpenTheGuideAndTheSitesPages) {
    WindowFixture f;
    qputenv("GLINTFRAME_ENDPOINT_WEB_SITE", "https://site.example.com");
    QList<QUrl> opened;
    Workspace::setOpenUrlHandlerForTesting([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    int guides = 0;
    const auto savedGuide = AboutSettingsView::openSetupGuide;
    AboutSettingsView::openSetupGuide = [&] { ++guides; };
    {
        SettingsWindowController controller;
        controller.showWindow();
        controller.select(SettingsTab::about, false);
        settle();
        auto* about = qobject_cast<AboutSettingsView*>(controller.pane(SettingsTab::about));
        ASSERT_NE(about, nullptr);
        QStringList titles;
        for (SettingsNavigationRow* row : about->findChildren<SettingsNavigationRow*>())
            titles.append(row->titleLabel()->text());
        EXPECT_EQ(titles, (QStringList{"Setup guide", "Changelog", "Report an issue", "Suggest a feature", "Website",
                                       "Contact"}));
        QTest::mouseClick(about->setupGuideRow(), Qt::LeftButton);
        EXPECT_EQ(guides, 1);
        EXPECT_TRUE(opened.isEmpty());
        for (SettingsNavigationRow* row : about->findChildren<SettingsNavigationRow*>())
            if (row != about->setupGuideRow())
                QTest::mouseClick(row, Qt::LeftButton);
        QStringList urls;
        for (const QUrl& url : opened)
            urls.append(url.toString());
        EXPECT_EQ(urls, (QStringList{"https://site.example.com/changelog", "https://site.example.com/report",
                                     "https://site.example.com/report", "https://site.example.com/",
                                     "https://site.example.com/contact"}));
    }
    AboutSettingsView::openSetupGuide = savedGuide;
    Workspace::setOpenUrlHandlerForTesting({});
    qunsetenv("GLINTFRAME_ENDPOINT_WEB_SITE");
}
