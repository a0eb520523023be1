#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QRectF>
#include <functional>

// The pixelated regions of one base image, shared by everything that draws over that image (and
// safe to use from a render thread). The base image is identified by its QImage cache key, so a
// different image — or a modified copy — empties the cache.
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
    void reset();
    int count() const;

private:
    mutable QMutex mutex_;
    qint64 baseImageKey_ = 0;
    bool hasBaseImage_ = false;
    QHash<MosaicKey, QImage> mosaics_;
};

size_t qHash(const AnnotationRenderCache::MosaicKey& key, size_t seed = 0);
