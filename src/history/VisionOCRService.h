#pragma once

#include <QImage>
#include <QString>
#include <qcorotask.h>

// On-device text recognition of a capture into one string, one recognised line per line.
class VisionOCRService {
public:
    // Fast settings, on a worker thread; the caller's thread is never blocked. Throws
    // TextRecognitionError when recognition fails.
    static QCoro::Task<QString> recognizeText(QImage image);
    // Thorough settings, on the caller's thread (a background task: never the UI thread).
    static QString recognizeTextAccurately(const QImage& image);
};
