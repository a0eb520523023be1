/*
 * Tells light from dark by a palette's window colour, maps each named colour to one of two fixed
 * values, and builds the palettes and fonts that go with them. A colour asked for by widget goes
 * through isDark() to the colour table; DynamicColor::resolve() uses the same table and then
 * scales the alpha. standardPalette() takes its window colour from that table too, so isDark() on
 * its result gives back the value it was built with. Apart from this, reduceMotion() reads a
 * desktop setting through GSettings, unless the override, the one piece of state kept here, is
 * set.
 */
#include "platform/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

#include <gio/gio.h>

namespace Appearance {

// The Active group is read whatever state the widget is in, so a disabled or unfocused window gets
// the same answer. Lightness runs from 0 to 1: the table's dark window grey, 40 of 255, gives
// about 0.16 and counts as dark, while 236 gives about 0.93 and counts as light.
bool isDark(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    return window.lightnessF() < 0.5;
}

bool isDark(const QWidget* widget) {
    return isDark(widget ? widget->palette() : QApplication::palette());
}

QColor withAlpha(const QColor& color, qreal alpha) {
    QColor c = color;
    // Multiplying keeps a colour's own translucency: 0.85 scaled by 0.5 becomes 0.425. The bounds
    // keep a factor that is negative or too large within the range an alpha may have.
    c.setAlphaF(qBound(0.0, color.alphaF() * alpha, 1.0));
    return c;
}

QColor color(SystemColor which, bool dark) {
    auto rgb = [](int r, int g, int b, qreal a = 1.0) {
        QColor c(r, g, b);
        c.setAlphaF(a);
        return c;
    };
    switch (which) {
    case SystemColor::label:
        // The label colours are black or white at partial alpha, so they blend with whatever they
        // are painted over.
        return dark ? rgb(255, 255, 255, 0.85) : rgb(0, 0, 0, 0.85);
    case SystemColor::secondaryLabel:
        return dark ? rgb(255, 255, 255, 0.55) : rgb(0, 0, 0, 0.5);
    case SystemColor::tertiaryLabel:
        return dark ? rgb(255, 255, 255, 0.25) : rgb(0, 0, 0, 0.26);
    case SystemColor::text:
        return dark ? rgb(255, 255, 255) : rgb(0, 0, 0);
    case SystemColor::controlAccent:
        return dark ? rgb(10, 132, 255) : rgb(0, 122, 255);
    case SystemColor::controlBackground:
        return dark ? rgb(30, 30, 30) : rgb(255, 255, 255);
    case SystemColor::windowBackground:
        return dark ? rgb(40, 40, 40) : rgb(236, 236, 236);
    case SystemColor::separator:
        return dark ? rgb(255, 255, 255, 0.1) : rgb(0, 0, 0, 0.1);
    case SystemColor::orange:
        return dark ? rgb(255, 159, 10) : rgb(255, 149, 0);
    case SystemColor::green:
        return dark ? rgb(50, 215, 75) : rgb(40, 205, 65);
    case SystemColor::purple:
        return dark ? rgb(191, 90, 242) : rgb(175, 82, 222);
    case SystemColor::pink:
        return dark ? rgb(255, 55, 95) : rgb(255, 45, 85);
    case SystemColor::gray:
        return dark ? rgb(152, 152, 157) : rgb(142, 142, 147);
    case SystemColor::red:
        return dark ? rgb(255, 69, 58) : rgb(255, 59, 48);
    case SystemColor::blue:
        return dark ? rgb(10, 132, 255) : rgb(0, 122, 255);
    case SystemColor::teal:
        return dark ? rgb(64, 200, 224) : rgb(48, 176, 199);
    case SystemColor::indigo:
        return dark ? rgb(94, 92, 230) : rgb(88, 86, 214);
    case SystemColor::brown:
        return dark ? rgb(172, 142, 104) : rgb(162, 132, 94);
    case SystemColor::cyan:
        return dark ? rgb(100, 210, 255) : rgb(50, 173, 230);
    }
    // Each enumerator returns above, so only a value cast from outside the enum gets here; it
    // becomes opaque black.
    return rgb(0, 0, 0);
}

QColor color(SystemColor which, const QWidget* widget) {
    return color(which, isDark(widget));
}

bool isAppearanceChange(const QEvent* event) {
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
    // A new style can bring its own palette, so it counts as a change as well.
    case QEvent::StyleChange:
        return true;
    default:
        return false;
    }
}

