#pragma once

#include "annotation/AnnotationTool.h"

#include <QList>
#include <QString>
#include <Qt>
#include <functional>
#include <optional>

class QIcon;
class QImage;

// The icon a tool shows: a named line icon of the icon set, or the pixelate icon drawn here.
struct AnnotationToolIcon {
    QString name;                     // icon-set name; empty for the drawn pixelate icon
    QString preferredSymbol;          // a symbol tried first when the icon set has it
    QString accessibilityDescription; // set for icons that are not a plain named icon
    bool drawnPixelate = false;
};

// A key with its modifiers in the stored shortcut form: a virtual key code and the modifier mask
// (Ctrl 256, Shift 512, Alt 2048, Super 4096).
struct AnnotationKeyShortcut {
    int keyCode = 0;
    int modifiers = 0;
    bool operator==(const AnnotationKeyShortcut& other) const = default;
};

// Which tools the tool bars offer, under which name, icon and single-key shortcut.
class AnnotationToolCatalog {
public:
    static constexpr int kCtrl = 256, kShift = 512, kAlt = 2048, kSuper = 4096;

    // select, rect, filledRect, ellipse, line, arrow, pen, text, mosaic, spotlight, counter.
    static const QList<AnnotationTool>& catalogTools();
    // The catalogue tools that have a shortcut name, in catalogue order.
    static const QList<AnnotationTool>& shortcutTools();

    static QString displayName(AnnotationTool tool);
    static AnnotationToolIcon icon(AnnotationTool tool);
    // Empty for tools without a shortcut.
    static QString shortcutName(AnnotationTool tool);
    // The key a tool has until the user changes it (a letter without modifiers).
    static std::optional<AnnotationKeyShortcut> defaultShortcut(AnnotationTool tool);

    // The shortcut modifiers of a key event: Shift, Ctrl, Alt and Super only (keypad and lock states
    // never take part in matching).
    static int shortcutModifiers(Qt::KeyboardModifiers modifiers);
    // The first shortcut tool whose current shortcut (read through `currentShortcut` by shortcut
    // name; nothing = removed) equals the pressed key.
    static std::optional<AnnotationTool> matchingShortcut(
        const AnnotationKeyShortcut& pressed,
        const std::function<std::optional<AnnotationKeyShortcut>(const QString& shortcutName)>& currentShortcut);

    // The pixelate tool's 24 × 24 point icon (black on transparent, to be tinted like other line icons).
    static QImage pixelateToolIconImage(double devicePixelRatio);
    static const QIcon& pixelateToolIcon();
};
