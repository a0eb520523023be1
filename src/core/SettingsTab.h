#pragma once

#include <QList>
#include <QString>
#include <optional>

// The Settings window's tabs, in sidebar order.
enum class SettingsTab { general, capture, shortcuts, aiActions, providers, history, mcp, account, about };

namespace SettingsTabs {
QList<SettingsTab> allCases();
QString rawValue(SettingsTab tab);
std::optional<SettingsTab> fromRawValue(const QString& raw);
QString title(SettingsTab tab);
} // namespace SettingsTabs
