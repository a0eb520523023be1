#pragma once

#include "editor/ScreenshotEditorEnums.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;
class UserDefaults;

// The "Captured with Glintframe" pill drawn over the output: whether it is on, where it is anchored
// (or its free centre as fractions of the output, from the bottom-left), its colours and its size.
struct ScreenshotEditorWatermark {
    static constexpr const char* enabledKey = "editor_watermark_enabled";
    static constexpr const char* positionKey = "editor_watermark_position";
    static constexpr const char* styleKey = "editor_watermark_style";
    static constexpr const char* scaleKey = "editor_watermark_scale";
    static constexpr const char* centerKey = "editor_watermark_center";

    bool isEnabled = false;
    ScreenshotEditorAlignment position = ScreenshotEditorAlignment::bottomRight;
    ScreenshotEditorWatermarkStyle style = ScreenshotEditorWatermarkStyle::dark;
    double scale = 1.0;
    std::optional<QPointF> center;

    // The pill's rectangle (y-up canvas points) inside the output rectangle, or nothing when it is
    // off, the output is empty, or the pill would be under 8 points high or not fit the margins.
    std::optional<QRectF> frame(const QRectF& output) const;
    // Draws the pill into a painter whose transform maps y-up canvas points, one point being `scale`
    // output pixels (the pill's shadow is measured in output pixels).
    void draw(QPainter& painter, const QRectF& output, double scale) const;
    // The width of "Captured with Glintframe" for a pill height.
    static double labelWidth(double height);

    // Writes the five settings keys (the centre as two numbers, or removes it).
    void save(UserDefaults& defaults) const;
    void save() const;

    bool operator==(const ScreenshotEditorWatermark& other) const;
    bool operator!=(const ScreenshotEditorWatermark& other) const { return !(*this == other); }
};
