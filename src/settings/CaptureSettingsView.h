#pragma once

#include <QWidget>
#include <functional>

class QComboBox;
class QPushButton;
class QLabel;

// Settings → Capture: where captures are saved, their format and compression, and the capture sound.
class CaptureSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureSettingsView(QWidget* parent = nullptr);

    QLabel* locationLabel() const { return locationLabel_; }
    QComboBox* formatPopup() const { return formatPopup_; }
    QComboBox* compressionPopup() const { return compressionPopup_; }
    QComboBox* soundPopup() const { return soundPopup_; }

    void loadValues();
    void formatChosen(int index);
    void compressionChosen(int index);
    void soundChosen(int index);
    void chooseFolder();

    // Asks for a folder (the file dialog by default); empty when cancelled. Tests answer instead.
    static void setFolderPickerForTesting(std::function<QString(QWidget*)> picker);

private:
    QLabel* locationLabel_;
    QPushButton* locationButton_;
    QComboBox* formatPopup_;
    QComboBox* compressionPopup_;
    QComboBox* soundPopup_;
};
