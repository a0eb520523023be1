#pragma once

#include "annotation/AnnotationItem.h"
#include "editor/ScreenshotEditorBackground.h"
#include "editor/ScreenshotEditorEnums.h"
#include "editor/ScreenshotEditorWatermark.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QUuid>
#include <optional>

// How one screenshot is presented: crop (image points, y up), quarter turns and flips, and the
// decorated canvas around it. The model takes any value; the panels keep to their own ranges.
struct ScreenshotEditorPresentation {
    QRectF cropRect;
    int quarterTurns = 0; // read modulo 4
    bool flipHorizontal = false;
    bool flipVertical = false;
    ScreenshotEditorBackground background;
    std::optional<QImage> customWallpaper; // in memory only
    double padding = 0;                    // negative counts as 0
    double inset = 0;
    double cornerRadius = 0; // negative counts as 0
    double shadowIntensity = 0;
    ScreenshotEditorAlignment alignment = ScreenshotEditorAlignment::center;
    ScreenshotEditorAspectRatio aspectRatio = ScreenshotEditorAspectRatio::automatic;
    ScreenshotEditorWatermark watermark;

    // Sets the background; the first one chosen for an unpadded screenshot also gives it padding 64,
    // corners 12 and shadow 0.45. Anything else stays.
    ScreenshotEditorPresentation applyingBackground(const ScreenshotEditorBackground& value) const;
    // The same presentation with the default watermark: what the backdrop depends on.
    ScreenshotEditorPresentation withoutWatermark() const;

    // Exact: rectangles and numbers compare as stored, custom wallpapers by image identity.
    bool operator==(const ScreenshotEditorPresentation& other) const;
    bool operator!=(const ScreenshotEditorPresentation& other) const { return !(*this == other); }
};

// One undo step of the editor: the presentation, the items and the selection together.
struct ScreenshotEditorDocumentState {
    ScreenshotEditorPresentation presentation;
    QList<AnnotationItem> items;
    std::optional<QUuid> selectedItemId;

    bool operator==(const ScreenshotEditorDocumentState& other) const = default;
};
