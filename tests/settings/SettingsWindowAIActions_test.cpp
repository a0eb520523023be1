#include "SettingsTestSupport.h"
#include "settings/ActionListRows.h"
#include "settings/SettingsDetailHost.h"
#include "settings/SettingsWindowController.h"

#include <QListView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Settings → AI Actions shows the store's actions; a row opens its page under a back button titled
// with the action's name, and the button returns to the list.
TEST(SettingsWindowAIActions, RowOpensPageBackButtonReturns) {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    ActionStore::shared().load();
    SettingsWindowController controller;
    controller.select(SettingsTab::aiActions, false);
    controller.showWindow();
    auto* host = controller.window()->findChild<SettingsDetailHost*>();
    ASSERT_TRUE(host);
    auto* pane = qobject_cast<AIActionsSettingsView*>(host->pane());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->actions().size(), 5);
    EXPECT_FALSE(host->backButton()->isVisible());

    QListView* list = pane->listView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(pane->listModel()->index(3)).center());
    ASSERT_TRUE(pane->isShowingDetail());
    EXPECT_TRUE(host->backButton()->isVisible());
    EXPECT_EQ(host->backButton()->text(), ActionStore::shared().actions()[3].name);

    QTest::mouseClick(host->backButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->isShowingDetail());
    EXPECT_FALSE(host->backButton()->isVisible());
}
