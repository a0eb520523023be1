#pragma once

#include <QDir>
#include <QString>

// Where the annotation tests leave the pictures they draw, for a person to look at.
inline QString annotationTestOutputPath(const QString& name) {
#ifdef QT_TESTCASE_BUILDDIR
    return QStringLiteral(QT_TESTCASE_BUILDDIR) + QLatin1Char('/') + name;
#else
    return QDir::temp().filePath(name);
#endif
}
