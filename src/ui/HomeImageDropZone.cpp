/*
 * Finds one image in a drag or on the clipboard and hands it on undecoded, inside a panel with two
 * buttons. A drag is first judged by carriesImage, which decides whether the zone lights up; the
 * drop then runs imageSource and passes the result to onDrop. Whoever receives it calls decode,
 * while readImage does both steps for callers that want the picture at once. Drag state and
 * appearance changes both go through applyBackground, which stores the colour that paintEvent
 * fills in.
 */
#include "ui/HomeImageDropZone.h"

#include "platform/Appearance.h"
#include "platform/IconSet.h"
#include "platform/ImageCodec.h"
#include "ui/HomeClosureButton.h"
#include "ui/SymbolView.h"
#include "ui/SystemLabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace {

// The data types of encoded images a drag or the clipboard may carry, in the order they are preferred.
const char* const kImageTypes[] = {"image/png",  "image/tiff", "image/jpeg", "image/webp",
                                   "image/heic", "image/avif", "image/bmp",  "image/gif"};

// Only files on this computer whose first bytes are an image; remote addresses are never fetched.
QString firstLocalImageFile(const QMimeData* mime) {
    // The local test comes first, so a remote address never reaches the file sniffing. With a web
    // address followed by two local images, the path of the first local one comes back.
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && ImageCodec::sniffFile(url.toLocalFile()) != ImageCodec::Format::unknown)
            return url.toLocalFile();
    }
    // An empty path is how both callers learn that no file qualified.
    return {};
}

} // namespace

HomeImageDropZone::HomeImageDropZone(bool clipboardHasImage, std::function<void()> onOpenFile,
                                     std::function<void()> onPaste, std::function<void(const HomeImageSource&)> drop,
                                     QWidget* parent)
    : QWidget(parent), onDrop(std::move(drop)) {
    // Without this Qt delivers none of the drag and drop events handled below.
    setAcceptDrops(true);

    auto* icon = new SymbolView(QStringLiteral("photo.badge.plus"), 22, SymbolWeight::regular, SystemColor::orange);
    icon->setFixedSize(icon->sizeHint());
    auto* title = new SystemLabel(QStringLiteral("Drop an image here to edit it"), 13, QFont::Medium);
    auto* body = new SystemLabel(QStringLiteral("Annotate, add a background or run an AI action on any image."), 11.5,
                                 QFont::Normal, SystemColor::secondaryLabel);
    body->setTailTruncation(true);
    // The ignored width keeps this long sentence from setting how narrow the zone can get; it is
    // cut at the end instead. It is also added to the stack without an alignment, so it spans the
    // full width and centres its own text.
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
    // Settled once from the constructor's argument; nothing in this class follows the clipboard
    // afterwards.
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

// Tests in the same order as imageSource but goes by announced types, without asking for the data.
// A true answer is therefore no promise: a type may be listed and still deliver no bytes, which
// dropEvent has to handle.
bool HomeImageDropZone::carriesImage(const QMimeData* mime) {
    if (!mime)
        return false;
    if (!firstLocalImageFile(mime).isEmpty())
        return true;
    for (const char* type : kImageTypes) {
        if (mime->hasFormat(QString::fromLatin1(type)))
            return true;
    }
    return mime->hasImage();
}

// Fills exactly one field of the result, and decode relies on that to tell the three kinds apart.
std::optional<HomeImageSource> HomeImageDropZone::imageSource(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    if (const QString file = firstLocalImageFile(mime); !file.isEmpty())
        return HomeImageSource{file, {}, {}};
    for (const char* type : kImageTypes) {
        const QString format = QString::fromLatin1(type);
        if (!mime->hasFormat(format))
            continue;
        const QByteArray bytes = mime->data(format);
        // A type that is announced but empty does not end the search. If PNG is listed without
        // bytes and JPEG has some, the JPEG bytes are returned.
        if (!bytes.isEmpty())
            return HomeImageSource{{}, bytes, {}};
    }
    if (mime->hasImage()) {
        // Data another part of this program put there: already a picture.
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull())
            return HomeImageSource{{}, {}, image};
    }
    return std::nullopt;
}

// The first filled field decides, in the order file, bytes, picture. A source with all three empty
// ends up as a null image and gives nothing, and in that case error is left untouched because no
// codec ran.
std::optional<QImage> HomeImageDropZone::decode(const HomeImageSource& source, QString* error) {
    QImage image;
    if (!source.file.isEmpty())
        image = ImageCodec::decodeFile(source.file, error);
    else if (!source.bytes.isEmpty())
        image = ImageCodec::decodeBytes(source.bytes, 0, error);
    else
        image = source.image;
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> HomeImageDropZone::readImage(const QMimeData* mime) {
    const std::optional<HomeImageSource> source = imageSource(mime);
    // No error pointer is passed, so a caller that needs the reason for a failure has to call
    // imageSource and decode itself.
    return source ? decode(*source) : std::nullopt;
}

void HomeImageDropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesImage(event->mimeData())) {
        setDragTarget(true);
        // Copy is set explicitly because the source may propose a move, and a completed move lets
        // it remove the original.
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
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, before the
    // early return below.
    setDragTarget(false);
    // The picture is decoded by whoever takes it, off the UI thread: a drop only says where it is.
    const std::optional<HomeImageSource> source = imageSource(event->mimeData());
    // Reached when dragEnterEvent accepted the drag by its types but no data could be read from
    // it.
    if (!source) {
        QApplication::beep();
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The source is a local of this method, so a receiver that decodes later or on another thread
    // must take a copy.
    if (onDrop)
        onDrop(*source);
}

void HomeImageDropZone::setDragTarget(bool on) {
    dragTarget_ = on;
    applyBackground();
}

// Must run after each change of dragTarget_ or of the appearance, since the stored colour is
// already resolved for light or dark. The orange highlight uses 0.14 in light and 0.22 in dark.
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
        // The icons were made in a fixed colour, so they are built again in the new label colour;
        // the symbols and size must match those in the constructor.
        const QColor label = Appearance::color(SystemColor::label, this);
        openButton_->setIcon(IconSet::icon(QStringLiteral("folder"), label, 13));
        pasteButton_->setIcon(IconSet::icon(QStringLiteral("doc.on.clipboard"), label, 13));
    }
}
