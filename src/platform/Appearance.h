#pragma once

#include <QColor>
#include <QFont>
#include <optional>

class QEvent;
class QPalette;
class QWidget;

// Light or dark, and the named colours that differ between them. Qt 6.4 offers no colour-scheme API,
// so the appearance is read from the palette a widget resolves: a dark window colour means dark.
// Widgets that paint appearance-dependent colours recompute them when isAppearanceChange() says so.
enum class SystemColor {
    label,             // primary text
    secondaryLabel,    // supporting text
    tertiaryLabel,     // hints, unticked marks
    text,              // the text colour overlays are made from (black or white)
    controlAccent,     // the accent of selected and prominent controls
    controlBackground, // cards and text fields
    windowBackground,
    separator,
    orange,
    green,
    purple,
    pink,
    gray,
    red,
    blue,
    teal,
    indigo,
    brown,
    cyan,
};

// A colour that is either a named system colour (resolved per appearance) or a fixed one, with an
// extra alpha. Controls keep these and resolve them whenever the appearance changes.
struct DynamicColor {
    std::optional<SystemColor> system;
    QColor fixed;
    qreal alpha = 1.0;

    DynamicColor() : system(SystemColor::label) {}
    DynamicColor(SystemColor c, qreal a = 1.0) : system(c), alpha(a) {}
    DynamicColor(const QColor& c) : fixed(c) {}
    DynamicColor withAlpha(qreal a) const {
        DynamicColor d = *this;
        d.alpha = alpha * a;
        return d;
    }
    QColor resolve(bool dark) const;
    bool operator==(const DynamicColor&) const = default;
};

namespace Appearance {
bool isDark(const QPalette& palette);
// The widget's own resolved palette; the application palette when widget is null.
bool isDark(const QWidget* widget);

QColor color(SystemColor color, bool dark);
QColor color(SystemColor color, const QWidget* widget);
// The colour with its alpha multiplied by alpha (0…1).
QColor withAlpha(const QColor& color, qreal alpha);

// The events after which appearance-dependent colours must be recomputed.
bool isAppearanceChange(const QEvent* event);

// A complete palette for the given appearance, used when the desktop gives none and by the tests
// that render both appearances.
QPalette standardPalette(bool dark);

// The desktop's UI font at a size given in the pixel points the layouts are drawn in.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);
QFont monospacedSystemFont(qreal size, QFont::Weight weight = QFont::Normal);

// True when the desktop asks for less motion (GNOME's "enable-animations" off); false where the
// desktop has no such setting. Read afresh on every call, so effects ask when they start.
bool reduceMotion();
// Replaces the desktop's answer (tests, or a desktop without the setting); none restores it.
void setReduceMotionOverride(std::optional<bool> value);
} // namespace Appearance
