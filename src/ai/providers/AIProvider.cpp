/*
 * Reduces a conversation to one prompt and one image and hands them to streamResponse, so a
 * provider that implements only that can still chat.
 */
#include "ai/providers/AIProvider.h"

#include <QStringList>

AIAnswerStream AIProvider::streamChat(QList<AIProviderMessage> messages, QString model,
                                      std::optional<AIReasoningEffort> effort) {
    return streamResponse(lastImage(messages), renderChatPrompt(messages), std::move(model), effort);
}

QString AIProvider::renderChatPrompt(const QList<AIProviderMessage>& messages) {
    QStringList blocks;
    blocks.reserve(messages.size());
    for (const AIProviderMessage& message : messages) {
        const QString role = AIProviderMessageRoles::rawValue(message.role);
        // Raises just the first letter: role "user" with text "Hi" gives "User: Hi".
        blocks << role.left(1).toUpper() + role.mid(1) + QStringLiteral(": ") + message.text;
    }
    return blocks.join(QStringLiteral("\n\n"));
}

std::optional<QByteArray> AIProvider::lastImage(const QList<AIProviderMessage>& messages) {
    // Walks from the newest message back, so an older image is used only when no later message has
    // one.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->imagePNG)
            return it->imagePNG;
    return std::nullopt;
}
