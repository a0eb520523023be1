#pragma once

#include <QByteArray>
#include <QString>

// A capture picked from the history for the chat composer: its image as PNG and its session id.
struct AIChatHistoryAttachment {
    QByteArray imagePNG;
    QString sessionID;
    bool operator==(const AIChatHistoryAttachment&) const = default;
};
