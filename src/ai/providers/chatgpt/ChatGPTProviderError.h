#pragma once

#include "core/AnswerStream.h"
#include "platform/UserFacingError.h"

// The errors of the ChatGPT stack; the message is what the user reads.
class ChatGPTProviderError : public UserFacingError {
public:
    enum class Kind {
        launchFailed,
        server,
        turnFailed,
        codexUnavailable,
        notConnected,
        apiKeyAccount,
        invalidResponse
    };

    static ChatGPTProviderError launchFailed(const QString& message) {
        return {Kind::launchFailed, QStringLiteral("Could not start the Codex runtime: ") + message};
    }
    static ChatGPTProviderError server(const QString& message) { return {Kind::server, message}; }
    static ChatGPTProviderError turnFailed(const QString& message) { return {Kind::turnFailed, message}; }
    static ChatGPTProviderError codexUnavailable() {
        return {Kind::codexUnavailable, QStringLiteral("Install the Codex CLI to connect ChatGPT.")};
    }
    static ChatGPTProviderError notConnected() {
        return {Kind::notConnected, QStringLiteral("Connect ChatGPT in Settings → Providers.")};
    }
    static ChatGPTProviderError apiKeyAccount() {
        return {Kind::apiKeyAccount, QStringLiteral("Codex is using an API key. Connect ChatGPT in Settings → "
                                                    "Providers to use your subscription.")};
    }
    static ChatGPTProviderError invalidResponse() {
        return {Kind::invalidResponse, QStringLiteral("The Codex runtime returned an invalid response.")};
    }

    Kind kind() const { return kind_; }

private:
    ChatGPTProviderError(Kind kind, const QString& message) : UserFacingError(message), kind_(kind) {}
    Kind kind_;
};

// A stopped operation (the user stopped it, the runtime interrupted the turn, or the service shut down)
// ends the way every stopped answer stream ends; it is never shown as an error.
using ChatGPTCancelledError = AnswerStreamCancelled;
