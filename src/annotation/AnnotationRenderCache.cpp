/*
 * Keeps finished images in two hash maps behind one mutex: mosaics tied to a single base image,
 * and pictures addressed by a string key. Both lookups take the same path: search under the lock,
 * release it, run the caller's make function, then lock again to store the result. Since the lock
 * is open in between, the state may have changed by then and is looked at afresh before storing.
 */
#include "annotation/AnnotationRenderCache.h"

#include "annotation/AnnotationGeometry.h"

// Must stay in step with qHash, which standardizes the rect in the same way.
bool AnnotationRenderCache::MosaicKey::operator==(const MosaicKey& other) const {
    return annotationSameRect(annotationStandardized(pixelRect), annotationStandardized(other.pixelRect)) &&
           width == other.width && height == other.height;
}

size_t qHash(const AnnotationRenderCache::MosaicKey& key, size_t seed) {
    const QRectF r = annotationStandardized(key.pixelRect);
    // + 0.0 turns −0 into 0 so that equal keys hash alike.
    return qHashMulti(seed, r.x() + 0.0, r.y() + 0.0, r.width() + 0.0, r.height() + 0.0, key.width, key.height);
}

QImage AnnotationRenderCache::mosaic(const QImage& baseImage, const MosaicKey& key,
                                     const std::function<QImage()>& make) {
    const qint64 imageKey = baseImage.cacheKey();
    {
        QMutexLocker lock(&mutex_);
        if (!hasBaseImage_ || baseImageKey_ != imageKey) {
            hasBaseImage_ = true;
            baseImageKey_ = imageKey;
            mosaics_.clear();
        }
        const auto found = mosaics_.constFind(key);
        if (found != mosaics_.constEnd())
            return found.value();
    }
    // Pixelating is the slow part; other threads keep using the cache meanwhile.
    QImage made = make();
    if (made.isNull())
        return QImage();
    QMutexLocker lock(&mutex_);
    // While make ran, another thread may have brought in a different base image or called reset;
    // the mosaic is then returned but not stored.
    if (hasBaseImage_ && baseImageKey_ == imageKey) {
        if (mosaics_.size() >= kCapacity)
            mosaics_.clear();
        mosaics_.insert(key, made);
    }
    return made;
}

void AnnotationRenderCache::reset() {
    QMutexLocker lock(&mutex_);
    hasBaseImage_ = false;
    baseImageKey_ = 0;
    mosaics_.clear();
    pictures_.clear();
    pictureBytes_ = 0;
}

QImage AnnotationRenderCache::picture(const QString& key, const std::function<QImage()>& make) {
    {
        QMutexLocker lock(&mutex_);
        const auto found = pictures_.constFind(key);
        if (found != pictures_.constEnd())
            return found.value();
    }
    QImage made = make();
    // A picture over 4 MiB, a quarter of the budget, is handed back without being stored.
    if (made.isNull() || made.sizeInBytes() > kPictureBudgetBytes / 4)
        return made;
    QMutexLocker lock(&mutex_);
    if (pictureBytes_ + made.sizeInBytes() > kPictureBudgetBytes) {
        pictures_.clear();
        pictureBytes_ = 0;
    }
    // Another thread may have stored this key meanwhile; its bytes must come off before the insert
    // replaces it, or pictureBytes_ would drift upwards.
    const auto previous = pictures_.constFind(key);
    if (previous != pictures_.constEnd())
        pictureBytes_ -= previous.value().sizeInBytes();
    pictures_.insert(key, made);
    pictureBytes_ += made.sizeInBytes();
    return made;
}

int AnnotationRenderCache::count() const {
    QMutexLocker lock(&mutex_);
    return int(mosaics_.size());
}
