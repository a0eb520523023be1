/*
 * Keeps the latest rendered output and the latest encoded bytes of a document, so that repeated
 * requests for an unchanged document cost nothing. Both entries carry a key made of the
 * presentation and the canvas items; a lookup compares it with the document's present state, so
 * edits need no explicit invalidation. Encoding always starts from a render and stores its result
 * under that render's key. The asynchronous variants move work to the background pool and, once
 * finished, check that the result still belongs before keeping it.
 */
#include "editor/ScreenshotEditorOutputCache.h"

#include "capture/output/CaptureImageEncoding.h"
#include "editor/ScreenshotEditorDocument.h"
#include "platform/BackgroundThread.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

// The default renderer holds a reference to the document, which must outlive this cache.
ScreenshotEditorOutputCache::ScreenshotEditorOutputCache(ScreenshotEditorDocument& document, QObject* parent)
    : QObject(parent), document_(document), renderer_([&document] { return document.renderOutputImage(); }),
      encoder_(&CaptureImageEncoding::encodeImage) {}

ScreenshotEditorOutputCache::Key ScreenshotEditorOutputCache::currentKey() const {
    return {document_.presentation, document_.canvas.items};
}

// A failed render returns nothing and leaves the previous entry in place; its key no longer
// matches, so it is not handed out.
std::optional<ScreenshotEditorOutputCache::RenderEntry> ScreenshotEditorOutputCache::renderedImage() {
    Key key = currentKey();
    if (rendered_ && rendered_->key == key)
        return rendered_;
    const QImage image = renderer_();
    if (image.isNull())
        return std::nullopt;
    keepRender(RenderEntry{std::move(key), image});
    return rendered_;
}

QCoro::Task<std::optional<ScreenshotEditorOutputCache::RenderEntry>> ScreenshotEditorOutputCache::renderedImageAsync() {
    Key key = currentKey();
    if ((rendered_ && rendered_->key == key) || !rendersOnPool_)
        co_return renderedImage();
    // The copy shares the pixels; the pool thread draws it with its own caches.
    const QImage base = document_.baseImage();
    // Everything the pool needs is copied before the job starts, because the document can be
    // edited while it runs.
    const AnnotationCanvas canvas = document_.canvas;
    const double scale = document_.imageScale();
    const ScreenshotEditorDocument::ArtworkSource artwork = document_.artworkSource();
    const ScreenshotEditorPresentation presentation = key.presentation;
    QFuture<QImage> rendering =
        QtConcurrent::run(&BackgroundThread::pool(), [base, canvas, scale, artwork, presentation] {
            ScreenshotEditorDocument copy(base, canvas, scale);
            copy.presentation = presentation;
            if (artwork)
                copy.setArtworkSource(artwork);
            return copy.renderOutputImage();
        });
    // The cache may be gone by the time the picture is ready (its window closed meanwhile).
    QPointer<ScreenshotEditorOutputCache> self(this);
    co_await rendering;
    // Taken out of the future, whose watcher would otherwise hold the picture until a later turn.
    QImage image = rendering.takeResult();
    // self must be tested before any member is touched after the wait.
    if (!self || image.isNull()) {
        BackgroundThread::releaseOnPool(std::move(image));
        co_return std::nullopt;
    }
    RenderEntry entry{std::move(key), std::move(image)};
    // An edit during the render makes the picture outdated for the cache, but the caller still
    // gets it with the key it was drawn from.
    if (self->currentKey() == entry.key)
        self->keepRender(entry);
    co_return entry;
}

// Three outcomes: nothing when rendering fails, an entry without data when encoding fails, and
// both on success. Failed encodings are not kept, so the next call tries again.
std::optional<ScreenshotEditorOutputCache::EncodedOutput>
ScreenshotEditorOutputCache::encodedData(const ScreenshotOutputOptions& options) {
    const std::optional<RenderEntry> entry = renderedImage();
    if (!entry)
        return std::nullopt;
    if (encoded_ && encoded_->options == options && encoded_->key == entry->key)
        return EncodedOutput{*entry, encoded_->data};
    const std::optional<QByteArray> data = encoder_(entry->image, options, document_.imageScale());
    if (!data)
        return EncodedOutput{*entry, std::nullopt};
    keepEncoded(EncodedEntry{entry->key, options, *data});
    return EncodedOutput{*entry, data};
}

void ScreenshotEditorOutputCache::RenderEntry::returnPages() {
    BackgroundThread::returnPagesOf(image);
}

void ScreenshotEditorOutputCache::EncodedEntry::returnPages() {
    BackgroundThread::returnPagesOf(data);
}

// A render or bytes replaced here may be the last reference to hundreds of megabytes: the pool lets go.
void ScreenshotEditorOutputCache::keepRender(RenderEntry entry) {
    // exchange installs the new entry first and passes the old one to the pool, so the calling
    // thread does not free it.
    BackgroundThread::releaseOnPool(std::exchange(rendered_, std::move(entry)));
}

void ScreenshotEditorOutputCache::keepEncoded(EncodedEntry entry) {
    BackgroundThread::releaseOnPool(std::exchange(encoded_, std::move(entry)));
}

void ScreenshotEditorOutputCache::storeEncodedData(const QByteArray& data, const RenderEntry& entry,
                                                   const ScreenshotOutputOptions& options) {
    // Bytes whose render has since been replaced are dropped, keeping the two cached entries in
    // step.
    if (!rendered_ || !(rendered_->key == entry.key))
        return;
    keepEncoded(EncodedEntry{entry.key, options, data});
}

// Only the encoding is asynchronous; a missing render is made on the calling thread before the
// future is returned.
QFuture<std::optional<ScreenshotEditorOutputCache::EncodedOutput>>
ScreenshotEditorOutputCache::encodedDataAsync(const ScreenshotOutputOptions& options) {
    const std::optional<RenderEntry> entry = renderedImage();
    if (!entry)
        return QtFuture::makeReadyFuture(std::optional<EncodedOutput>());
    if (encoded_ && encoded_->options == options && encoded_->key == entry->key)
        return QtFuture::makeReadyFuture(std::optional<EncodedOutput>(EncodedOutput{*entry, encoded_->data}));
    // Local copies keep the pool job from reading members of this object.
    const Encoder encoder = encoder_;
    const QImage image = entry->image;
    const double scale = document_.imageScale();
    // Passing this as context runs the continuation on the cache's own thread, where encoded_ can
    // be changed without a lock, and not at all once the cache is destroyed.
    return QtConcurrent::run(&BackgroundThread::pool(),
                             [encoder, image, options, scale] { return encoder(image, options, scale); })
        .then(this, [this, entry = *entry, options](const std::optional<QByteArray>& data) {
            if (data)
                storeEncodedData(*data, entry, options);
            return std::optional<EncodedOutput>(EncodedOutput{entry, data});
        });
}
