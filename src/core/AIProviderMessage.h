#pragma once

// Plain values with no dependencies beyond Qt Core, so that the cloud client can send them without
// knowing any provider (see AnswerStream.h).

#include <QByteArray>
#include <QString>
#include <optional>

enum class AIProviderMessageRole { system, user, assistant };

namespace AIProviderMessageRoles {
inline QString rawValue(AIProviderMessageRole role) {
    switch (role) {
    case AIProviderMessageRole::system:
        return QStringLiteral("system");
    case AIProviderMessageRole::user:
        return QStringLiteral("user");
    case AIProviderMessageRole::assistant:
        return QStringLiteral("assistant");
    }
    return {};
}
// Exact and case-sensitive.
inline std::optional<AIProviderMessageRole> fromRawValue(const QString& raw) {
    for (auto role : {AIProviderMessageRole::system, AIProviderMessageRole::user, AIProviderMessageRole::assistant})
        if (rawValue(role) == raw)
            return role;
    return std::nullopt;
}
} // namespace AIProviderMessageRoles

// One message of a conversation handed to a provider. The image is normally PNG; providers that need
// the exact type detect it from the bytes.
struct AIProviderMessage {
    AIProviderMessageRole role = AIProviderMessageRole::user;
    QString text;
    std::optional<QByteArray> imagePNG;
    bool operator==(const AIProviderMessage&) const = default;
};
