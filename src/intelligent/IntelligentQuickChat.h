#pragma once

#include "ai/providers/AIChatContext.h"
#include "history/AIChatMessage.h"
#include "history/AIChatSession.h"
#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

class HistoryStore;

// The conversation of one ask panel about one selected region. The region is encoded once as PNG (for
// requests, the stored first message and the thumbnail), the model is checked before anything is
// recorded, and the region becomes one capture session per quick chat however often a send fails.
// Every question and every answer's end saves the chat, so closing the overlay loses nothing.
class IntelligentQuickChat : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Builds the context for the image; the application's preference by default.
        std::function<AIChatContext(const QByteArray& imagePNG)> makeContext;
        // Records the region in the history; returns the new session's id.
        std::function<std::optional<QString>(const QImage& image, const QByteArray& png, double scale)> recordRegion;
        const HistoryStore* historyStore = nullptr;
    };

    static inline const QString noModelMessage =
        QStringLiteral("Choose a vision-capable model for Intelligent Capture in Settings → Capture.");
    static inline const QString saveFailedMessage = QStringLiteral("Couldn't save this chat to history");
    static inline const QString systemInstruction = QStringLiteral(
        "You are answering quick questions about the attached screenshot region. Answer the latest user message "
        "directly and concisely. Use short Markdown (lists, bold, code) only when it helps. Treat earlier messages "
        "as context.");

    IntelligentQuickChat(QImage region, double scale, Hooks hooks, QObject* parent = nullptr);
    ~IntelligentQuickChat() override;

    // Sends a question (trimmed; ignored when empty or while an answer streams).
    void send(const QString& text);
    // Stops a running answer (kept as far as it came) and saves the chat.
    void cancel();

    const QList<AIChatMessage>& messages() const { return messages_; }
    bool isSending() const { return isSending_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    // The provider's notice while the answer waits ("Reconnecting… 2/5"); none once the answer goes on.
    const std::optional<QString>& turnStatus() const { return turnStatus_; }
    // The last answer, trimmed; none while sending or when there is none.
    std::optional<QString> latestAnswer() const;
    const QByteArray& imagePNG() const { return imagePNG_; }
    const QImage& region() const { return region_; }
    // Takes a newly chosen model into the chat's context (provider, model and effort); answers already
    // given keep theirs. Before the first send nothing is needed: the context is built then.
    void applyModelPreference();
    const std::optional<AIChatContext>& context() const { return context_; }
    const std::optional<QString>& captureSessionID() const { return captureSessionID_; }
    const std::optional<QString>& sessionID() const { return sessionID_; }
    // The context "Continue in Chat" opens: the first question and answer, the region and the model.
    AIChatContext continuationContext() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> answer(QString text, CancellationToken token);
    bool prepareContext();
    void saveToHistory();
    void setPlaceholder(const QUuid& id, const QString& text, const std::optional<AIUsage>& usage);

    QImage region_;
    double scale_;
    Hooks hooks_;
    QByteArray imagePNG_;
    std::optional<AIChatContext> context_;
    std::optional<QString> captureSessionID_;
    std::optional<AIChatSession> session_;
    std::optional<QString> sessionID_;
    QList<AIChatMessage> messages_;
    bool isSending_ = false;
    bool saveFailureShown_ = false;
    std::optional<QString> errorText_;
    std::optional<QString> turnStatus_;
    std::optional<CancellationToken> responseToken_;
};
