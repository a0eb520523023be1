#pragma once

#include "annotation/AnnotationItem.h"
#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

// What a press does with the tool.
enum class AnnotationToolPress {
    select,       // picks and moves items and the selection itself
    drag,         // draws a draft from the press to the release
    placeCounter, // puts the next counter where it lands
    placeText     // opens a text field where it lands
};

// The setting the properties bar leads with while the tool is active.
enum class AnnotationToolSetting { strokeWidth, pixelSize, opacity, fontSize, counterSize };

// The gesture a drawing tool turns into its item: the press point, the current point after Shift's
// snapping, the box they span (grown from the start with Alt), the points of a freehand stroke, and
// the style in effect.
struct AnnotationToolStroke {
    QPointF start;
    QPointF end;
    QRectF box;
    QList<QPointF> points;
    AnnotationStyle style;
    std::optional<double> opacity;
    double defaultOpacity = 1;
    std::optional<double> cornerRadius;
    AnnotationArrowStyle arrowStyle = AnnotationArrowStyle::straight;
};

// Everything the program knows about one drawing tool, as plain values. Each tool keeps its traits in
// its own file under annotation/tools/ and AnnotationToolRegistry.cpp lists them; nothing else
// switches over the tools. Adding a tool: an enumerator in AnnotationTool (its raw value is stored and
// never changes), a file in annotation/tools/ returning its traits, one line in the registry and the
// file in the room's source list.
struct AnnotationToolTraits {
    AnnotationTool tool;
    const char* rawValue;    // stored in settings; never changes
    const char* displayName; // tool tips and menus
    // The icon: an icon-set name, or the pixelate icon drawn by the catalogue.
    const char* iconName;
    const char* preferredSymbol = "";          // a symbol tried first when the icon set has it
    const char* accessibilityDescription = ""; // for icons that are not a plain named icon
    bool drawnPixelateIcon = false;
    const char* shortcutName = ""; // empty: no single-key shortcut (its default is in core/Hotkeys)
    int toolBarOrder = -1;         // place on the tool bars; -1: not offered there
    AnnotationToolPress press = AnnotationToolPress::drag;
    bool freehand = false;   // collects every point of the drag (the pen)
    bool snapsAngle = false; // Shift snaps to 45° instead of squaring the box
    AnnotationToolSetting setting = AnnotationToolSetting::strokeWidth;
    bool hidesColor = false; // the colour plays no part (pixelate)
    // The item a drag draws; empty for tools that do not draw by dragging.
    std::optional<AnnotationItem> (*draw)(const AnnotationToolStroke& stroke) = nullptr;

    // The traits of a tool (every enumerator is registered).
    static const AnnotationToolTraits& of(AnnotationTool tool);
    // Every registered tool, in the enumeration's order.
    static const QList<const AnnotationToolTraits*>& all();
};

// A plain item of a drawing tool: a fresh id, the default font size of 16 and a straight arrow unless
// given.
AnnotationItem annotationToolItem(const AnnotationGeometry& geometry, const QColor& color, double strokeWidth,
                                  double opacity, double cornerRadius,
                                  AnnotationArrowStyle arrowStyle = AnnotationArrowStyle::straight);
// max(x; 0): negative or undefined radii become 0.
double annotationToolNonNegative(double value);
