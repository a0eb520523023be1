#pragma once

#include <QWidget>

class HistoryService;
class QCheckBox;
class QComboBox;
class QPushButton;

// Settings → General: launch at login, how long screenshot images are kept, clearing the history,
// the delete confirmations and anonymous usage data.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsView(QWidget* parent = nullptr);

    // The program's history, handed over at launch: retention and Clear History act on it.
    static inline HistoryService* history = nullptr;

    QCheckBox* loginSwitch() const { return loginSwitch_; }
    QComboBox* retentionPopup() const { return retentionPopup_; }
    QPushButton* clearHistoryButton() const { return clearHistoryButton_; }
    QCheckBox* historySwitch() const { return historySwitch_; }
    QCheckBox* editorSwitch() const { return editorSwitch_; }
    QCheckBox* analyticsSwitch() const { return analyticsSwitch_; }

    void refreshControls();
    void setLaunchAtLogin(bool enabled);
    void retentionChanged(int index);
    void clearHistory();

private:
    QCheckBox* loginSwitch_;
    QComboBox* retentionPopup_;
    QPushButton* clearHistoryButton_;
    QCheckBox* historySwitch_;
    QCheckBox* editorSwitch_;
    QCheckBox* analyticsSwitch_;
};
