#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Finds the locally installed agent runtime ("codex"). Only absolute candidates are ever tried, so a
// relative GLINTFRAME_CODEX_PATH or PATH entry can never make the program run a file from whatever
// folder it was started in.
namespace ChatGPTRuntimeLocator {
inline constexpr const char* pathVariable = "GLINTFRAME_CODEX_PATH";

// The candidates in search order: GLINTFRAME_CODEX_PATH, /usr/bin, /usr/local/bin, ~/.local/bin, npm's
// global bin folder (NPM_CONFIG_PREFIX), ~/.npm-global/bin, then each absolute PATH entry.
QStringList candidates(const QMap<QString, QString>& environment, const QString& home);
// The first candidate that is an executable file.
std::optional<QString> find(const QMap<QString, QString>& environment, const QString& home);
// find() with this process's environment and home folder.
std::optional<QString> findInstalled();
} // namespace ChatGPTRuntimeLocator
