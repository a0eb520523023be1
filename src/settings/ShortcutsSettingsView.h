#pragma once

#include <QWidget>

class QPushButton;
class ShortcutRecorderControl;

// Settings → Shortcuts: one recorder per named shortcut in three groups (global hot keys, the capture
// overlay, the annotation tools) and "Restore Defaults".
class ShortcutsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettingsView(QWidget* parent = nullptr);
    ~ShortcutsSettingsView() override;

    ShortcutRecorderControl* recorder(const QString& name) const;
    QPushButton* restoreDefaultsButton() const { return restoreButton_; }
    // Asks, then puts every shortcut back to its default.
    void restoreDefaults();

private:
    void updateSharedNotes();

    QPushButton* restoreButton_;
};
