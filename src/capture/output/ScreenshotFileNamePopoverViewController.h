#pragma once

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

// The small form that edits the three file-name preferences with a live preview. Every edit is stored
// at once; onChanged runs after each one so that the settings pane can refresh its own preview.
class ScreenshotFileNamePopoverViewController : public QWidget {
    Q_OBJECT
public:
    explicit ScreenshotFileNamePopoverViewController(QWidget* parent = nullptr);

    std::function<void()> onChanged;

    void reloadValues();
    // Shows the form as a transient popup under anchor.
    static ScreenshotFileNamePopoverViewController* showBelow(QWidget* anchor, std::function<void()> onChanged);

    QLineEdit* prefixTextField() const { return prefix_; }
    QComboBox* presetPopUp() const { return preset_; }
    QLineEdit* customPatternTextField() const { return pattern_; }
    QLabel* previewLabel() const { return preview_; }
    QWidget* customPatternRow() const { return patternRow_; }

private:
    void presetChanged();
    void textChanged(QLineEdit* field);
    void refreshPreview();
    QWidget* makeRow(const QString& title, QWidget* control, bool expandsVertically);

    QLineEdit* prefix_;
    QComboBox* preset_;
    QLineEdit* pattern_;
    QLabel* preview_;
    QWidget* patternRow_ = nullptr;
};
