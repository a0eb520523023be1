#include "annotation/AnnotationTool.h"

namespace {

template <typename E, std::size_t N> struct RawTable {
    std::pair<E, const char*> entries[N];

    QString rawValue(E value) const {
        for (const auto& [e, raw] : entries)
            if (e == value)
                return QString::fromLatin1(raw);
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

constexpr RawTable<AnnotationTool, 12> kTools{{
    {AnnotationTool::select, "select"},
    {AnnotationTool::rect, "rect"},
    {AnnotationTool::filledRect, "filledRect"},
    {AnnotationTool::ellipse, "ellipse"},
    {AnnotationTool::line, "line"},
    {AnnotationTool::arrow, "arrow"},
    {AnnotationTool::pen, "pen"},
    {AnnotationTool::highlight, "highlight"},
    {AnnotationTool::mosaic, "mosaic"},
    {AnnotationTool::spotlight, "spotlight"},
    {AnnotationTool::counter, "counter"},
    {AnnotationTool::text, "text"},
}};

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

QString annotationToolRawValue(AnnotationTool tool) {
    return kTools.rawValue(tool);
}
std::optional<AnnotationTool> annotationToolFromRawValue(const QString& raw) {
    return kTools.parse(raw);
}
const QList<AnnotationTool>& allAnnotationTools() {
    static const QList<AnnotationTool> all = kTools.all();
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
