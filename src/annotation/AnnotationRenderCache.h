#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QString>
#include <functional>

// The pixelated regions of one base image, shared by everything that draws over that image (and
// safe to use from a render thread). The base image is identified by its QImage cache key, so a
// different image — or a modified copy — empties the cache.
//
// It also keeps pictures of shapes that are costly to rasterise and redrawn unchanged (stroked text
// outlines, text too large for the painter's glyph cache), whatever the base image.
class AnnotationRenderCache {
public:
    struct MosaicKey {
        QRectF pixelRect; // in base-image pixels, origin top-left
        int width = 0;    // mosaic columns
        int height = 0;   // mosaic rows
        bool operator==(const MosaicKey& other) const;
    };

    static constexpr int kCapacity = 64;

    // The cached mosaic for `key`, or the one `make` produces (made outside the lock, so two threads
    // may make the same key; the later insert wins). A null image means `make` failed.
    QImage mosaic(const QImage& baseImage, const MosaicKey& key, const std::function<QImage()>& make);
    // Forgets the mosaics and the pictures.
    void reset();
    // The number of mosaics held.
    int count() const;

    static constexpr qsizetype kPictureBudgetBytes = 16 * 1024 * 1024;
    // The picture stored under `key`, or the one `make` produces (made outside the lock). The pictures
    // are emptied completely when a new one would take them over their budget.
    QImage picture(const QString& key, const std::function<QImage()>& make);

private:
    mutable QMutex mutex_;
    qint64 baseImageKey_ = 0;
    bool hasBaseImage_ = false;
    QHash<MosaicKey, QImage> mosaics_;
    QHash<QString, QImage> pictures_;
    qsizetype pictureBytes_ = 0;
};

size_t qHash(const AnnotationRenderCache::MosaicKey& key, size_t seed = 0);
