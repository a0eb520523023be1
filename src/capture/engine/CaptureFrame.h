#pragma once

#include "capture/engine/DetectedWindow.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

// The frozen still of one display, taken when a capture starts and handed unchanged to the overlays.
struct CaptureFrame {
    QString displayID;                     // the screen's stable name (its RandR output)
    QImage image;                          // the whole display, in pixels
    QSizeF logicalSize;                    // the screen's size in points
    QList<DetectedWindow> detectedWindows; // front-most first; empty when none

    // Pixels per point.
    double scale() const { return logicalSize.width() > 0 ? image.width() / logicalSize.width() : 1.0; }
};
