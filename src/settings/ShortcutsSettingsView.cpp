#include "settings/ShortcutsSettingsView.h"

#include "core/Hotkeys.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsConfirmation.h"
#include "settings/ShortcutRecorderControl.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SettingsRow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
struct ShortcutEntry {
    const char* group;
    const char* title;
    const char* name;
};

constexpr ShortcutEntry entries[] = {
    {"Global", "Smart capture", "capture"},
    {"Global", "Window capture", "windowCapture"},
    {"Global", "Area capture", "areaCapture"},
    {"Global", "Full screen capture", "fullScreenCapture"},
    {"Global", "Intelligent capture", "intelligentCapture"},
    {"Capture overlay", "Copy to clipboard", "captureOverlay.copy"},
    {"Capture overlay", "Save image", "captureOverlay.save"},
    {"Capture overlay", "Upload and copy link", "captureOverlay.upload"},
    {"Capture overlay", "Confirm and insert", "captureOverlay.confirm"},
    {"Capture overlay", "Cancel capture", "captureOverlay.cancel"},
    {"Capture overlay", "Undo", "captureOverlay.undo"},
    {"Capture overlay", "Redo", "captureOverlay.redo"},
    {"Annotation tools", "Select", "captureOverlay.tool.select"},
    {"Annotation tools", "Rectangle", "captureOverlay.tool.rectangle"},
    {"Annotation tools", "Ellipse", "captureOverlay.tool.oval"},
    {"Annotation tools", "Line", "captureOverlay.tool.line"},
    {"Annotation tools", "Arrow", "captureOverlay.tool.arrow"},
    {"Annotation tools", "Pen", "captureOverlay.tool.pen"},
    {"Annotation tools", "Text", "captureOverlay.tool.text"},
    {"Annotation tools", "Pixelate", "captureOverlay.tool.mosaic"},
};
} // namespace

ShortcutsSettingsView::ShortcutsSettingsView(QWidget* parent) : QWidget(parent) {
    // The defaults must be known before the recorders compare against them.
    Hotkeys::declareNames();
    auto* pane = new SettingsPane;
    QString currentGroup;
    QVBoxLayout* groupLayout = nullptr;
    for (const ShortcutEntry& entry : entries) {
        const QString group = QString::fromLatin1(entry.group);
        if (group != currentGroup) {
            currentGroup = group;
            auto* stack = new QWidget;
            groupLayout = new QVBoxLayout(stack);
            groupLayout->setContentsMargins(0, 0, 0, 0);
            groupLayout->setSpacing(0);
            pane->addArrangedView(new SettingsGroup(group, SettingsGroupBody::card(stack, 4, 0, 4, 0)));
        }
        const QString name = QString::fromLatin1(entry.name);
        // Overlay and editor keys work only inside the program, so a single key is fine there.
        auto* recorder = new ShortcutRecorderControl(name, Hotkeys::isOverlayName(name));
        groupLayout->addWidget(new SettingsRow(QString::fromLatin1(entry.title), std::nullopt, nullptr, recorder));
    }
    restoreButton_ = new QPushButton(QStringLiteral("Restore Defaults"));
    restoreButton_->setObjectName(QStringLiteral("RestoreDefaultShortcuts"));
    connect(restoreButton_, &QPushButton::clicked, this, &ShortcutsSettingsView::restoreDefaults);
    auto* buttonRow = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addStretch(1);
    buttonLayout->addWidget(restoreButton_);
    pane->addArrangedView(buttonRow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
}

ShortcutRecorderControl* ShortcutsSettingsView::recorder(const QString& name) const {
    return findChild<ShortcutRecorderControl*>(QStringLiteral("ShortcutRecorder_") + name);
}

void ShortcutsSettingsView::restoreDefaults() {
    const QString message = QStringLiteral("Restore Default Shortcuts?");
    const QString informative =
        QStringLiteral("Are you sure you want to restore all keyboard shortcuts to their default settings?");
    if (!SettingsConfirmation::ask(this, message, informative, QStringLiteral("Restore Defaults")))
        return;
    for (const ShortcutEntry& entry : entries)
        Hotkeys::resetShortcut(QString::fromLatin1(entry.name));
    UserDefaults::standard().synchronize();
}
