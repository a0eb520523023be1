/*
 * Runs the chat's input field: its height, its submit key and what is pasted or dropped into it.
 * insertFromMimeData inserts text directly and passes picture work to deliverImagesLater, which
 * runs it on the background pool and reports back on this object's thread. onImagesLoading gets
 * the count when work starts and its negative when it ends, however many images came out;
 * onPasteImages follows only if there are some. The work captures copies of what it needs, because
 * the pasted data need not outlive the call.
 */
#include "ai/chat/AIChatComposerTextView.h"

#include "ai/chat/AIChatAttachmentIntake.h"
#include "ai/chat/ChatDisplayHelpers.h"
#include "platform/BackgroundThread.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardReader.h"
#include "platform/ImageCodec.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {
constexpr int kMinimumHeight = 28;
constexpr int kVerticalInset = 4;
constexpr int kMaxLines = 10;
} // namespace

AIChatComposerTextView::AIChatComposerTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setPlaceholderText(QStringLiteral("Ask AI anything…"));
    QFont f = font();
    f.setPointSizeF(10.5);
    setFont(f);
    // The document margin is the inset that the height calculations add twice, once for the top
    // and once for the bottom.
    document()->setDocumentMargin(kVerticalInset);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    setAttribute(Qt::WA_InputMethodEnabled);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The height is settled first, so onTextChange already sees the field at its new size.
        updateHeight();
        if (onTextChange)
            onTextChange();
    });
    updateHeight();
}

// Counts lines as wrapped, not paragraphs: one paragraph wrapped to three lines and an empty one
// make four. A block without a layout, or one reporting no lines yet, counts as one.
int AIChatComposerTextView::preferredHeight() const {
    const QFontMetricsF metrics(font());
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int content = int(std::ceil(lines * metrics.lineSpacing() + 2 * kVerticalInset));
    const int limit = int(std::ceil(kMaxLines * metrics.lineSpacing() + 2 * kVerticalInset));
    // With a line spacing of 17, one line needs 25 px and is raised to 28, three lines take 59,
    // and twelve would need 212 but stop at the ten-line limit of 178.
    return std::min(std::max(content, kMinimumHeight), limit);
}

void AIChatComposerTextView::updateHeight() {
    const QFontMetricsF metrics(font());
    const int limit = int(std::ceil(kMaxLines * metrics.lineSpacing() + 2 * kVerticalInset));
    const int height = preferredHeight();
    setFixedHeight(height);
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // Exactly ten lines already reach the limit but still fit, so the scroll bar is allowed only
    // from the eleventh on.
    setVerticalScrollBarPolicy(lines > kMaxLines && height >= limit ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The new height can leave the cursor outside the viewport, so it is scrolled back into view.
    ensureCursorVisible();
}

void AIChatComposerTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // The text wraps at the new width.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer(this)] {
            // This runs from the event queue, so that setFixedHeight does not resize the field
            // from within its own resize event.
            if (self)
                self->updateHeight();
        },
        Qt::QueuedConnection);
}

