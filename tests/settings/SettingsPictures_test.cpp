/*
 * Renders the settings window off its real controller and saves a PNG for each tab except history,
 * once light and once dark, then one more for the OpenAI page. Each image is compared with those
 * already taken in the same appearance. A second test checks the meter texts by calling the static
 * formatters directly, with no window.
 */
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/actions/ActionStore.h"
#include "cloud/CloudAccountView.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/SettingsWindowController.h"
#include "support/Eventually.h"
#include "ui/UiTestSupport.h"

#include "SettingsPictures.h"
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

// Every tab of the window, light and dark, for a person to look at; no two tabs look alike.
TEST(SettingsPictures, EveryTabLightAndDark) {
    // Each pass builds its own home, defaults, keyring and controller. The controller is declared
    // last, so it is destroyed before the fakes it reads from.
    for (bool dark : {false, true}) {
        ScopedAppearance appearance(dark);
        TempHome home;
        ScopedDefaults defaults;
        FakeSecretStore secrets;
        ActionStore::shared().load();
        SettingsWindowController controller;
        controller.showWindow();
        QList<QImage> shots;
        for (SettingsTab tab : SettingsTabs::allCases()) {
            // Selecting history leaves this window as it is, so its picture would repeat an
            // earlier one and fail the check for duplicates.
            if (tab == SettingsTab::history)
                continue;
            controller.select(tab, false);
            // Several rounds, because handling one event can post another, such as a layout
            // request followed by a repaint.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            const QImage shot = controller.window()->grab().toImage();
            EXPECT_EQ(shot.size(), controller.window()->size());
            EXPECT_FALSE(shots.contains(shot)) << SettingsTabs::rawValue(tab).toStdString();
            shots.append(shot);
            ASSERT_TRUE(shot.save(settingsPicturePath(
                QStringLiteral("settings-%1-%2.png").arg(SettingsTabs::rawValue(tab), dark ? "dark" : "light"))));
        }
        auto* providers = qobject_cast<ProvidersSettingsView*>(controller.pane(SettingsTab::providers));
        // The keyring is read on a worker thread; the fake keyring must outlive that read.
        GF_TRY_VERIFY_WITH_TIMEOUT(providers->keysLoaded(), 3000);
        // The loop may have ended on another tab, and the detail page is opened only after the
        // stored keys have loaded.
        controller.select(SettingsTab::providers, false);
        providers->showDetail(AIProviderID::openai);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(controller.window()->grab().toImage().save(
            settingsPicturePath(QStringLiteral("settings-providers-openai-%1.png").arg(dark ? "dark" : "light"))));
    }
}

// The storage meter counts in units of 1,024, and a limit below one byte counts as 1 GiB.
TEST(SettingsPictures, AccountStorageMeterText) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Copies the current default, so it has to come before setDefault(), which changes the whole
    // process. The comma in "1,234" depends on the English locale.
    const QLocale before;
    QLocale::setDefault(english);
    // 536870912 is 512 × 1,024 × 1,024, hence 512 MB; the limit of 0 is replaced by 1 GB.
    EXPECT_EQ(CloudAccountView::storageText(536870912, 0), QStringLiteral("512 MB of 1 GB"));
    EXPECT_EQ(CloudAccountView::storageText(536870912, -1), QStringLiteral("512 MB of 1 GB"));
    EXPECT_EQ(CloudAccountView::storageText(1048576, 2147483648), QStringLiteral("1 MB of 2 GB"));
    EXPECT_EQ(CloudAccountView::quotaText(1234, 2000), QStringLiteral("1,234 of 2,000 this month"));
    QLocale::setDefault(before);
}
