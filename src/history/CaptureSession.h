#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// One recorded capture (table captureSession). ocrText absent means not yet recognised; present and
// empty means recognised with nothing found.
struct CaptureSession {
    QString id;
    QString title;
    QString mode;
    QString imagePath;
    std::optional<QString> exportedPath;
    qint64 width = 0;
    qint64 height = 0;
    double scale = 1.0;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> ocrText;
    bool operator==(const CaptureSession&) const = default;
};

// The legacy record of table historyEntry; the program only ever deletes these rows.
struct HistoryEntry {
    QString id;
    QString actionId;
    QString model;
    QString result;
    QDateTime createdAt;
    bool operator==(const HistoryEntry&) const = default;
};