void AIChatComposerTextView::keyPressEvent(QKeyEvent* event) {
    const bool submitKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // While an input method is composing, Return belongs to it and must not send. Only Shift is
    // looked at, so Ctrl+Return sends as well.
    if (submitKey && !(event->modifiers() & Qt::ShiftModifier) && !composing_) {
        if (onSubmit)
            onSubmit();
        // The key is consumed even when no onSubmit is set, so a plain Return does not break the
        // line.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void AIChatComposerTextView::inputMethodEvent(QInputMethodEvent* event) {
    // Text being composed arrives as a preedit string; a commit or a cancel leaves it empty, which
    // gives Return its sending role back.
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

bool AIChatComposerTextView::canInsertFromMimeData(const QMimeData* source) const {
    // The base class accepts text only. Without the first three tests, pictures and files would be
    // refused before insertFromMimeData is reached.
    return source->hasFormat(ChatDisplayHelpers::chatMessageImagePasteboardType()) || source->hasImage() ||
           source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void AIChatComposerTextView::insertFromMimeData(const QMimeData* source) {
    using Kind = AIChatAttachmentIntake::Intake::Kind;
    // What this program itself put on the clipboard is read in memory, never by a transfer to itself.
    if (source == QGuiApplication::clipboard()->mimeData())
        source = Clipboard::mimeData();
    // A picture another program copied comes over the X server in pieces paced by that program: its
    // bytes are read on the pool, over a connection of their own, never by Qt's reader on this thread.
    if (source == QGuiApplication::clipboard()->mimeData() && ClipboardReader::holdsAnotherProgramsClipboard()) {
        // A drop brings its own data object and so goes straight on to classify. Here only the
        // type names are read. Once a picture type is on offer the paste ends in this branch: if
        // none of the types decodes, nothing is inserted, not even text offered beside them.
        if (const QStringList types = AIChatAttachmentIntake::offeredImageTypes(source); !types.isEmpty()) {
            // As classify does: a type whose bytes are no picture gives way to the next.
            deliverImagesLater(1, [types] {
                for (const QString& type : types)
                    if (QList<QByteArray> png = AIChatAttachmentIntake::imageBytesAsPNG(ClipboardReader::read(type));
                        !png.isEmpty())
                        return png;
                return QList<QByteArray>{};
            });
            return;
        }
    }
    const AIChatAttachmentIntake::Intake intake = AIChatAttachmentIntake::classify(source);
    switch (intake.kind) {
    case Kind::messageImage: {
        // Attached unchanged, once it is known to decode.
        const QByteArray png = intake.messageImagePNG;
        deliverImagesLater(
            1, [png] { return ImageCodec::decodeBytes(png).isNull() ? QList<QByteArray>{} : QList<QByteArray>{png}; });
        // The text does not wait for the image, and it stays even if the image turns out not to
        // decode.
        if (!intake.text.isEmpty())
            insertPlainText(intake.text);
        return;
    }
    case Kind::imageData: {
        // Filled imageBytes mean a picture still encoded; empty ones mean that only the QImage
        // below is set.
        if (!intake.imageBytes.isEmpty()) {
            const QByteArray bytes = intake.imageBytes;
            deliverImagesLater(1, [bytes] { return AIChatAttachmentIntake::imageBytesAsPNG(bytes); });
            return;
        }
        // QImage shares its pixels between copies, so capturing it for the pool does not duplicate
        // the picture.
        const QImage image = intake.image;
        deliverImagesLater(1, [image] {
            const QByteArray png = AIChatAttachmentIntake::encodePNG(image);
            return png.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{png};
        });
        return;
    }
    case Kind::imageFiles: {
        const QStringList files = intake.files;
        // Oversized images are reported without holding up the rest, which are loaded just below.
        if (!intake.tooLargeFiles.isEmpty() && onFilesTooLarge)
            onFilesTooLarge(intake.tooLargeFiles);
        deliverImagesLater(int(files.size()), [files] { return AIChatAttachmentIntake::loadImageFilesAsPNG(files); });
        return;
    }
    case Kind::tooLarge:
        if (onFilesTooLarge)
            onFilesTooLarge(intake.tooLargeFiles);
        return;
    case Kind::text:
        insertPlainText(intake.text);
        return;
    case Kind::nothing:
        return;
    }
}

void AIChatComposerTextView::deliverImagesLater(int count, std::function<QList<QByteArray>()> work) {
    // Counts pieces of work, not images: a paste of five files adds one here but reports five to
    // onImagesLoading.
    ++pendingConversions_;
    // The tray shows a placeholder for each at once: a large image takes a moment to read.
    if (onImagesLoading)
        onImagesLoading(count);
    // The watcher is a child of the field, so if the field is destroyed first, the callback below
    // never runs.
    auto* watcher = new QFutureWatcher<QList<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, count] {
        --pendingConversions_;
        // The full count is taken back even if some files failed, otherwise their placeholders
        // would stay. This comes before the images are handed over.
        if (onImagesLoading)
            onImagesLoading(-count);
        const QList<QByteArray> images = watcher->result();
        watcher->deleteLater();
        if (!images.isEmpty() && onPasteImages)
            onPasteImages(images);
    });
    // The future is set only after the signal is connected, so work that finishes at once is still
    // noticed.
    watcher->setFuture(QtConcurrent::run(&BackgroundThread::pool(), std::move(work)));
}
