#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>

class UserDefaults;

// What the program remembers about annotation colours: the colour new annotations start with, the
// stored palette and the recently chosen custom colours. Every read goes to the settings store;
// nothing is cached. A colour is stored as [red, green, blue, alpha] in sRGB, each in 0…1; anything
// else under a key reads as no colour. An invalid QColor is a colour without an sRGB form: writers
// store nothing for it. Main thread only.
class AnnotationColorPreferences {
public:
    AnnotationColorPreferences() = delete;

    static inline const QString rememberLastColorKey = QStringLiteral("remember_last_annotation_color");
    static inline const QString defaultColorKey = QStringLiteral("default_annotation_color");
    static inline const QString lastColorKey = QStringLiteral("last_annotation_color");
    static inline const QString paletteKey = QStringLiteral("annotation_color_palette");
    static inline const QString recentCustomColorsKey = QStringLiteral("annotation_recent_custom_colors");

    static constexpr int maxRecentCustomColors = 8;
    static constexpr int maxPaletteColors = 12;
    // Two stored colours within this of each other in every component are the same list entry.
    static constexpr double sameColorTolerance = 0.015;

    // The standard store unless replaced; nullptr restores the standard store.
    static UserDefaults& defaults();
    static void setDefaults(UserDefaults* store);

    static bool rememberLastColorEnabled();
    static void setRememberLastColorEnabled(bool enabled);

    static QColor defaultColor();
    static void setDefaultColor(const QColor& color);

    // The colour of a new annotation: the remembered last colour when that is on and stored, else
    // the default colour.
    static QColor initialColor();
    // Stores the colour as the last one, only while remembering is on.
    static void rememberLastColor(const QColor& color);

    static QList<QColor> palette();
    static void addToPalette(const QColor& color);

    // Most recent first.
    static QList<QColor> recentCustomColors();
    // Built-in palette colours are never recorded; a colour recorded again moves to the front.
    static void recordRecentCustomColor(const QColor& color);

    static std::optional<QColor> color(const QString& key);
    static std::optional<std::array<double, 4>> components(const QColor& color);

    // The stored form of one colour, and its reading (nothing when the value is not a valid record).
    static QVariant record(const std::array<double, 4>& components);
    static std::optional<std::array<double, 4>> componentsFromRecord(const QVariant& value);
    static QColor colorFromComponents(const std::array<double, 4>& components);
};

// "#RRGGBB" of the colour in sRGB, alpha ignored; "#000000" for a colour without an sRGB form.
QString hexString(const QColor& color);
// Six hexadecimal digits with an optional leading "#", white space around allowed; alpha 1.
std::optional<QColor> colorFromHex(const QString& text);
// The loose test that marks a swatch as selected: sRGB RGBA distance below 0.12; colours without an
// sRGB form match only when equal.
bool annotationColorsMatch(const QColor& a, const QColor& b);
