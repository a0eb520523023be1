#pragma once

#include <QWidget>
#include <functional>

class CaptureToolbarButton;
class QLabel;

// The strip along the bottom of the editor window: zoom out, the zoom percentage, zoom in, fit, the
// output size in pixels and Delete. It only reports clicks; the window decides what they do.
class ScreenshotEditorBottomBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 36;
    explicit ScreenshotEditorBottomBarView(QWidget* parent = nullptr);

    std::function<void()> onZoomOut;
    std::function<void()> onZoomIn;
    std::function<void()> onFit;
    std::function<void()> onDelete;

    // "88%" for 0.8766.
    void updateZoom(double magnification);
    // "1601 × 1201" for 800.4 × 600.6 points at scale 2.
    void updateDimensions(double width, double height, double scale);

    QLabel* zoomLabel() const { return zoomLabel_; }
    QLabel* dimensionsLabel() const { return dimensionsLabel_; }
    CaptureToolbarButton* deleteButton() const { return deleteButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* zoomLabel_;
    QLabel* dimensionsLabel_;
    CaptureToolbarButton* deleteButton_;
};
