/*
 * Maps each settings tab to a raw string and a display title through one constant table, which the
 * functions scan row by row in either direction.
 */
#include "core/SettingsTab.h"

namespace {
struct Row {
    SettingsTab tab;
    const char* raw;
    const char* title;
};
// Row order is the order allCases returns. A tab with no row would be missing there and would get
// an empty raw value and title.
constexpr Row kRows[] = {
    {SettingsTab::general, "general", "General"},
    {SettingsTab::capture, "capture", "Capture"},
    {SettingsTab::shortcuts, "shortcuts", "Shortcuts"},
    {SettingsTab::aiActions, "aiActions", "AI Actions"},
    {SettingsTab::providers, "providers", "Providers"},
    {SettingsTab::history, "history", "History"},
    {SettingsTab::mcp, "mcp", "MCP"},
    {SettingsTab::account, "account", "Account"},
    {SettingsTab::about, "about", "About"},
};
} // namespace

namespace SettingsTabs {
QList<SettingsTab> allCases() {
    QList<SettingsTab> tabs;
    for (const Row& r : kRows)
        tabs.append(r.tab);
    return tabs;
}

QString rawValue(SettingsTab tab) {
    for (const Row& r : kRows)
        if (r.tab == tab)
            return QString::fromLatin1(r.raw);
    return {};
}

std::optional<SettingsTab> fromRawValue(const QString& raw) {
    // The match is exact and case-sensitive: "aiActions" is found, "aiactions" gives nullopt.
    for (const Row& r : kRows)
        if (raw == QLatin1String(r.raw))
            return r.tab;
    return std::nullopt;
}

QString title(SettingsTab tab) {
    for (const Row& r : kRows)
        if (r.tab == tab)
            return QString::fromLatin1(r.title);
    return {};
}
} // namespace SettingsTabs
