/*
 * Converts the editor's enums to and from their raw names, display titles, annotation tools and
 * numeric properties. One constant table per enum pairs each case with its name, and three small
 * templates search or list that table; the public overloads and specializations only choose the
 * table. The tables therefore settle both the spelling of the raw values and the order in which
 * cases are listed. The remaining functions are switches or arithmetic on the enum value and do
 * not consult the tables, so a new case has to be added in both places.
 */
#include "editor/ScreenshotEditorEnums.h"

#include <array>

namespace {

// N is written out by hand for each table and has to match its rows. Too small a number does not
// compile; too large a one leaves rows holding the enumerator with value 0 and a null name, which
// casesOf would list as additional cases.
template <typename E, size_t N> struct Table { std::array<std::pair<E, const char*>, N> rows; };

// Row order is what editorAllCases returns, independently of the enum's declaration. Renaming a
// string here changes what editorFromRawValue accepts as well as what rawValue returns.
constexpr Table<ScreenshotEditorTool, 12> kTools{{{
    {ScreenshotEditorTool::select, "select"},
    {ScreenshotEditorTool::crop, "crop"},
    {ScreenshotEditorTool::rect, "rect"},
    {ScreenshotEditorTool::filledRect, "filledRect"},
    {ScreenshotEditorTool::ellipse, "ellipse"},
    {ScreenshotEditorTool::line, "line"},
    {ScreenshotEditorTool::arrow, "arrow"},
    {ScreenshotEditorTool::pen, "pen"},
    {ScreenshotEditorTool::text, "text"},
    {ScreenshotEditorTool::pixelate, "pixelate"},
    {ScreenshotEditorTool::spotlight, "spotlight"},
    {ScreenshotEditorTool::counter, "counter"},
}}};

constexpr Table<ScreenshotEditorAspectRatio, 8> kRatios{{{
    {ScreenshotEditorAspectRatio::automatic, "automatic"},
    {ScreenshotEditorAspectRatio::square, "square"},
    {ScreenshotEditorAspectRatio::landscape, "landscape"},
    {ScreenshotEditorAspectRatio::widescreen, "widescreen"},
    {ScreenshotEditorAspectRatio::portrait, "portrait"},
    {ScreenshotEditorAspectRatio::threeByTwo, "threeByTwo"},
    {ScreenshotEditorAspectRatio::story, "story"},
    {ScreenshotEditorAspectRatio::twoByOne, "twoByOne"},
}}};

// Reordering these rows changes only the listing; the grid position comes from the enum's numeric
// value in alignmentColumn and alignmentRow.
constexpr Table<ScreenshotEditorAlignment, 9> kAlignments{{{
    {ScreenshotEditorAlignment::topLeft, "topLeft"},
    {ScreenshotEditorAlignment::top, "top"},
    {ScreenshotEditorAlignment::topRight, "topRight"},
    {ScreenshotEditorAlignment::leading, "leading"},
    {ScreenshotEditorAlignment::center, "center"},
    {ScreenshotEditorAlignment::trailing, "trailing"},
    {ScreenshotEditorAlignment::bottomLeft, "bottomLeft"},
    {ScreenshotEditorAlignment::bottom, "bottom"},
    {ScreenshotEditorAlignment::bottomRight, "bottomRight"},
}}};

constexpr Table<ScreenshotEditorWatermarkStyle, 2> kStyles{{{
    {ScreenshotEditorWatermarkStyle::dark, "dark"},
    {ScreenshotEditorWatermarkStyle::light, "light"},
}}};

// A linear scan, cheap at twelve rows or fewer. A value without a row gives a null string.
template <typename E, size_t N> QString rawOf(const Table<E, N>& table, E value) {
    for (const auto& [e, name] : table.rows)
        if (e == value)
            return QString::fromLatin1(name);
    return QString();
}

template <typename E, size_t N> QList<E> casesOf(const Table<E, N>& table) {
    QList<E> out;
    for (const auto& row : table.rows)
        out.append(row.first);
    return out;
}

// The comparison is case-sensitive and does no trimming: "filledRect" parses, "filledrect" and "
// filledRect" do not.
template <typename E, size_t N> std::optional<E> parse(const Table<E, N>& table, const QString& raw) {
    for (const auto& [e, name] : table.rows)
        if (raw == QLatin1String(name))
            return e;
    return std::nullopt;
}

} // namespace

