#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

// Pictures land beside the test executable, in pictures/, for a person to look at.
inline QString settingsPicturePath(const QString& name) {
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/pictures"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}