QPalette standardPalette(bool dark) {
    QPalette p;
    const QColor window = color(SystemColor::windowBackground, dark);
    const QColor base = color(SystemColor::controlBackground, dark);
    // Opaque greys, unlike SystemColor::label, which carries an alpha of 0.85.
    const QColor text = dark ? QColor(235, 235, 235) : QColor(28, 28, 28);
    const QColor button = dark ? QColor(70, 70, 70) : QColor(250, 250, 250);
    const QColor accent = color(SystemColor::controlAccent, dark);
    // Without a group argument, setColor() writes the Active, Inactive and Disabled groups alike.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(45, 45, 45) : QColor(245, 245, 245));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, color(SystemColor::tertiaryLabel, dark));
    p.setColor(QPalette::Light, dark ? QColor(90, 90, 90) : QColor(255, 255, 255));
    p.setColor(QPalette::Midlight, dark ? QColor(75, 75, 75) : QColor(230, 230, 230));
    p.setColor(QPalette::Mid, dark ? QColor(60, 60, 60) : QColor(190, 190, 190));
    p.setColor(QPalette::Dark, dark ? QColor(30, 30, 30) : QColor(160, 160, 160));
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor disabledText = color(SystemColor::tertiaryLabel, dark);
    // These must come after the calls above, which would otherwise overwrite the Disabled group
    // with the normal text colour.
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

QFont systemFont(qreal size, QFont::Weight weight) {
    // Starting from the application font keeps its family and other traits. The size must be above
    // zero, since QFont refuses other point sizes; 16 becomes 12 points.
    QFont font = QApplication::font();
    // Layout sizes are in 1/96 inch units; Qt's point sizes are 1/72 inch.
    font.setPointSizeF(size * 0.75);
    font.setWeight(weight);
    return font;
}

QFont monospacedSystemFont(qreal size, QFont::Weight weight) {
    // The family comes from the platform's fixed-width font; the size is converted as in
    // systemFont(), so equal sizes match between the two.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size * 0.75);
    font.setWeight(weight);
    return font;
}

} // namespace Appearance

QColor DynamicColor::resolve(bool dark) const {
    // A named colour wins over the fixed one, which is read only when system is empty. The extra
    // alpha multiplies the colour's own: dark secondaryLabel at 0.5 gives 0.55 × 0.5 = 0.275.
    const QColor base = system ? Appearance::color(*system, dark) : fixed;
    return Appearance::withAlpha(base, alpha);
}

namespace {
// Empty means ask the desktop; true or false is returned as it stands. No lock guards it, so set
// and read it on the same thread.
std::optional<bool> reduceMotionOverride;
} // namespace

namespace Appearance {

bool reduceMotion() {
    if (reduceMotionOverride)
        return *reduceMotionOverride;
    // Look the schema up first: g_settings_new() aborts the process for a schema that is not installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    // TRUE searches the parent sources as well. The lookup returns a reference that must be
    // released, whereas the default source is not ours to release.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return false;
    // Reading a key that the schema lacks would abort the process too, so its presence is checked
    // before the settings object is made.
    const bool hasKey = g_settings_schema_has_key(schema, "enable-animations");
    // Released before the early return, so that both paths give the reference back.
    g_settings_schema_unref(schema);
    if (!hasKey)
        return false;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const bool animations = g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
    // The setting says whether animations are on, so the answer is its opposite.
    return !animations;
}

void setReduceMotionOverride(std::optional<bool> value) {
    reduceMotionOverride = value;
}

} // namespace Appearance
