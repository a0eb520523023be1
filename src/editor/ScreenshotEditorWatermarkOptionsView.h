#pragma once

#include "editor/ScreenshotEditorWatermark.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QButtonGroup;
class ScreenshotAlignmentGridControl;
class ScreenshotEditorLiveSlider;

// The watermark popover's form: the switch, the position grid, dark or light, and the size. It edits
// a copy and reports every change as a whole watermark; choosing a position, style or size turns the
// watermark on.
class ScreenshotEditorWatermarkOptionsView : public QWidget {
    Q_OBJECT
public:
    explicit ScreenshotEditorWatermarkOptionsView(QWidget* parent = nullptr);

    std::function<void(const ScreenshotEditorWatermark&)> onChange;
    std::function<void()> onContinuousChangeBegan;
    std::function<void()> onContinuousChangeEnded;

    const ScreenshotEditorWatermark& watermark() const { return watermark_; }
    void update(const ScreenshotEditorWatermark& watermark);

    // The user's changes.
    void setEnabledByUser(bool on);
    void choosePosition(ScreenshotEditorAlignment position);
    void chooseStyle(ScreenshotEditorWatermarkStyle style);
    void slideSize(double value);

    QLabel* sizeValueLabel() const { return sizeValueLabel_; }
    QWidget* optionsStack() const { return optionsStack_; }
    ScreenshotEditorLiveSlider* sizeSlider() const { return sizeSlider_; }

private:
    void report(const ScreenshotEditorWatermark& watermark);

    ScreenshotEditorWatermark watermark_;
    QCheckBox* enabledSwitch_;
    ScreenshotAlignmentGridControl* positionControl_;
    QButtonGroup* styleControl_;
    ScreenshotEditorLiveSlider* sizeSlider_;
    QLabel* sizeValueLabel_;
    QWidget* optionsStack_;
    QWidget* sizeStack_;
};
