#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

// A larger look at one chat image: a floating utility window titled "Image Preview", centred on the
// chat window and kept on its screen, closed by Escape. Each thumbnail or message image makes one on
// first use and shows the same one again afterwards, at its last size.
//
// A picture of many megapixels takes longer to decode than a frame lasts: the window opens at once at
// the picture's size with the reduced copy the user clicked, and the picture itself is decoded, and
// fitted to the window, on the pool.
class AIChatImagePreviewWindowController final : public QWidget {
    Q_OBJECT
public:
    explicit AIChatImagePreviewWindowController(const QImage& image);
    // `shown` stands in (scaled up) until `source`, the picture's bytes, is decoded.
    AIChatImagePreviewWindowController(const QImage& shown, const QByteArray& source);
    // Attaches the preview to the window (or centres it on the screen without one) and brings it up.
    void showRelativeTo(QWidget* parentWindow);
    QWidget* parentWindowForTesting() const { return parentWindow_; }
    // Whether the decoded picture is shown yet (rather than the reduced copy standing in for it).
    bool showsFullImage() const;

    // The size of the area the image is shown in, and the window's content size, for an image.
    static QSizeF imageAreaSize(QSizeF image);
    static QSize contentSize(QSizeF image);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void placeOverParent();
    class ImageView;
    ImageView* view_ = nullptr;
    QPointer<QWidget> parentWindow_;
};
