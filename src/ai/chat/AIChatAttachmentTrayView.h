#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;

// The images waiting in the composer, as thumbnails with a remove button each; a click opens the
// image in the preview window.
class AIChatAttachmentTrayView final : public QWidget {
    Q_OBJECT
public:
    explicit AIChatAttachmentTrayView(QWidget* parent = nullptr);
    ~AIChatAttachmentTrayView() override;
    void setImages(const QList<QImage>& images);
    int imageCount() const { return int(images_.size()); }
    std::function<void(int position)> onRemove;
    // The one preview window (hidden while the program is not the active application).
    QWidget* previewWindow() const;

private:
    void showPreview(int position);
    QList<QImage> images_;
    QHBoxLayout* row_;
    QPointer<QLabel> preview_;
};
