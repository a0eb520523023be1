/*
 * Checks the fixed table of annotation tools, the matching of key presses to tools, and the
 * pixelate icon that is drawn in code. Matching does not read settings itself: it asks a lookup
 * function for the shortcut stored under a name, and a helper here builds such lookups from the
 * catalog defaults plus changes. The order of the tool lists is part of what is checked, because
 * it decides which tool wins a shared key.
 */
#include "annotation/AnnotationToolCatalog.h"

#include <QImage>
#include <QMap>
#include <gtest/gtest.h>

namespace {

using T = AnnotationTool;
using Lookup = std::function<std::optional<AnnotationKeyShortcut>(const QString&)>;

// Defaults with a few user changes layered on top: nullopt = removed.
Lookup shortcuts(const QMap<QString, std::optional<AnnotationKeyShortcut>>& changes = {}) {
    // The changes are captured by value because the lookup outlives the call; a reference to the
    // default argument would dangle.
    return [changes](const QString& name) -> std::optional<AnnotationKeyShortcut> {
        // Asking contains() first keeps a removed shortcut apart from an unchanged one: value()
        // would give nullopt for both, and only the unchanged one may fall through to the default.
        if (changes.contains(name))
            return changes.value(name);
        for (T tool : AnnotationToolCatalog::shortcutTools())
            if (AnnotationToolCatalog::shortcutName(tool) == name)
                return AnnotationToolCatalog::defaultShortcut(tool);
        return std::nullopt;
    };
}

// Key codes as the catalog stores them, not Qt::Key values, where M would be 77.
constexpr int kM = 46, kV = 9, kP = 35, kR = 15;

} // namespace

TEST(AnnotationToolCatalog, OrderNamesIconsAndShortcutNames) {
    EXPECT_EQ(AnnotationToolCatalog::catalogTools(),
              (QList<T>{T::select, T::rect, T::filledRect, T::ellipse, T::line, T::arrow, T::pen, T::text, T::mosaic,
                        T::spotlight, T::counter}));
    // Highlight is left out of the list but still has a name and an icon, which the rows below
    // check.
    EXPECT_FALSE(AnnotationToolCatalog::catalogTools().contains(T::highlight));
    // The same relative order as the full list; the tools missing here have an empty shortcut name
    // in the rows below.
    EXPECT_EQ(AnnotationToolCatalog::shortcutTools(),
              (QList<T>{T::select, T::rect, T::ellipse, T::line, T::arrow, T::pen, T::text, T::mosaic}));

    struct Row {
        T tool;
        const char *name, *icon, *shortcut;
    };
    const Row rows[] = {
        {T::select, "Select", "mouse-pointer-2", "captureOverlay.tool.select"},
        {T::rect, "Rectangle", "rectangle-horizontal", "captureOverlay.tool.rectangle"},
        {T::filledRect, "Filled Rectangle", "square", ""},
        {T::ellipse, "Ellipse", "circle", "captureOverlay.tool.oval"},
        {T::line, "Line", "slash", "captureOverlay.tool.line"},
        {T::arrow, "Arrow", "move-up-right", "captureOverlay.tool.arrow"},
        {T::pen, "Pen", "pencil-line", "captureOverlay.tool.pen"},
        {T::highlight, "Highlight", "square", ""},
        {T::mosaic, "Pixelate", "", "captureOverlay.tool.mosaic"},
        {T::spotlight, "Spotlight", "focus", ""},
        {T::counter, "Counter", "badge", ""},
        {T::text, "Text", "type", "captureOverlay.tool.text"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AnnotationToolCatalog::displayName(row.tool), row.name);
        EXPECT_EQ(AnnotationToolCatalog::icon(row.tool).name, row.icon) << row.name;
        EXPECT_EQ(AnnotationToolCatalog::shortcutName(row.tool), row.shortcut) << row.name;
    }
    EXPECT_TRUE(AnnotationToolCatalog::icon(T::mosaic).drawnPixelate);
    EXPECT_EQ(AnnotationToolCatalog::icon(T::mosaic).accessibilityDescription, "Pixelate");
    EXPECT_EQ(AnnotationToolCatalog::icon(T::filledRect).preferredSymbol, "rectangle.fill");
}

TEST(AnnotationToolCatalog, MatchingShortcuts) {
    const auto match = [](int key, Qt::KeyboardModifiers mods, const Lookup& lookup) {
        return AnnotationToolCatalog::matchingShortcut({key, AnnotationToolCatalog::shortcutModifiers(mods)}, lookup);
    };
    EXPECT_EQ(match(kM, Qt::NoModifier, shortcuts()), T::mosaic);
    // Modifiers must match exactly: an extra Shift is not ignored.
    EXPECT_FALSE(match(kM, Qt::ShiftModifier, shortcuts()));
    // The keypad flag never takes part (lock states do not reach Qt's modifiers at all).
    EXPECT_EQ(match(kV, Qt::KeypadModifier, shortcuts()), T::select);
    // This call skips shortcutModifiers, so matchingShortcut itself has to drop bits that do not
    // belong to a shortcut.
    EXPECT_EQ(AnnotationToolCatalog::matchingShortcut({kV, 0x10000}, shortcuts()), T::select);

    const auto noPen = shortcuts({{"captureOverlay.tool.pen", std::nullopt}});
    // Removing one default frees its key and leaves the other tools' keys working.
    EXPECT_FALSE(match(kP, Qt::NoModifier, noPen));
    EXPECT_EQ(match(kR, Qt::NoModifier, noPen), T::rect);

    // Two tools on one key: the earlier one wins.
    const auto clash = shortcuts({{"captureOverlay.tool.mosaic", AnnotationKeyShortcut{kR, 0}}});
    // Rectangle comes before mosaic in shortcutTools(), so reordering that list would change the
    // winner.
    EXPECT_EQ(match(kR, Qt::NoModifier, clash), T::rect);
    const auto shiftM = shortcuts({{"captureOverlay.tool.mosaic", AnnotationKeyShortcut{kM, 512}}});
    // Shift is stored as 512, so the changed shortcut matches only once the Qt flag has been
    // translated.
    EXPECT_EQ(match(kM, Qt::ShiftModifier, shiftM), T::mosaic);
    EXPECT_EQ(AnnotationToolCatalog::shortcutModifiers(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier),
              256 | 2048 | 4096);
}

TEST(AnnotationToolCatalog, PixelateIconIsACheckerboardInAFrame) {
    const QImage icon = AnnotationToolCatalog::pixelateToolIconImage(1);
    ASSERT_EQ(icon.size(), QSize(24, 24));
    // Reads only the alpha, so 0 means that nothing was drawn on the transparent ground.
    const auto ink = [&](int x, int y) { return qAlpha(icon.pixel(x, y)); };
    EXPECT_EQ(ink(8, 8), 255) << "top-left cell";
    EXPECT_EQ(ink(12, 12), 255) << "centre cell";
    // The cells are 4 pixels apart: one step right from the filled (8, 8) is empty, and one step
    // down from there is filled again.
    EXPECT_EQ(ink(12, 8), 0) << "top-middle cell is empty";
    // The threshold is below 255 because an antialiased frame line may cover this pixel only in
    // part.
    EXPECT_GT(ink(2, 12), 100) << "frame";
    EXPECT_EQ(ink(0, 0), 0);
    // The scale multiplies the pixel size: 24 × 2 = 48.
    EXPECT_EQ(AnnotationToolCatalog::pixelateToolIconImage(2).size(), QSize(48, 48));
}
