/*
 * Converts tools, arrow styles and text styles to and from their raw strings and lists their
 * values. Tools are looked up in the registered traits, while the two style enums use small
 * constant tables here. In both cases one source serves all three directions, so an added entry
 * shows up in writing, parsing and listing together. The lists are built on first use and then
 * shared by reference.
 */
#include "annotation/AnnotationTool.h"

#include "annotation/AnnotationToolTraits.h"

namespace {

// Pairs each enumerator with its raw string; lookups scan from the front and all() keeps the row
// order.
template <typename E, std::size_t N> struct RawTable {
    std::pair<E, const char*> entries[N];

    QString rawValue(E value) const {
        for (const auto& [e, raw] : entries)
            if (e == value)
                return QString::fromLatin1(raw);
        // A value without a row gives a null string instead of failing.
        return {};
    }
    std::optional<E> parse(const QString& raw) const {
        for (const auto& [e, text] : entries)
            if (raw == QLatin1String(text))
                return e;
        return std::nullopt;
    }
    QList<E> all() const {
        QList<E> list;
        for (const auto& entry : entries)
            list.append(entry.first);
        return list;
    }
};

// The count must match the rows: a larger one compiles, but leaves a zeroed entry whose null text
// equals an empty raw string when parsing.
constexpr RawTable<AnnotationArrowStyle, 4> kArrowStyles{{
    {AnnotationArrowStyle::straight, "straight"},
    {AnnotationArrowStyle::curved, "curved"},
    {AnnotationArrowStyle::elbow, "elbow"},
    {AnnotationArrowStyle::doubleEnded, "doubleEnded"},
}};

constexpr RawTable<AnnotationTextStyle, 3> kTextStyles{{
    {AnnotationTextStyle::plain, "plain"},
    {AnnotationTextStyle::outline, "outline"},
    {AnnotationTextStyle::label, "label"},
}};

} // namespace

// The tools' raw values live with their traits.
QString annotationToolRawValue(AnnotationTool tool) {
    // of() falls back to the first registered tool, so an unregistered enumerator would yield that
    // tool's raw value, not an empty string.
    return QString::fromLatin1(AnnotationToolTraits::of(tool).rawValue);
}

std::optional<AnnotationTool> annotationToolFromRawValue(const QString& raw) {
    for (const AnnotationToolTraits* traits : AnnotationToolTraits::all())
        if (raw == QLatin1String(traits->rawValue))
            return traits->tool;
    return std::nullopt;
}

const QList<AnnotationTool>& allAnnotationTools() {
    static const QList<AnnotationTool> all = [] {
        QList<AnnotationTool> list;
        // The list takes over the registry's order, not the tool bar order.
        for (const AnnotationToolTraits* traits : AnnotationToolTraits::all())
            list.append(traits->tool);
        return list;
    }();
    return all;
}

QString annotationArrowStyleRawValue(AnnotationArrowStyle style) {
    return kArrowStyles.rawValue(style);
}
std::optional<AnnotationArrowStyle> annotationArrowStyleFromRawValue(const QString& raw) {
    return kArrowStyles.parse(raw);
}
const QList<AnnotationArrowStyle>& allAnnotationArrowStyles() {
    static const QList<AnnotationArrowStyle> all = kArrowStyles.all();
    return all;
}

QString annotationTextStyleRawValue(AnnotationTextStyle style) {
    return kTextStyles.rawValue(style);
}
std::optional<AnnotationTextStyle> annotationTextStyleFromRawValue(const QString& raw) {
    return kTextStyles.parse(raw);
}
const QList<AnnotationTextStyle>& allAnnotationTextStyles() {
    static const QList<AnnotationTextStyle> all = kTextStyles.all();
    return all;
}
