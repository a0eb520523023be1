/*
 * Builds an ordered list of absolute paths where the runtime may be installed and returns the
 * first that is an executable file. The search takes its environment and home folder as arguments;
 * findInstalled fills them in from the running process.
 */
#include "ai/providers/chatgpt/ChatGPTRuntimeLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace ChatGPTRuntimeLocator {

QStringList candidates(const QMap<QString, QString>& environment, const QString& home) {
    QStringList list;
    auto add = [&list](const QString& path) {
        if (QDir::isAbsolutePath(path))
            list.append(QDir::cleanPath(path));
    };
    const QString named = environment.value(QString::fromLatin1(pathVariable));
    if (!named.isEmpty())
        add(named);
    add(QStringLiteral("/usr/bin/codex"));
    add(QStringLiteral("/usr/local/bin/codex"));
    // An empty home would otherwise give "/.local/bin/codex", which is absolute and would pass the
    // check in add.
    const bool homeUsable = QDir::isAbsolutePath(home);
    if (homeUsable)
        add(home + QStringLiteral("/.local/bin/codex"));
    for (const char* name : {"NPM_CONFIG_PREFIX", "npm_config_prefix"}) {
        const QString prefix = environment.value(QString::fromLatin1(name));
        if (!prefix.isEmpty())
            add(prefix + QStringLiteral("/bin/codex"));
    }
    if (homeUsable)
        add(home + QStringLiteral("/.npm-global/bin/codex"));
    // Empty entries are skipped because "" would become "/codex", an absolute path nobody listed.
    // A relative entry such as "bin" becomes "bin/codex" and is dropped by add.
    const QStringList entries = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : entries)
        add(entry + QStringLiteral("/codex"));
    return list;
}

std::optional<QString> find(const QMap<QString, QString>& environment, const QString& home) {
    for (const QString& candidate : candidates(environment, home)) {
        // QFileInfo follows symbolic links, so a link to an executable file counts.
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> findInstalled() {
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return find(environment, QDir::homePath());
}

} // namespace ChatGPTRuntimeLocator