// The header's qHash overloads hash this string for tools, ratios and alignments. Cases missing
// from the table would all hash alike, which costs speed in a hash but not correctness, since keys
// are still compared as enums.
QString rawValue(ScreenshotEditorTool value) {
    return rawOf(kTools, value);
}
QString rawValue(ScreenshotEditorAspectRatio value) {
    return rawOf(kRatios, value);
}
QString rawValue(ScreenshotEditorAlignment value) {
    return rawOf(kAlignments, value);
}
QString rawValue(ScreenshotEditorWatermarkStyle value) {
    return rawOf(kStyles, value);
}

// The header declares the template without a body, so each enum needs its own specialization here;
// using it with another type fails at link time.
template <> QList<ScreenshotEditorTool> editorAllCases<ScreenshotEditorTool>() {
    return casesOf(kTools);
}
template <> QList<ScreenshotEditorAspectRatio> editorAllCases<ScreenshotEditorAspectRatio>() {
    return casesOf(kRatios);
}
template <> QList<ScreenshotEditorAlignment> editorAllCases<ScreenshotEditorAlignment>() {
    return casesOf(kAlignments);
}
template <> QList<ScreenshotEditorWatermarkStyle> editorAllCases<ScreenshotEditorWatermarkStyle>() {
    return casesOf(kStyles);
}
template <> std::optional<ScreenshotEditorTool> editorFromRawValue<ScreenshotEditorTool>(const QString& raw) {
    return parse(kTools, raw);
}
template <>
std::optional<ScreenshotEditorAspectRatio> editorFromRawValue<ScreenshotEditorAspectRatio>(const QString& raw) {
    return parse(kRatios, raw);
}
template <> std::optional<ScreenshotEditorAlignment> editorFromRawValue<ScreenshotEditorAlignment>(const QString& raw) {
    return parse(kAlignments, raw);
}
template <>
std::optional<ScreenshotEditorWatermarkStyle> editorFromRawValue<ScreenshotEditorWatermarkStyle>(const QString& raw) {
    return parse(kStyles, raw);
}

// The switch has no default, which lets compilers warn when a new enumerator is not handled. The
// return after it serves values outside the enumerators.
std::optional<AnnotationTool> annotationTool(ScreenshotEditorTool tool) {
    switch (tool) {
    case ScreenshotEditorTool::select:
        return AnnotationTool::select;
    case ScreenshotEditorTool::crop:
        // Callers have to handle this empty result before picking an annotation tool.
        return std::nullopt;
    case ScreenshotEditorTool::rect:
        return AnnotationTool::rect;
    case ScreenshotEditorTool::filledRect:
        return AnnotationTool::filledRect;
    case ScreenshotEditorTool::ellipse:
        return AnnotationTool::ellipse;
    case ScreenshotEditorTool::line:
        return AnnotationTool::line;
    case ScreenshotEditorTool::arrow:
        return AnnotationTool::arrow;
    case ScreenshotEditorTool::pen:
        return AnnotationTool::pen;
    case ScreenshotEditorTool::text:
        return AnnotationTool::text;
    case ScreenshotEditorTool::pixelate:
        // The one pair whose names differ; editorTool maps it back.
        return AnnotationTool::mosaic;
    case ScreenshotEditorTool::spotlight:
        return AnnotationTool::spotlight;
    case ScreenshotEditorTool::counter:
        return AnnotationTool::counter;
    }
    return std::nullopt;
}

