#pragma once

// What the benchmarks that drive the running program from outside share.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <cstdio>

namespace ProgramUnderTest {

// The fields of /proc/<pid>/stat after the command name (whose own spaces would shift them): index 0 is
// the state, 7 the minor faults, 11 and 12 the user and system CPU ticks. Empty when the process is gone.
inline QList<QByteArray> statFields(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// The program to measure, GLINTFRAME_BINARY (the RelWithDebInfo build by default).
inline QString binary() {
    return qEnvironmentVariable("GLINTFRAME_BINARY", QStringLiteral("build/RelWithDebInfo/src/glintframe"));
}

// Whether there is an X display and a program to drive; says what is missing otherwise.
inline bool canRun() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display\n");
        return false;
    }
    if (!QFileInfo(binary()).isExecutable()) {
        std::fprintf(stderr, "set GLINTFRAME_BINARY to the program to measure\n");
        return false;
    }
    return true;
}

} // namespace ProgramUnderTest
