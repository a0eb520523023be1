#include "history/HistoryThumbnailLoader.h"

#include "platform/BackgroundThread.h"
#include "platform/ImageCodec.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcorofuture.h>

namespace {
// A thumbnail costs one share of the budget per started share: small ones count as one each (at most
// 300), large ones as many, so that the cache never holds more than the budget.
qsizetype thumbnailCost(const QImage& image) {
    constexpr qsizetype share = historyThumbnailCacheBudgetBytes / historyThumbnailCacheCountLimit;
    return std::max<qsizetype>(1, (image.sizeInBytes() + share - 1) / share);
}

// Thumbnails serve a window the user browses; once nothing has asked for one for a while, the window
// is closed or idle and they are only memory.
void emptyCacheWhenUnused() {
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setSingleShot(true);
        t->setInterval(historyThumbnailCacheIdleMs);
        QObject::connect(t, &QTimer::timeout, [] { historyThumbnailCache().clear(); });
        return t;
    }();
    timer->start();
}
} // namespace

std::optional<QString> historyImagePath(const CaptureSession& session) {
    if (!session.imagePath.isEmpty() && QFileInfo(session.imagePath).isFile())
        return session.imagePath;
    if (session.exportedPath && QFileInfo(*session.exportedPath).isFile())
        return *session.exportedPath;
    return std::nullopt;
}

QString historyThumbnailCacheKey(const CaptureSession& session, double maxPixelSize) {
    QString seconds =
        QString::number(double(session.createdAt.toMSecsSinceEpoch()) / 1000.0, 'f', QLocale::FloatingPointShortest);
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    return session.id + QLatin1Char('-') + seconds + QLatin1Char('-') + QString::number(qint64(maxPixelSize));
}

QCache<QString, QImage>& historyThumbnailCache() {
    static QCache<QString, QImage> cache(historyThumbnailCacheCountLimit);
    return cache;
}

QImage makeHistoryThumbnail(const QString& path, int maxPixelSize) {
    return ImageCodec::thumbnail(path, maxPixelSize);
}

QCoro::Task<QImage> loadHistoryThumbnail(CaptureSession session, double maxPixelSize) {
    emptyCacheWhenUnused();
    const QString key = historyThumbnailCacheKey(session, maxPixelSize);
    if (const QImage* cached = historyThumbnailCache().object(key))
        co_return *cached;
    const std::optional<QString> path = historyImagePath(session);
    if (!path)
        co_return QImage();
    const int pixels = int(std::ceil(maxPixelSize));
    QFuture<QImage> future = QtConcurrent::run(&BackgroundThread::pool(),
                                               [file = *path, pixels] { return makeHistoryThumbnail(file, pixels); });
    const QImage image = co_await future;
    if (!image.isNull())
        historyThumbnailCache().insert(key, new QImage(image), thumbnailCost(image));
    co_return image;
}
