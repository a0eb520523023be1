#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

// A larger look at one chat image: a floating utility window titled "Image Preview", centred on the
// chat window and kept on its screen, closed by Escape. Each thumbnail or message image makes one on
// first use and shows the same one again afterwards, at its last size.
class AIChatImagePreviewWindowController final : public QWidget {
    Q_OBJECT
public:
    explicit AIChatImagePreviewWindowController(const QImage& image);
    // Attaches the preview to the window (or centres it on the screen without one) and brings it up.
    void showRelativeTo(QWidget* parentWindow);
    QWidget* parentWindowForTesting() const { return parentWindow_; }

    // The size of the area the image is shown in, and the window's content size, for an image.
    static QSizeF imageAreaSize(QSizeF image);
    static QSize contentSize(QSizeF image);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void placeOverParent();
    QPointer<QWidget> parentWindow_;
};
