#pragma once

#include <QRectF>
#include <QString>
#include <cstdint>

// One clickable window of a screen, found when the displays were frozen.
struct DetectedWindow {
    uint32_t windowID = 0; // the X client window; 0 when unknown
    QString ownerName;     // the owning application; empty when unknown
    QString windowName;    // the title; empty when absent
    int layer = 0;         // a WindowLevel value
    // Global points, origin at the bottom-left corner of the primary display (y upwards).
    QRectF globalBounds;
    // The global bounds relative to the screen's bottom-left corner, clipped to the screen.
    QRectF localBounds;

    // Two entries are the same window when their id and local bounds agree; titles may change.
    bool operator==(const DetectedWindow& other) const {
        return windowID == other.windowID && localBounds == other.localBounds;
    }
};
