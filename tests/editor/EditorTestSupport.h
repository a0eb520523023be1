#pragma once

#include "editor/ScreenshotEditorDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <memory>

namespace EditorTest {

// Noise: every pixel differs from its neighbours, so a shifted or resampled copy never matches.
inline QImage noiseImage(int w, int h, quint32 seed = 7) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xFF000000u | (rng.generate() & 0xFFFFFFu);
    }
    return image;
}

inline QImage solidImage(int w, int h, const QColor& color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

inline std::unique_ptr<ScreenshotEditorDocument> document(const QImage& image, double scale = 1,
                                                          const QList<AnnotationItem>& items = {}) {
    return std::make_unique<ScreenshotEditorDocument>(image, AnnotationCanvas(items), scale);
}

// Pictures land beside the test executable, in pictures/, for a person to look at.
inline QString picturePath(const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

} // namespace EditorTest
