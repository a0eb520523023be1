#pragma once

// The chat rules that the chat window shares with the AI actions and the quick chat (provider
// factory, model choice, prompt building, titles, the attachment sheet, the deletion question). They
// are kept here in their smallest form until the shared chat core takes them over.

#include "ai/chat/AIChatContext.h"
#include "ai/providers/AIModelInfo.h"
#include "history/AIChatMessage.h"
#include "history/AIChatSession.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <tuple>

class QWidget;

namespace AIChatCore {
std::shared_ptr<AIProvider> makeProvider(const QString& providerID);
std::optional<QString> resolveChatModelID(const std::optional<QString>& storedID, const QList<AIModelInfo>& models,
                                          const QStringList& favorites, bool requiresVision, bool isAvailable);
// The context of a new chat (absent context), or the given one with no messages yet built.
std::tuple<AIChatContext, std::optional<AIChatSession>, std::optional<QList<AIChatMessage>>>
makeDefaultChatContext(const AIChatContext* context);
AIChatContext makeChatContextFromSession(const AIChatSession& session, const QList<AIChatMessage>& messages,
                                         const std::optional<QString>& captureSessionID);
QList<AIChatMessage> makeInitialChatTranscript(const AIChatContext& context);
QList<AIProviderMessage> makeFollowUpProviderMessages(const AIChatContext& context,
                                                      const QList<AIChatMessage>& messages);
QString makeChatTitle(const QString& text);
QString makeChatPreview(const QList<AIChatMessage>& messages);
// One PNG standing for several images (a contact sheet); none when it cannot be made. Pure: safe to
// run on the pool.
std::optional<QByteArray> combineChatAttachmentImages(const QList<QByteArray>& images);
bool chatModelSupportsVision(const QString& providerID, const QString& model,
                             const std::optional<QList<AIModelInfo>>& models = std::nullopt);
QString chatModelDisplayName(const QString& model);
// Asks before a destructive deletion unless the user turned the question off.
using ConfirmDeletion = std::function<bool(QWidget* parent, const QString& message, const QString& informative,
                                           const QString& confirmTitle)>;
bool confirmDestructiveDeletion(QWidget* parent, const QString& message, const QString& informative,
                                const QString& confirmTitle);
} // namespace AIChatCore
