#include "settings/CaptureSettingsView.h"

#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "core/AppPreferences.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
std::function<QString(QWidget*)>& folderPicker() {
    static std::function<QString(QWidget*)> picker;
    return picker;
}

QString formatTitle(ScreenshotOutputFormat format) {
    switch (format) {
    case ScreenshotOutputFormat::png:
        return QStringLiteral("PNG");
    case ScreenshotOutputFormat::jpeg:
        return QStringLiteral("JPEG");
    case ScreenshotOutputFormat::webp:
        return QStringLiteral("WebP");
    case ScreenshotOutputFormat::heic:
        return QStringLiteral("HEIC");
    case ScreenshotOutputFormat::tiff:
        return QStringLiteral("TIFF");
    }
    return {};
}

QString compressionTitle(ScreenshotCompression compression) {
    switch (compression) {
    case ScreenshotCompression::none:
        return QStringLiteral("None");
    case ScreenshotCompression::light:
        return QStringLiteral("Light");
    case ScreenshotCompression::medium:
        return QStringLiteral("Medium");
    case ScreenshotCompression::high:
        return QStringLiteral("High");
    }
    return {};
}

bool compresses(ScreenshotOutputFormat format) {
    return format == ScreenshotOutputFormat::jpeg || format == ScreenshotOutputFormat::webp ||
           format == ScreenshotOutputFormat::heic;
}

SettingsGroup* group(const QString& title, const QList<QWidget*>& rows) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows)
        layout->addWidget(row);
    return new SettingsGroup(title, SettingsGroupBody::card(stack, 4, 0, 4, 0));
}

QComboBox* popup(int width = 200) {
    auto* box = new QComboBox;
    box->setFixedWidth(width);
    return box;
}
} // namespace

void CaptureSettingsView::setFolderPickerForTesting(std::function<QString(QWidget*)> picker) {
    folderPicker() = std::move(picker);
}

CaptureSettingsView::CaptureSettingsView(QWidget* parent) : QWidget(parent) {
    locationLabel_ = new QLabel;
    locationLabel_->setTextFormat(Qt::PlainText);
    locationButton_ = new QPushButton(QStringLiteral("Choose…"));
    auto* location = new QWidget;
    auto* locationLayout = new QHBoxLayout(location);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    locationLayout->addWidget(locationLabel_);
    locationLayout->addWidget(locationButton_);
    formatPopup_ = popup();
    for (ScreenshotOutputFormat format : allCases<ScreenshotOutputFormat>())
        formatPopup_->addItem(formatTitle(format), rawValue(format));
    compressionPopup_ = popup();
    for (ScreenshotCompression compression : allCases<ScreenshotCompression>())
        compressionPopup_->addItem(compressionTitle(compression), rawValue(compression));
    soundPopup_ = popup();
    for (CaptureSound sound : CaptureSounds::allCases())
        soundPopup_->addItem(CaptureSounds::title(sound), CaptureSounds::rawValue(sound));

    auto* pane = new SettingsPane;
    pane->addArrangedView(
        group(QStringLiteral("Saving"), {new SettingsRow(QStringLiteral("Save to"), std::nullopt, nullptr, location)}));
    pane->addArrangedView(group(
        QStringLiteral("Output"),
        {new SettingsRow(QStringLiteral("Format"), std::nullopt, nullptr, formatPopup_),
         new SettingsRow(QStringLiteral("Compression"), QStringLiteral("Smaller files with slightly lower quality"),
                         nullptr, compressionPopup_)}));
    pane->addArrangedView(group(QStringLiteral("Sound"), {new SettingsRow(QStringLiteral("Capture sound"), std::nullopt,
                                                                          nullptr, soundPopup_)}));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);

    loadValues();
    connect(locationButton_, &QPushButton::clicked, this, &CaptureSettingsView::chooseFolder);
    connect(formatPopup_, &QComboBox::activated, this, &CaptureSettingsView::formatChosen);
    connect(compressionPopup_, &QComboBox::activated, this, &CaptureSettingsView::compressionChosen);
    connect(soundPopup_, &QComboBox::activated, this, &CaptureSettingsView::soundChosen);
}

void CaptureSettingsView::loadValues() {
    locationLabel_->setText(QDir::toNativeSeparators(CaptureSaveLocationManager::saveDirectory()));
    const ScreenshotOutputFormat format = AppPreferences::screenshotOutputFormat();
    formatPopup_->setCurrentIndex(formatPopup_->findData(rawValue(format)));
    compressionPopup_->setEnabled(compresses(format));
    compressionPopup_->setCurrentIndex(compressionPopup_->findData(rawValue(AppPreferences::screenshotCompression())));
    const CaptureSound shown =
        CaptureSoundManager::isEnabled() ? CaptureSoundManager::selectedSound() : CaptureSound::none;
    soundPopup_->setCurrentIndex(soundPopup_->findData(CaptureSounds::rawValue(shown)));
}

void CaptureSettingsView::formatChosen(int index) {
    const auto format = fromRawValue<ScreenshotOutputFormat>(formatPopup_->itemData(index).toString());
    if (!format)
        return;
    AppPreferences::setScreenshotOutputFormat(*format);
    compressionPopup_->setEnabled(compresses(*format));
}

void CaptureSettingsView::compressionChosen(int index) {
    if (const auto compression = fromRawValue<ScreenshotCompression>(compressionPopup_->itemData(index).toString()))
        AppPreferences::setScreenshotCompression(*compression);
}

void CaptureSettingsView::soundChosen(int index) {
    const auto sound = CaptureSounds::fromRawValue(soundPopup_->itemData(index).toString());
    if (!sound)
        return;
    // "No sound" switches the sound off and keeps the chosen sound for when it comes back on.
    if (*sound == CaptureSound::none) {
        CaptureSoundManager::setEnabled(false);
        return;
    }
    CaptureSoundManager::setEnabled(true);
    CaptureSoundManager::setSelectedSound(*sound);
    CaptureSoundManager::playSelectedSound();
}

void CaptureSettingsView::chooseFolder() {
    const QString folder = folderPicker()
                               ? folderPicker()(this)
                               : QFileDialog::getExistingDirectory(this, QStringLiteral("Save Captures To"),
                                                                   CaptureSaveLocationManager::saveDirectory());
    if (folder.isEmpty())
        return;
    CaptureSaveLocationManager::setSaveDirectory(folder);
    loadValues();
}
