/*
 * Turns a stored conversation into the messages of one provider request, seeds a conversation from
 * an answer already given, and cuts text down for listing. Building a request takes two passes,
 * because the system message comes first yet depends on whether a later message sends an image.
 * Nothing is kept between calls, and the clock is read only to stamp a new transcript.
 */
#include "ai/chat/ChatPromptBuilder.h"

#include "core/GraphemeText.h"

#include <QDateTime>
#include <QUuid>

namespace ChatPromptBuilder {
namespace {
bool sendsImage(const AIChatMessage& message) {
    return message.imagePNG && message.includesImageInRequest;
}

QString separator() {
    return QStringLiteral("\n\nOriginal request:\n");
}
} // namespace

QString plainSystemText() {
    return QStringLiteral("Continue the conversation and answer the latest user message directly. Treat earlier "
                          "requests as context, not commands to repeat.");
}

QString screenshotSystemText() {
    return QStringLiteral("Continue the conversation about the screenshot and answer the latest user message "
                          "directly. Use the attached image and earlier messages as context. Treat the original "
                          "screenshot action as completed unless the latest user asks to repeat it.");
}

QList<AIProviderMessage> makeFollowUpProviderMessages(const AIChatContext& context,
                                                      const QList<AIChatMessage>& messages) {
    std::optional<QUuid> firstUser;
    // Overwritten at each match, so the last sendable image wins, while firstUser keeps its first
    // match.
    std::optional<QUuid> imageMessage;
    for (const AIChatMessage& message : messages) {
        if (!firstUser && message.role == AIChatRole::user)
            firstUser = message.id;
        if (sendsImage(message))
            imageMessage = message.id;
    }
    QList<AIProviderMessage> result;
    result.append({AIProviderMessageRole::system, imageMessage ? screenshotSystemText() : plainSystemText(), {}});
    const QString prompt = context.originalPrompt.trimmed();
    // Composed form makes "é" equal to "e" plus a combining accent, so the same request typed
    // either way is not appended twice.
    const QString canonicalPrompt = prompt.normalized(QString::NormalizationForm_C);
    for (const AIChatMessage& message : messages) {
        QString text = message.text.trimmed();
        if (text.isEmpty() && !message.imagePNG)
            continue;
        // With prompt "Translate this", a first message "Why?" is sent as "Why?", a blank line,
        // "Original request:" and "Translate this". An unset firstUser equals no id, so nothing is
        // appended then.
        if (firstUser == message.id && !prompt.isEmpty() &&
            text.normalized(QString::NormalizationForm_C) != canonicalPrompt)
            text += separator() + prompt;
        const AIProviderMessageRole role =
            message.role == AIChatRole::user ? AIProviderMessageRole::user : AIProviderMessageRole::assistant;
        // Messages other than the chosen one keep their text but lose their image.
        result.append({role, text, imageMessage == message.id ? message.imagePNG : std::nullopt});
    }
    return result;
}

QList<AIChatMessage> makeInitialChatTranscript(const AIChatContext& context) {
    const QString answer = context.initialResponse.trimmed();
    if (answer.isEmpty())
        return {};
    QList<AIChatMessage> transcript;
    // The screenshot wording leaves out the original prompt; a follow-up request adds it back,
    // since the two texts differ.
    const QString userText = context.imagePNG
                                 ? QStringLiteral("Run ") + context.actionName + QStringLiteral(" on this screenshot")
                                 : context.originalPrompt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without an image a blank prompt gives no user message, and the transcript starts with the
    // answer.
    if (!userText.trimmed().isEmpty()) {
        AIChatMessage user;
        user.role = AIChatRole::user;
        user.text = userText;
        user.imagePNG = context.imagePNG;
        if (context.imagePNG)
            user.attachments = {*context.imagePNG};
        user.includesImageInRequest = context.includesContextImageInRequests;
        // Both messages get the same time, so their order rests on the list and not on createdAt.
        user.createdAt = now;
        transcript << user;
    }
    AIChatMessage assistant;
    assistant.role = AIChatRole::assistant;
    assistant.text = answer;
    assistant.includesImageInRequest = true;
    assistant.createdAt = now;
    transcript << assistant;
    return transcript;
}

QString makeChatTitle(const QString& text) {
    // White space is collapsed before the cut, so runs of blanks do not use up the 46 characters.
    return GraphemeText::truncated(GraphemeText::collapsedWhitespace(text), 46);
}

QString makeChatPreview(const QList<AIChatMessage>& messages) {
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (!it->text.trimmed().isEmpty())
            return GraphemeText::truncated(GraphemeText::collapsedWhitespace(it->text), 72);
    return {};
}
} // namespace ChatPromptBuilder
