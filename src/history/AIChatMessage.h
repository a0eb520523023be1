#pragma once

#include "core/AIUsage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

enum class AIChatRole { user, assistant };

inline QString rawValue(AIChatRole role) {
    return role == AIChatRole::user ? QStringLiteral("user") : QStringLiteral("assistant");
}

// Exact and case-sensitive: "user" and "assistant" only.
inline std::optional<AIChatRole> aiChatRoleFromRawValue(const QString& raw) {
    if (raw == QLatin1String("user"))
        return AIChatRole::user;
    if (raw == QLatin1String("assistant"))
        return AIChatRole::assistant;
    return std::nullopt;
}

// One chat message as the chat window, the quick chat and the history store exchange it.
struct AIChatMessage {
    QUuid id = QUuid::createUuid();
    AIChatRole role = AIChatRole::user;
    QString text;
    std::optional<QByteArray> imagePNG;
    QList<QByteArray> attachments;
    bool includesImageInRequest = false;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    std::optional<AIUsage> usage;
    std::optional<QString> model;
    bool operator==(const AIChatMessage&) const = default;
};
