#pragma once

#include <QImage>
#include <QList>
#include <QWidget>
#include <functional>

class AIChatImagePreviewWindowController;
class QHBoxLayout;
class QScrollArea;
class QToolButton;

// One image waiting in the composer: a 72 × 50 rounded thumbnail that opens the image preview when
// clicked, with a remove button in its corner.
class AIChatAttachmentThumbnailView final : public QWidget {
    Q_OBJECT
public:
    // `source` is the image's bytes, decoded whole for the preview (the thumbnail may be a reduced copy).
    AIChatAttachmentThumbnailView(const QImage& image, int index, const QByteArray& source = {},
                                  QWidget* parent = nullptr);
    ~AIChatAttachmentThumbnailView() override;
    std::function<void(int index)> onRemove;
    int index() const { return index_; }
    const QImage& image() const { return image_; }
    void openPreview();
    QToolButton* removeButton() const { return remove_; }
    QWidget* imageButton() const { return imageButton_; }
    AIChatImagePreviewWindowController* previewWindowController() const { return preview_; }

private:
    QImage image_;
    QByteArray source_;
    int index_;
    QWidget* imageButton_;
    QToolButton* remove_;
    AIChatImagePreviewWindowController* preview_ = nullptr;
};

// The images waiting in the composer, in a strip that scrolls sideways; while images are still being
// read, a placeholder with a spinner stands in for each.
class AIChatAttachmentTrayView final : public QWidget {
    Q_OBJECT
public:
    explicit AIChatAttachmentTrayView(QWidget* parent = nullptr);
    ~AIChatAttachmentTrayView() override;
    // The thumbnails and, position for position, the bytes their previews show.
    void setImages(const QList<QImage>& images, const QList<QByteArray>& sources = {});
    // Images on their way into the tray (read and converted off the window thread).
    void setLoadingCount(int count);
    // While the images are being sent they can no longer be removed.
    void setRemovalEnabled(bool enabled);
    int imageCount() const { return int(thumbnails_.size()); }
    int loadingCount() const { return int(placeholders_.size()); }
    QList<AIChatAttachmentThumbnailView*> thumbnails() const { return thumbnails_; }
    std::function<void(int position)> onRemove;

private:
    void refreshVisibility();
    QScrollArea* scroll_;
    QHBoxLayout* row_;
    QList<AIChatAttachmentThumbnailView*> thumbnails_;
    QList<QWidget*> placeholders_;
    bool removalEnabled_ = true;
};
