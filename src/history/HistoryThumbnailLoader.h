#pragma once

#include "history/CaptureSession.h"

#include <QCache>
#include <QImage>
#include <QString>
#include <optional>
#include <qcorotask.h>

// Thumbnails of stored captures, decoded off the main thread and kept in one bounded cache.

// The capture's cached image when it exists, else its exported file when that exists.
std::optional<QString> historyImagePath(const CaptureSession& session);
// "<id>-<createdAt seconds, shortest exact decimal>-<maxPixelSize without fraction>".
QString historyThumbnailCacheKey(const CaptureSession& session, double maxPixelSize);
// The process-wide cache: at most 300 thumbnails and at most 32 MiB of them, emptied once no thumbnail
// has been asked for in a minute; main thread only.
QCache<QString, QImage>& historyThumbnailCache();
constexpr qsizetype historyThumbnailCacheCountLimit = 300;
constexpr qsizetype historyThumbnailCacheBudgetBytes = 32 * 1024 * 1024;
constexpr int historyThumbnailCacheIdleMs = 60 * 1000;
// Cached, or decoded at ceil(maxPixelSize) on the thread pool and cached; a null image when the capture
// has no readable image (nothing is cached then). Call on the main thread.
QCoro::Task<QImage> loadHistoryThumbnail(CaptureSession session, double maxPixelSize);
// Synchronous decoding of one thumbnail (orientation applied); null on failure.
QImage makeHistoryThumbnail(const QString& path, int maxPixelSize);
