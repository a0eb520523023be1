#pragma once

#include <QImage>
#include <QWidget>

// Shows the frozen still of a screen across the whole overlay. It never takes the mouse, and a
// partial repaint copies only the dirty part of the still.
class CaptureOverlayBackdropView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureOverlayBackdropView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
