#pragma once

#include <QByteArray>
#include <QFile>

// The test process's own memory, from /proc/self: how much it holds now and at its peak.
namespace ProcessMemory {
// A field of /proc/self/status in KiB (VmRSS, VmHWM), or -1.
inline qint64 kb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak (VmHWM) afresh; false where that is refused (the peak since start serves then).
inline bool resetPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    clearRefs.close();
    return reset;
}
} // namespace ProcessMemory
