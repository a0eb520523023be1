#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class AIChatImagePreviewWindowController;
class QHBoxLayout;
class QScrollArea;

// A chat image that is a button: a rounded picture with a thin outline; a click opens it in the image
// preview (one preview per picture, made on the first click and then brought back). The picture shown
// may be a reduced copy; the preview decodes the full image from its bytes.
class AIChatImageButton : public QAbstractButton {
    Q_OBJECT
public:
    AIChatImageButton(const QImage& shown, const QByteArray& source, double radius, QWidget* parent);
    ~AIChatImageButton() override;
    void openPreview();
    // The picture once it is decoded; until then a quiet placeholder of the picture's shape is shown.
    void setShown(const QImage& shown);
    const QImage& shown() const { return shown_; }
    AIChatImagePreviewWindowController* previewWindowController() const { return preview_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage shown_;
    QByteArray source_;
    double radius_;
    QPointer<AIChatImagePreviewWindowController> preview_;
};

// The one image of a message: 260 points wide, as high as its shape asks between 92 and 180. The
// shape is the shown picture's, or imageSize while the picture is still being decoded.
class AIChatImageAttachmentView final : public AIChatImageButton {
    Q_OBJECT
public:
    AIChatImageAttachmentView(const QImage& shown, const QByteArray& source, QWidget* parent = nullptr,
                              QSize imageSize = {});
    static QSizeF sizeFor(QSizeF image);
};

// One card of a message's strip of images: 110 points high, as wide as its shape asks between 70 and
// 200.
class AIChatThumbnailCardView final : public AIChatImageButton {
    Q_OBJECT
public:
    AIChatThumbnailCardView(const QImage& shown, const QByteArray& source, QWidget* parent = nullptr,
                            QSize imageSize = {});
    static double cardWidthFor(QSizeF image);
    double cardWidth() const { return cardWidth_; }

private:
    double cardWidth_;
};

// Two or more images of a message: a strip of cards that scrolls sideways once it is wider than 640
// points. Images that do not decode are left out; one still being decoded (no picture yet, but its
// size) has its card.
class AIChatAttachmentRowView final : public QWidget {
    Q_OBJECT
public:
    struct Image {
        QImage shown;
        QByteArray source;
        QSize size; // the picture's size while it is being decoded
    };
    explicit AIChatAttachmentRowView(const QList<Image>& images, QWidget* parent = nullptr);
    static constexpr int kHeight = 118;
    static constexpr int kMaxWidth = 640;
    // The strip's preferred width for cards of these widths.
    static int preferredWidth(const QList<double>& cardWidths);
    QList<AIChatThumbnailCardView*> cards() const { return cards_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QScrollArea* scroll_;
    QList<AIChatThumbnailCardView*> cards_;
};
