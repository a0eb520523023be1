#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// One image waiting in the composer tray, with the capture session it came from (none for files and
// pasted images).
struct AIChatPendingAttachment {
    QByteArray data;
    std::optional<QString> sessionID;
    bool operator==(const AIChatPendingAttachment&) const = default;
};
