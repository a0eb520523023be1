/*
 * Stores annotation colours as lists of four numbers and converts between that record, QColor and
 * hexadecimal text. Reads go through componentsFromRecord(), which turns malformed values down,
 * and writes go through components(), which stops invalid colours before they reach the store. The
 * palette and the recent colours are each read as a whole, changed by insertAtFront() and written
 * back as a whole. Where no default colour or palette is stored, the built-in palette of
 * AnnotationStyle steps in.
 */
#include "annotation/AnnotationColorPreferences.h"

#include "annotation/AnnotationStyle.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Returns a reference to the pointer so that setDefaults() can assign through it. The store is not
// owned here and must outlive its use.
UserDefaults*& replacedStore() {
    static UserDefaults* store = nullptr;
    return store;
}

using Components = std::array<double, 4>;

// The type is tested because QVariant would also convert a string such as "0.5" or a bool to a
// number; those do not count as components.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// An empty list passes; the length is checked in componentsFromRecord().
bool isListOfNumbers(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant& element : value.toList()) {
        if (!isNumber(element))
            return false;
    }
    return true;
}

// Not transitive: 0.50 and 0.51 are the same, as are 0.51 and 0.52, but 0.50 and 0.52 are not.
// Entries therefore cannot be grouped by it.
bool sameColor(const Components& a, const Components& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) >= AnnotationColorPreferences::sameColorTolerance)
            return false;
    }
    return true;
}

// A list reads as empty when it is not a list or holds anything but lists of numbers; entries of
// the wrong length or range are skipped.
QList<Components> readList(const QString& key) {
    const QVariant value = AnnotationColorPreferences::defaults().object(key);
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList elements = value.toList();
    // This pass runs over the whole list before anything is kept: [[1, 0, 0, 1], "x"] reads as
    // empty, while [[1, 0, 0, 1], [2, 0, 0, 1]] loses only its second entry.
    for (const QVariant& element : elements) {
        if (!isListOfNumbers(element))
            return {};
    }
    QList<Components> result;
    for (const QVariant& element : elements) {
        if (const auto components = AnnotationColorPreferences::componentsFromRecord(element))
            result.append(*components);
    }
    return result;
}

void writeList(const QString& key, const QList<Components>& list) {
    QVariantList records;
    for (const Components& components : list)
        records.append(AnnotationColorPreferences::record(components));
    AnnotationColorPreferences::defaults().setValue(key, records);
}

QList<QColor> colorsOf(const QList<Components>& list) {
    QList<QColor> colors;
    for (const Components& components : list)
        colors.append(AnnotationColorPreferences::colorFromComponents(components));
    return colors;
}

// Removing comes before prepending, or the new entry would remove itself. A near-duplicate gives
// way to the new value, and entries beyond the limit drop off the end, where the oldest additions
// are.
void insertAtFront(QList<Components>& list, const Components& entry, int limit) {
    list.removeIf([&](const Components& other) { return sameColor(other, entry); });
    list.prepend(entry);
    while (list.size() > limit)
        list.removeLast();
}

} // namespace

UserDefaults& AnnotationColorPreferences::defaults() {
    return replacedStore() ? *replacedStore() : UserDefaults::standard();
}

void AnnotationColorPreferences::setDefaults(UserDefaults* store) {
    replacedStore() = store;
}

bool AnnotationColorPreferences::rememberLastColorEnabled() {
    const QVariant value = defaults().object(rememberLastColorKey);
    // A key that was never written reads as off.
    return value.isValid() && UserDefaults::readAsBool(value);
}

void AnnotationColorPreferences::setRememberLastColorEnabled(bool enabled) {
    defaults().setValue(rememberLastColorKey, enabled);
    defaults().synchronize();
}

QColor AnnotationColorPreferences::defaultColor() {
    if (const auto stored = color(defaultColorKey))
        return *stored;
    const QList<QColor>& builtIn = AnnotationStyle::palette();
    return builtIn.isEmpty() ? QColor(Qt::red) : builtIn.first();
}

void AnnotationColorPreferences::setDefaultColor(const QColor& color) {
    // An invalid colour leaves the stored default as it was.
    if (const auto stored = components(color))
        defaults().setValue(defaultColorKey, record(*stored));
    defaults().synchronize();
}

QColor AnnotationColorPreferences::initialColor() {
    if (rememberLastColorEnabled()) {
        if (const auto last = color(lastColorKey))
            return *last;
    }
    return defaultColor();
}

void AnnotationColorPreferences::rememberLastColor(const QColor& color) {
    if (!rememberLastColorEnabled())
        return;
    if (const auto stored = components(color))
        defaults().setValue(lastColorKey, record(*stored));
    defaults().synchronize();
}

