/*
 * Saves pictures of the pane's list page, its detail page and the icon picker, once in light and
 * once in dark, and fails if one cannot be written or if list and detail look the same.
 */
#include "SettingsTestSupport.h"
#include "settings/ActionIconPicker.h"
#include "settings/ActionListRows.h"
#include "settings/PromptTextEdit.h"
#include "ui/UiTestSupport.h"
#include <QListView>

#include "SettingsPictures.h"
#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

TEST(AIActionsPictures, ListAndDetailInLightAndDark) {
    for (bool dark : {false, true}) {
        // Declared before the fixture, so the appearance outlives the widgets of its round.
        ScopedAppearance appearance(dark);
        ActionsPaneFixture f;
        AIActionsSettingsView& pane = f.make();
        pane.show();
        // Pending layout and show events have to run before the grab.
        QCoreApplication::processEvents();
        const QImage list = pane.grab().toImage();
        ASSERT_TRUE(
            list.save(settingsPicturePath(QStringLiteral("ai-actions-list-%1.png").arg(dark ? "dark" : "light"))));
        // Extracted text comes first, then the variable, so the detail picture shows a prompt with
        // {ocr} in it.
        pane.setInputChoice(true);
        pane.insertPromptVariable(QStringLiteral("{ocr}"));
        pane.showDetailPage();
        QCoreApplication::processEvents();
        const QImage detail = pane.grab().toImage();
        ASSERT_TRUE(
            detail.save(settingsPicturePath(QStringLiteral("ai-actions-detail-%1.png").arg(dark ? "dark" : "light"))));
        // The list and the detail page are different pictures, both not blank.
        EXPECT_NE(list, detail);
        ActionIconPickerView picker(QStringLiteral("globe"));
        picker.show();
        ASSERT_TRUE(picker.grab().toImage().save(
            settingsPicturePath(QStringLiteral("ai-actions-icons-%1.png").arg(dark ? "dark" : "light"))));
    }
}
