#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The icon inside a CaptureToolbarButton: a template image drawn in the content tint. It lets every
// click through to the button.
class CaptureToolbarIconView : public QWidget {
    Q_OBJECT
public:
    explicit CaptureToolbarIconView(QWidget* parent = nullptr);

    // A template: only the image's alpha is used.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void setContentTintColor(const QColor& color);
    const QColor& contentTintColor() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QColor tint_;
};