// Undoes annotationTool for every tool that has a counterpart: pixelate becomes mosaic and then
// pixelate again. The reverse trip loses highlight, which comes back as select.
ScreenshotEditorTool editorTool(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::select:
    case AnnotationTool::highlight:
        return ScreenshotEditorTool::select;
    case AnnotationTool::rect:
        return ScreenshotEditorTool::rect;
    case AnnotationTool::filledRect:
        return ScreenshotEditorTool::filledRect;
    case AnnotationTool::ellipse:
        return ScreenshotEditorTool::ellipse;
    case AnnotationTool::line:
        return ScreenshotEditorTool::line;
    case AnnotationTool::arrow:
        return ScreenshotEditorTool::arrow;
    case AnnotationTool::pen:
        return ScreenshotEditorTool::pen;
    case AnnotationTool::mosaic:
        return ScreenshotEditorTool::pixelate;
    case AnnotationTool::spotlight:
        return ScreenshotEditorTool::spotlight;
    case AnnotationTool::counter:
        return ScreenshotEditorTool::counter;
    case AnnotationTool::text:
        return ScreenshotEditorTool::text;
    }
    return ScreenshotEditorTool::select;
}

// These labels and the numbers in ratio() are kept separately, so a changed proportion must be
// edited in both.
QString title(ScreenshotEditorAspectRatio value) {
    switch (value) {
    case ScreenshotEditorAspectRatio::automatic:
        return QStringLiteral("Auto");
    case ScreenshotEditorAspectRatio::square:
        return QStringLiteral("1:1");
    case ScreenshotEditorAspectRatio::landscape:
        return QStringLiteral("4:3");
    case ScreenshotEditorAspectRatio::widescreen:
        return QStringLiteral("16:9");
    case ScreenshotEditorAspectRatio::portrait:
        return QStringLiteral("4:5");
    case ScreenshotEditorAspectRatio::threeByTwo:
        return QStringLiteral("3:2");
    case ScreenshotEditorAspectRatio::story:
        return QStringLiteral("9:16");
    case ScreenshotEditorAspectRatio::twoByOne:
        return QStringLiteral("2:1");
    }
    return QString();
}

// Width divided by height, so values below 1 are upright formats.
// ScreenshotEditorLayout::outputSize treats an empty result as leaving the padded size alone.
std::optional<double> ratio(ScreenshotEditorAspectRatio value) {
    switch (value) {
    case ScreenshotEditorAspectRatio::automatic:
        return std::nullopt;
    case ScreenshotEditorAspectRatio::square:
        return 1.0;
    case ScreenshotEditorAspectRatio::landscape:
        return 4.0 / 3.0;
    case ScreenshotEditorAspectRatio::widescreen:
        return 16.0 / 9.0;
    case ScreenshotEditorAspectRatio::portrait:
        // 4 / 5, matching the "4:5" title.
        return 0.8;
    case ScreenshotEditorAspectRatio::threeByTwo:
        return 1.5;
    case ScreenshotEditorAspectRatio::story:
        // 9 / 16, the inverse of widescreen.
        return 0.5625;
    case ScreenshotEditorAspectRatio::twoByOne:
        return 2.0;
    }
    return std::nullopt;
}

// Every value other than dark is shown as light, so a third style would need its own branch.
QString title(ScreenshotEditorWatermarkStyle value) {
    return value == ScreenshotEditorWatermarkStyle::dark ? QStringLiteral("Dark") : QStringLiteral("Light");
}

// Relies on the enum being declared row by row with three cases each and no explicit values.
// trailing is 5, giving column 5 % 3 = 2 and row 5 / 3 = 1, the right end of the middle row.
int alignmentColumn(ScreenshotEditorAlignment value) {
    return int(value) % 3;
}

// Row 0 is the top; in the y-up canvas, ScreenshotEditorLayout gives it the largest y.
int alignmentRow(ScreenshotEditorAlignment value) {
    return int(value) / 3;
}
