#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QMimeData;
class HomeClosureButton;

// The Home window's image zone: drop an image to edit it, or open one from a file or the clipboard.
class HomeImageDropZone : public QWidget {
    Q_OBJECT
public:
    HomeImageDropZone(bool clipboardHasImage, std::function<void()> onOpenFile, std::function<void()> onPaste,
                      std::function<void(const QImage&)> onDrop, QWidget* parent = nullptr);

    std::function<void(const QImage&)> onDrop;
    bool isDragTarget() const { return dragTarget_; }
    HomeClosureButton* openFileButton() const { return openButton_; }
    HomeClosureButton* pasteButton() const { return pasteButton_; }
    QColor currentBackground() const { return background_; }

    // The image a drag or the clipboard carries: the first local image file among its URLs (nothing
    // when that file cannot be decoded), otherwise image data such as PNG or TIFF. Decoding is capped
    // so that a hostile file cannot exhaust memory.
    static std::optional<QImage> readImage(const QMimeData* mime);
    static std::optional<QImage> readImageFile(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setDragTarget(bool on);
    void applyBackground();

    bool dragTarget_ = false;
    QColor background_;
    HomeClosureButton* openButton_;
    HomeClosureButton* pasteButton_;
};
