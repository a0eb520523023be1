#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QMimeData;
class HomeClosureButton;

// The Home window's image zone: drop an image to edit it, or open one from a file or the clipboard.
// What a drag or the clipboard offers as an image, found without decoding it: a local image file,
// else encoded image data, else a picture the process already holds.
struct HomeImageSource {
    QString file;
    QByteArray bytes;
    QImage image;
};

class HomeImageDropZone : public QWidget {
    Q_OBJECT
public:
    HomeImageDropZone(bool clipboardHasImage, std::function<void()> onOpenFile, std::function<void()> onPaste,
                      std::function<void(const HomeImageSource&)> onDrop, QWidget* parent = nullptr);

    std::function<void(const HomeImageSource&)> onDrop;
    bool isDragTarget() const { return dragTarget_; }
    HomeClosureButton* openFileButton() const { return openButton_; }
    HomeClosureButton* pasteButton() const { return pasteButton_; }
    QColor currentBackground() const { return background_; }

    // Whether a drag or the clipboard carries an image, from its file names' first bytes and its data
    // types alone: a large picture is never read or decoded to answer.
    static bool carriesImage(const QMimeData* mime);
    // The first local image file among its URLs, otherwise image data such as PNG or TIFF; nothing when
    // neither is there. Remote addresses are never fetched.
    static std::optional<HomeImageSource> imageSource(const QMimeData* mime);
    // A source decoded through the program's codec (HEIC and AVIF too, with its allocation limit): a
    // file that cannot be decoded gives nothing, with no fallback to other data. Runs on any thread.
    static std::optional<QImage> decode(const HomeImageSource& source, QString* error = nullptr);
    // imageSource and decode at once.
    static std::optional<QImage> readImage(const QMimeData* mime);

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
