#include "ScopedDefaults.h"
#include "TempHome.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "core/AppPreferences.h"
#include "settings/CaptureSettingsView.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

namespace {
void choose(QComboBox* popup, const QString& raw, const std::function<void(int)>& chosen) {
    const int index = popup->findData(raw);
    ASSERT_GE(index, 0) << raw.toStdString();
    popup->setCurrentIndex(index);
    chosen(index);
}
} // namespace

// A fresh store shows PNG without compression and the standard sound; JPEG turns compression on,
// TIFF off again; "No sound" keeps the chosen sound for later.
TEST(CaptureSettingsPane, DefaultsFormatAndSound) {
    TempHome home;
    ScopedDefaults defaults;
    CaptureSettingsView pane;
    EXPECT_EQ(pane.formatPopup()->currentText(), QStringLiteral("PNG"));
    EXPECT_FALSE(pane.compressionPopup()->isEnabled());
    EXPECT_EQ(pane.soundPopup()->currentData().toString(), CaptureSounds::rawValue(CaptureSound::screenCapture));
    EXPECT_EQ(pane.locationLabel()->text(), QDir::toNativeSeparators(CaptureSaveLocationManager::defaultDirectory()));

    choose(pane.formatPopup(), QStringLiteral("jpeg"), [&](int i) { pane.formatChosen(i); });
    EXPECT_TRUE(pane.compressionPopup()->isEnabled());
    EXPECT_EQ(AppPreferences::screenshotOutputFormat(), ScreenshotOutputFormat::jpeg);
    choose(pane.formatPopup(), QStringLiteral("tiff"), [&](int i) { pane.formatChosen(i); });
    EXPECT_FALSE(pane.compressionPopup()->isEnabled());

    choose(pane.soundPopup(), CaptureSounds::rawValue(CaptureSound::glass), [&](int i) { pane.soundChosen(i); });
    choose(pane.soundPopup(), CaptureSounds::rawValue(CaptureSound::none), [&](int i) { pane.soundChosen(i); });
    EXPECT_FALSE(CaptureSoundManager::isEnabled());
    EXPECT_EQ(CaptureSoundManager::selectedSound(), CaptureSound::glass);
    CaptureSettingsView reopened;
    EXPECT_EQ(reopened.soundPopup()->currentData().toString(), CaptureSounds::rawValue(CaptureSound::none));

    const QString folder = home.path() + QStringLiteral("/Shots");
    QDir().mkpath(folder);
    CaptureSettingsView::setFolderPickerForTesting([&](QWidget*) { return folder; });
    pane.chooseFolder();
    CaptureSettingsView::setFolderPickerForTesting({});
    EXPECT_EQ(CaptureSaveLocationManager::saveDirectory(), folder);
    EXPECT_EQ(pane.locationLabel()->text(), QDir::toNativeSeparators(folder));
}
