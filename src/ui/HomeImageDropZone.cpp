#include "ui/HomeImageDropZone.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "ui/HomeClosureButton.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace {

// Decoding stops above this many megabytes of pixels (a 8192 × 8192 RGBA image is 256 MB).
constexpr int kAllocationLimitMB = 256;

std::optional<QImage> decode(QImageReader& reader) {
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

bool isImageFile(const QString& path) {
    return QMimeDatabase().mimeTypeForFile(path).name().startsWith(QLatin1String("image/"));
}

} // namespace

HomeImageDropZone::HomeImageDropZone(bool clipboardHasImage, std::function<void()> onOpenFile,
                                     std::function<void()> onPaste, std::function<void(const QImage&)> drop,
                                     QWidget* parent)
    : QWidget(parent), onDrop(std::move(drop)) {
    setAcceptDrops(true);

    auto* icon = new SymbolView(QStringLiteral("photo.badge.plus"), 22, SymbolWeight::regular, SystemColor::orange);
    icon->setFixedSize(icon->sizeHint());
    auto* title = new SystemLabel(QStringLiteral("Drop an image here to edit it"), 13, QFont::Medium);
    auto* body = new SystemLabel(QStringLiteral("Annotate, add a background or run an AI action on any image."), 11.5,
                                 QFont::Normal, SystemColor::secondaryLabel);
    body->setTailTruncation(true);
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->setAlignment(Qt::AlignHCenter);

    openButton_ = new HomeClosureButton(QStringLiteral("Open File…"), [onOpenFile](HomeClosureButton*) {
        if (onOpenFile)
            onOpenFile();
    });
    openButton_->setIcon(IconSet::icon(QStringLiteral("folder"), Appearance::color(SystemColor::label, this), 13));
    pasteButton_ = new HomeClosureButton(QStringLiteral("Paste from Clipboard"), [onPaste](HomeClosureButton*) {
        if (onPaste)
            onPaste();
    });
    pasteButton_->setIcon(
        IconSet::icon(QStringLiteral("doc.on.clipboard"), Appearance::color(SystemColor::label, this), 13));
    pasteButton_->setEnabled(clipboardHasImage);
    if (!clipboardHasImage)
        pasteButton_->setToolTip(QStringLiteral("Copy an image first"));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(openButton_);
    buttons->addWidget(pasteButton_);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 18, 16, 18);
    stack->setSpacing(4);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addSpacing(4);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addWidget(body);
    stack->addSpacing(8);
    stack->addLayout(buttons);
    stack->setAlignment(buttons, Qt::AlignHCenter);

    setAccessibleName(QStringLiteral("Drop an image here to edit it"));
    applyBackground();
}

std::optional<QImage> HomeImageDropZone::readImageFile(const QString& path) {
    QImageReader reader(path);
    return decode(reader);
}

std::optional<QImage> HomeImageDropZone::readImage(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    QStringList imageFiles;
    for (const QUrl& url : mime->urls()) {
        // Only files on this computer; remote addresses are never fetched from a drag.
        if (url.isLocalFile() && isImageFile(url.toLocalFile()))
            imageFiles.append(url.toLocalFile());
    }
    if (!imageFiles.isEmpty())
        return readImageFile(imageFiles.first());

    for (const QString& format : {QStringLiteral("image/png"), QStringLiteral("image/tiff"),
                                  QStringLiteral("image/jpeg"), QStringLiteral("application/x-qt-image")}) {
        if (!mime->hasFormat(format))
            continue;
        QByteArray bytes = mime->data(format);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (auto image = decode(reader))
            return image;
    }
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

void HomeImageDropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (readImage(event->mimeData())) {
        setDragTarget(true);
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void HomeImageDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragTarget(false);
    event->accept();
}

void HomeImageDropZone::dropEvent(QDropEvent* event) {
    setDragTarget(false);
    auto image = readImage(event->mimeData());
    if (!image) {
        QApplication::beep();
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (onDrop)
        onDrop(*image);
}

void HomeImageDropZone::setDragTarget(bool on) {
    dragTarget_ = on;
    applyBackground();
}

void HomeImageDropZone::applyBackground() {
    const bool dark = Appearance::isDark(this);
    background_ = dragTarget_ ? DynamicColor(SystemColor::orange, dark ? 0.22 : 0.14).resolve(dark)
                              : DynamicColor(SystemColor::label, dark ? 0.06 : 0.04).resolve(dark);
    update();
}

void HomeImageDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, background_);
}

void HomeImageDropZone::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (Appearance::isAppearanceChange(event)) {
        applyBackground();
        const QColor label = Appearance::color(SystemColor::label, this);
        openButton_->setIcon(IconSet::icon(QStringLiteral("folder"), label, 13));
        pasteButton_->setIcon(IconSet::icon(QStringLiteral("doc.on.clipboard"), label, 13));
    }
}
