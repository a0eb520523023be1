#pragma once

#include "ai/providers/AIProvider.h"
#include "platform/UserFacingError.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <qcorotask.h>

class HttpClient;

// An error of the OpenRouter provider: the domain "OpenRouter", the HTTP status as code (401 for a
// refused key, 400 for an empty one) and the text shown to the user.
class OpenRouterError : public UserFacingError {
public:
    OpenRouterError(int code, const QString& message) : UserFacingError(message), code_(code) {}
    static QString domain() { return QStringLiteral("OpenRouter"); }
    int code() const noexcept { return code_; }

private:
    int code_;
};

// What the key check learns about a key; every field may be absent.
struct OpenRouterKeyInfo {
    std::optional<QString> label;
    std::optional<double> usage;
    std::optional<double> limit;
    std::optional<bool> isFreeTier;
    std::optional<qint64> rateLimitRequests;
    std::optional<QString> rateLimitInterval;
};

// Answers with the user's own OpenRouter key through its chat-completions API, read as server-sent
// events. Images go as data URLs of a type OpenRouter accepts.
class OpenRouterProvider final : public AIProvider {
public:
    explicit OpenRouterProvider(QString apiKey, HttpClient* http = nullptr);

    AIAnswerStream streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                  std::optional<AIReasoningEffort> effort) override;
    AIAnswerStream streamChat(QList<AIProviderMessage> messages, QString model,
                              std::optional<AIReasoningEffort> effort) override;

    // The key check of the Providers pane.
    static QCoro::Task<OpenRouterKeyInfo> fetchKeyInfo(QString apiKey, HttpClient* http = nullptr);

    // A key as stored and sent: every white-space character removed (keys hold none, pasted ones often
    // do). Throws OpenRouterError 400 for an empty key or one with control characters.
    static QString normalizedKey(const QString& key);
    // Saves the normalised key in the keyring; throws OpenRouterError or the keyring's error.
    static void saveKey(const QString& key);
    // The stored key, normalised; none when absent or blank.
    static std::optional<QString> storedKey();

    static QUrl chatCompletionsURL();
    static QUrl keyURL();

private:
    QString apiKey_;
    HttpClient* http_;
};