QList<QColor> AnnotationColorPreferences::palette() {
    const QList<QColor> stored = colorsOf(readList(paletteKey));
    return stored.isEmpty() ? AnnotationStyle::palette() : stored;
}

void AnnotationColorPreferences::addToPalette(const QColor& color) {
    const auto entry = components(color);
    if (!entry)
        return;
    QList<Components> list;
    // Starts from palette() and not from the stored list, so the first addition writes the
    // built-in colours to the store along with the new one instead of replacing them.
    for (const QColor& existing : palette()) {
        if (const auto existingComponents = components(existing))
            list.append(*existingComponents);
    }
    insertAtFront(list, *entry, maxPaletteColors);
    writeList(paletteKey, list);
}

QList<QColor> AnnotationColorPreferences::recentCustomColors() {
    return colorsOf(readList(recentCustomColorsKey));
}

void AnnotationColorPreferences::recordRecentCustomColor(const QColor& color) {
    const auto entry = components(color);
    if (!entry)
        return;
    // The test is against the built-in palette, not the stored one, so a colour the user has added
    // to the palette can still be recorded as recent.
    for (const QColor& builtIn : AnnotationStyle::palette()) {
        const auto builtInComponents = components(builtIn);
        if (builtInComponents && sameColor(*builtInComponents, *entry))
            return;
    }
    QList<Components> list = readList(recentCustomColorsKey);
    insertAtFront(list, *entry, maxRecentCustomColors);
    writeList(recentCustomColorsKey, list);
}

std::optional<QColor> AnnotationColorPreferences::color(const QString& key) {
    const auto stored = componentsFromRecord(defaults().object(key));
    if (!stored)
        return std::nullopt;
    return colorFromComponents(*stored);
}

std::optional<Components> AnnotationColorPreferences::components(const QColor& color) {
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    return Components{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QVariant AnnotationColorPreferences::record(const Components& components) {
    return QVariantList{components[0], components[1], components[2], components[3]};
}

std::optional<Components> AnnotationColorPreferences::componentsFromRecord(const QVariant& value) {
    if (!isListOfNumbers(value))
        return std::nullopt;
    const QVariantList elements = value.toList();
    if (elements.size() != 4)
        return std::nullopt;
    Components result{};
    for (int i = 0; i < 4; ++i) {
        const double component = elements[i].toDouble();
        // NaN compares false with both bounds and would slip through the range test alone. Values
        // outside the range are turned down, not clamped.
        if (!std::isfinite(component) || component < 0 || component > 1)
            return std::nullopt;
        result[size_t(i)] = component;
    }
    return result;
}

QColor AnnotationColorPreferences::colorFromComponents(const Components& components) {
    return QColor::fromRgbF(float(components[0]), float(components[1]), float(components[2]), float(components[3]));
}

QString hexString(const QColor& color) {
    const auto components = AnnotationColorPreferences::components(color);
    if (!components)
        return QStringLiteral("#000000");
    // Rounds to the nearest step: 0.55 × 255 = 140.25 becomes 140, written as 8C.
    auto byte = [](double component) { return int(std::round(std::clamp(component, 0.0, 1.0) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(byte((*components)[0]), 2, 16, QLatin1Char('0'))
        .arg(byte((*components)[1]), 2, 16, QLatin1Char('0'))
        .arg(byte((*components)[2]), 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QColor> colorFromHex(const QString& text) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() != 6)
        return std::nullopt;
    for (const QChar c : digits) {
        // toUInt() ignores white space at the ends, so without this test "# 12345" would leave six
        // characters and be taken for a colour.
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return std::nullopt;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // "FF8000" splits into 255, 128 and 0, giving red 1, green about 0.502 and blue 0.
    return QColor::fromRgbF(float((value >> 16) & 0xff) / 255.f, float((value >> 8) & 0xff) / 255.f,
                            float(value & 0xff) / 255.f, 1.f);
}

bool annotationColorsMatch(const QColor& a, const QColor& b) {
    const auto ca = AnnotationColorPreferences::components(a);
    const auto cb = AnnotationColorPreferences::components(b);
    if (!ca || !cb)
        return a == b;
    // The differences add up over the components: 0.07 in two of them gives about 0.099 and
    // matches, 0.07 in three gives about 0.121 and does not. Alpha counts as well, so a colour at
    // half opacity does not match its opaque form.
    double sum = 0;
    for (size_t i = 0; i < 4; ++i)
        sum += ((*ca)[i] - (*cb)[i]) * ((*ca)[i] - (*cb)[i]);
    return std::sqrt(sum) < 0.12;
}
