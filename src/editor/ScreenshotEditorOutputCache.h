#pragma once

#include "core/AppPreferences.h"
#include "editor/ScreenshotEditorPresentation.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include <utility>

class ScreenshotEditorDocument;

// The finished picture of one editor document and its encoded bytes, remade only after a change: a
// render per edit of the presentation or the items (selection, tool and zoom do not count) and an
// encoding per render and output options. Copy, save, upload and the size estimate all ask here.
// Lives on the UI thread; encoding can run on the pool.
class ScreenshotEditorOutputCache : public QObject {
    Q_OBJECT
public:
    struct Key {
        ScreenshotEditorPresentation presentation;
        QList<AnnotationItem> items;
        bool operator==(const Key& other) const = default;
    };
    // Each hands its picture's or bytes' pages back as it is let go of on the pool (releaseOnPool).
    struct RenderEntry {
        Key key;
        QImage image;
        void returnPages();
    };
    struct EncodedEntry {
        Key key;
        ScreenshotOutputOptions options;
        QByteArray data;
        void returnPages();
    };
    // The rendered image and, unless encoding failed, its bytes.
    struct EncodedOutput {
        RenderEntry entry;
        std::optional<QByteArray> data;
    };

    using Renderer = std::function<QImage()>;
    using Encoder =
        std::function<std::optional<QByteArray>(const QImage&, const ScreenshotOutputOptions&, double scale)>;

    // Renders with the document and encodes with the capture encoder. The document outlives the cache.
    // A test renderer given through setRenderer runs on the UI thread, also for renderedImageAsync.
    explicit ScreenshotEditorOutputCache(ScreenshotEditorDocument& document, QObject* parent = nullptr);
    // Tests count renders and encodings through these.
    void setRenderer(Renderer renderer) {
        renderer_ = std::move(renderer);
        rendersOnPool_ = false;
    }
    void setEncoder(Encoder encoder) { encoder_ = std::move(encoder); }

    ScreenshotEditorDocument& document() const { return document_; }
    Key currentKey() const;

    // The picture for the document as it is now; nothing when no bitmap can be made.
    std::optional<RenderEntry> renderedImage();
    // The same picture rendered on the thread pool from a copy of the document's state, so a large
    // picture never stops the window; kept as the current render when the document has not changed
    // meanwhile. A held render comes back at once.
    QCoro::Task<std::optional<RenderEntry>> renderedImageAsync();
    // Nothing when nothing could be rendered; otherwise the picture with its bytes in `options` (no
    // bytes when the encoder failed; the next call tries again).
    std::optional<EncodedOutput> encodedData(const ScreenshotOutputOptions& options);
    // Keeps bytes made elsewhere for `entry` when it is still the current render; late bytes for an
    // older state are dropped.
    void storeEncodedData(const QByteArray& data, const RenderEntry& entry, const ScreenshotOutputOptions& options);
    // Renders now (UI thread), encodes on the thread pool unless the bytes are held, and stores them
    // through storeEncodedData when they arrive. The future holds nothing when nothing could be rendered.
    QFuture<std::optional<EncodedOutput>> encodedDataAsync(const ScreenshotOutputOptions& options);

    const std::optional<RenderEntry>& rendered() const { return rendered_; }
    const std::optional<EncodedEntry>& encoded() const { return encoded_; }
    // Gives up the held render and bytes, for whoever frees them.
    std::pair<std::optional<RenderEntry>, std::optional<EncodedEntry>> takeHeld() {
        return {std::exchange(rendered_, std::nullopt), std::exchange(encoded_, std::nullopt)};
    }

private:
    void keepRender(RenderEntry entry);
    void keepEncoded(EncodedEntry entry);

    ScreenshotEditorDocument& document_;
    Renderer renderer_;
    Encoder encoder_;
    bool rendersOnPool_ = true;
    std::optional<RenderEntry> rendered_;
    std::optional<EncodedEntry> encoded_;
};
