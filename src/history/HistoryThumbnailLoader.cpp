#include "history/HistoryThumbnailLoader.h"

#include "platform/ImageCodec.h"

#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcorofuture.h>

namespace {
constexpr int kCacheCountLimit = 300;
}

std::optional<QString> historyImagePath(const CaptureSession& session) {
    if (!session.imagePath.isEmpty() && QFileInfo(session.imagePath).isFile())
        return session.imagePath;
    if (session.exportedPath && QFileInfo(*session.exportedPath).isFile())
        return *session.exportedPath;
    return std::nullopt;
}

QString historyThumbnailCacheKey(const CaptureSession& session, double maxPixelSize) {
    QString seconds = QString::number(double(session.createdAt.toMSecsSinceEpoch()) / 1000.0, 'f',
                                      QLocale::FloatingPointShortest);
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    return session.id + QLatin1Char('-') + seconds + QLatin1Char('-') + QString::number(qint64(maxPixelSize));
}

QCache<QString, QImage>& historyThumbnailCache() {
    static QCache<QString, QImage> cache(kCacheCountLimit);
    return cache;
}

QImage makeHistoryThumbnail(const QString& path, int maxPixelSize) { return ImageCodec::thumbnail(path, maxPixelSize); }

QCoro::Task<QImage> loadHistoryThumbnail(CaptureSession session, double maxPixelSize) {
    const QString key = historyThumbnailCacheKey(session, maxPixelSize);
    if (const QImage* cached = historyThumbnailCache().object(key))
        co_return *cached;
    const std::optional<QString> path = historyImagePath(session);
    if (!path)
        co_return QImage();
    const int pixels = int(std::ceil(maxPixelSize));
    QFuture<QImage> future = QtConcurrent::run([file = *path, pixels] { return makeHistoryThumbnail(file, pixels); });
    const QImage image = co_await future;
    if (!image.isNull())
        historyThumbnailCache().insert(key, new QImage(image), 1);
    co_return image;
}
