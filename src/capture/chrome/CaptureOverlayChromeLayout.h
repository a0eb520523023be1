#pragma once

#include <QRectF>
#include <QSizeF>
#include <optional>

// Where the toolbar and the properties bar of a capture overlay go around the selection. Pure
// geometry in the overlay's points (origin bottom-left, y upwards), so the rules are testable
// without any widget.
namespace CaptureOverlayChromeLayout {

inline constexpr double minimumSelectionSide = 15;
inline constexpr double toolbarMinimumWidth = 440;
inline constexpr double toolbarHeight = 40;
inline constexpr double propertiesMinimumWidth = 132;
inline constexpr double propertiesHeight = 34;
inline constexpr double screenMargin = 12;
inline constexpr double selectionGap = 10;
inline constexpr double barGap = 8;

struct Input {
    std::optional<QRectF> selection;
    bool creatingSelection = false; // a new selection is being dragged out
    bool showsPropertiesBar = false;
    QSizeF toolbarSize;    // fitting size; only the width is used
    QSizeF propertiesSize; // fitting size; only the width is used
    QSizeF viewSize;
    double devicePixelRatio = 1;
};

struct Placement {
    bool visible = false; // false: bars (and the rail) hidden
    QRectF toolbar;
    std::optional<QRectF> propertiesBar;
};

Placement place(const Input& input);

// A rect with origin and size each rounded to the nearest device pixel.
QRectF alignedToPixels(const QRectF& rect, double devicePixelRatio);

} // namespace CaptureOverlayChromeLayout
