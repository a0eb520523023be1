#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The link between the agent runtime and the user's account, as the runtime last reported it.
struct ChatGPTAccountState {
    enum class Kind { connected, signedOut, apiKey };
    Kind kind = Kind::signedOut;
    std::optional<QString> email; // connected only; the runtime may not know it
    QString planType;             // connected only; "unknown" when the runtime gave none

    static ChatGPTAccountState connected(std::optional<QString> email, QString planType) {
        return {Kind::connected, std::move(email), std::move(planType)};
    }
    static ChatGPTAccountState signedOut() { return {}; }
    static ChatGPTAccountState apiKey() { return {Kind::apiKey, std::nullopt, QString()}; }
    bool isConnected() const { return kind == Kind::connected; }
    bool operator==(const ChatGPTAccountState&) const = default;
};

// A browser sign-in the runtime started: its id and the page the user finishes it on.
struct ChatGPTLogin {
    QString id;
    QUrl url;
};

// Reading the runtime's account and model answers, and naming plans. Decoding failures throw
// ChatGPTProviderError::invalidResponse; unknown members are ignored.
namespace ChatGPTAccount {
inline constexpr const char* planTypeKey = "chatgpt_plan_type";
inline constexpr const char* defaultModelKey = "chatgpt_default_model";
inline constexpr const char* priceDisplay = "Included with ChatGPT plan";

ChatGPTAccountState stateFromAccountRead(const QJsonValue& result);
// The sign-in page must be https, or http on this computer's loopback address.
ChatGPTLogin loginFromLoginStart(const QJsonValue& result);
bool isSafeSignInUrl(const QUrl& url);
// The models in the runtime's order, each "Included with ChatGPT plan", with the efforts the program
// knows (others are dropped); the id of the first model marked default, if any, goes to defaultModelID.
QList<AIModelInfo> modelsFromModelList(const QJsonValue& result, std::optional<QString>* defaultModelID = nullptr);
// The plan's display name for a connected state; none otherwise. Unknown plans are shown plainly.
std::optional<QString> planDisplayName(const ChatGPTAccountState& state);
// The state the settings remember, used until the runtime has been asked.
ChatGPTAccountState storedState();
} // namespace ChatGPTAccount
