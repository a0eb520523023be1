#pragma once

#include "capture/engine/DetectedWindow.h"
#include "capture/overlay/SelectionGeometry.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// The selection role of one screen's overlay: the region or window the user picks there. It holds the
// screen's windows, the one under the pointer and the one a press landed on, the selection in the
// screen's points (origin bottom-left) and the handle being dragged, and makes every decision about
// them. It draws nothing and knows no widget: the overlay view routes the pointer here and repaints.
class CaptureRegionSelection {
public:
    // What every output captures: the rect and the window it came from.
    struct Target {
        QRectF rect;
        std::optional<DetectedWindow> window;
    };
    // How a press that started a new selection ended.
    enum class NewSelectionEnd {
        discarded, // dragged, but smaller than the smallest selection
        area,      // dragged to an area
        window,    // a click on a window took its bounds
        nothing    // a click on no window
    };

    static constexpr double minimumSide = 15;

    CaptureRegionSelection(bool allowsAreaSelection, bool picksEntireScreen, QList<DetectedWindow> windows);

    bool allowsAreaSelection() const { return allowsAreaSelection_; }
    bool picksEntireScreen() const { return picksEntireScreen_; }
    bool isScreenHovered() const { return isScreenHovered_; }
    const QList<DetectedWindow>& detectedWindows() const { return detectedWindows_; }
    const std::optional<DetectedWindow>& hoveredWindow() const { return hoveredWindow_; }
    const std::optional<DetectedWindow>& clickedWindow() const { return clickedWindow_; }
    const std::optional<QRectF>& rect() const { return rect_; }
    bool contains(const QPointF& p) const { return rect_ && rect_->contains(p); }

    // Each answers true when something visible changed.
    bool setScreenHovered(bool hovered);
    // Without a selection the window under the pointer is highlighted.
    bool hoverWindowAt(const QPointF& p);
    // The pointer left the screen while nothing is pressed or selected.
    bool pointerExited(bool pressed);

    // The whole screen of that size, no window.
    void selectEntireScreen(const QSizeF& screenSize);
    // Another screen took the selection.
    void clear();

    // A press without a selection: the window under it is the candidate of a click.
    void beginNewSelection(const QPointF& p);
    // The first movement that makes the press a drag: the window candidates go.
    void startDraggingNewSelection();
    // The area between the press and the pointer.
    void dragNewSelection(const QPointF& start, const QPointF& p);
    NewSelectionEnd finishNewSelection(const QPointF& p, bool dragged);

    // The handle of the selection under p (none when there is no selection or no handle there).
    SelectionHandle handleAt(const QPointF& p, double tolerance) const;
    void setActiveHandle(SelectionHandle handle) { activeHandle_ = handle; }
    SelectionHandle activeHandle() const { return activeHandle_; }
    // Dragging an edge or the whole selection from where it was at the press; the clicked window is
    // no longer what is selected.
    void resize(const QRectF& initial, SelectionHandle handle, double dx, double dy);
    void move(const QRectF& initial, double dx, double dy, const QSizeF& screenSize);

    // The selection, else the hovered window; nothing smaller than the smallest selection.
    std::optional<Target> target() const;
    bool hasUsableRegion() const;

private:
    bool allowsAreaSelection_;
    bool picksEntireScreen_;
    bool isScreenHovered_ = false;
    QList<DetectedWindow> detectedWindows_;
    std::optional<DetectedWindow> hoveredWindow_;
    std::optional<DetectedWindow> clickedWindow_;
    std::optional<QRectF> rect_;
    SelectionHandle activeHandle_ = SelectionHandle::none;
};
