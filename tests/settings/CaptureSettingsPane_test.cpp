#include "ScopedDefaults.h"
#include "TempHome.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationColorWell.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "capture/output/ScreenshotFileNamePopoverViewController.h"
#include "core/AppPreferences.h"
#include "settings/CaptureSettingsView.h"
#include "ui/SettingsRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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

// The file-name row previews the next name with the format's extension, and follows every keystroke
// in the form that "Configure…" opens; a second click closes the form.
TEST(CaptureSettingsPane, FileNamePreviewFollowsThePrefix) {
    TempHome home;
    ScopedDefaults defaults;
    QWidget window;
    auto* pane = new CaptureSettingsView(&window);
    window.resize(610, 600);
    window.show();
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().startsWith(QStringLiteral("Glintframe_")));
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().endsWith(QStringLiteral(".png")));
    choose(pane->formatPopup(), QStringLiteral("jpeg"), [&](int i) { pane->formatChosen(i); });
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().endsWith(QStringLiteral(".jpg")));

    pane->configureFileNameButton()->click();
    ScreenshotFileNamePopoverViewController* form = pane->fileNamePopover();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    form->prefixTextField()->selectAll();
    QTest::keyClicks(form->prefixTextField(), QStringLiteral("Shot"));
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().startsWith(QStringLiteral("Shot_")))
        << pane->fileNamePreviewLabel()->text().toStdString();
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().endsWith(QStringLiteral(".jpg")));

    pane->toggleFileNamePopover();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->fileNamePopover() == nullptr || !pane->fileNamePopover()->isVisible());
}

// The default colour and the remember switch are stored at once and shown again by a new page.
TEST(CaptureSettingsPane, AnnotationColourIsStored) {
    TempHome home;
    ScopedDefaults defaults;
    CaptureSettingsView pane;
    EXPECT_FALSE(pane.rememberSwitch()->isChecked());
    const QColor blue = QColor::fromRgbF(0.1f, 0.3f, 0.9f);
    pane.defaultAnnotationColorWell()->pick(blue);
    EXPECT_TRUE(annotationColorsMatch(AnnotationColorPreferences::defaultColor(), blue));
    pane.rememberSwitch()->click();
    EXPECT_TRUE(AnnotationColorPreferences::rememberLastColorEnabled());

    CaptureSettingsView reopened;
    EXPECT_TRUE(annotationColorsMatch(reopened.defaultAnnotationColorWell()->color(), blue));
    EXPECT_TRUE(reopened.rememberSwitch()->isChecked());
}

// Suggestion memory: the switch writes its user default, "Show…" hands the page's window to the
// application's opener; the model choice goes through the application's hooks.
TEST(CaptureSettingsPane, IntelligentCaptureGoesThroughTheHooks) {
    TempHome home;
    ScopedDefaults defaults;
    QWidget* opened = nullptr;
    bool custom = false;
    CaptureSettingsView::openSuggestionMemory = [&](QWidget* parent) { opened = parent; };
    CaptureSettingsView::hasCustomIntelligentModel = [&] { return custom; };
    CaptureSettingsView::setCustomIntelligentModel = [&](bool on) { custom = on; };
    CaptureSettingsView::intelligentModelSummary = [] { return QStringLiteral("cloud · vision-1 · Low"); };
    {
        QWidget window;
        auto* pane = new CaptureSettingsView(&window);
        EXPECT_TRUE(pane->suggestionMemorySwitch()->isChecked());
        pane->suggestionMemorySwitch()->click();
        EXPECT_TRUE(defaults.store().contains(QStringLiteral("intelligent_capture_memory_enabled")));
        EXPECT_FALSE(defaults.store().boolValue(QStringLiteral("intelligent_capture_memory_enabled")));

        EXPECT_EQ(pane->showSuggestionMemoryButton()->toolTip(), QStringLiteral("Show suggestion memory"));
        pane->showSuggestionMemoryButton()->click();
        EXPECT_EQ(opened, &window);

        EXPECT_EQ(pane->intelligentModelModePopUp()->currentIndex(), 0);
        EXPECT_TRUE(pane->intelligentModelRow()->isHidden());
        pane->intelligentModelModePopUp()->setCurrentIndex(1);
        pane->intelligentModelModeChanged(1);
        EXPECT_TRUE(custom);
        EXPECT_FALSE(pane->intelligentModelRow()->isHidden());
        EXPECT_EQ(pane->intelligentModelLabel()->text(), QStringLiteral("cloud · vision-1 · Low"));
        pane->intelligentModelModeChanged(0);
        EXPECT_FALSE(custom);
        EXPECT_TRUE(pane->intelligentModelRow()->isHidden());

        CaptureSettingsView reopened;
        EXPECT_FALSE(reopened.suggestionMemorySwitch()->isChecked());
    }
    CaptureSettingsView::openSuggestionMemory = {};
    CaptureSettingsView::hasCustomIntelligentModel = {};
    CaptureSettingsView::setCustomIntelligentModel = {};
    CaptureSettingsView::intelligentModelSummary = {};
}
