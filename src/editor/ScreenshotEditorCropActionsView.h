#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

// The floating bar with "Cancel" (Esc) and "Apply Crop" (Return) the editor shows beside the crop
// rectangle. The window places it by frame.
class ScreenshotEditorCropActionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barWidth = 258;
    static constexpr int barHeight = 52;
    explicit ScreenshotEditorCropActionsView(QWidget* parent = nullptr);

    std::function<void()> onApply;
    std::function<void()> onCancel;

    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* applyButton() const { return applyButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* cancelButton_;
    QPushButton* applyButton_;
};
