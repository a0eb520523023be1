#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The AI providers in their fixed order; the raw value is what settings and history store.
enum class AIProviderID { glintframe, chatgpt, openrouter, openai, anthropic, ollama };

namespace AIProviders {
inline constexpr const char* activeProviderKey = "active_ai_provider";
inline constexpr const char* chatGPTConnectedKey = "chatgpt_connected";

QList<AIProviderID> allCases();
QString rawValue(AIProviderID id);
std::optional<AIProviderID> fromRawValue(const QString& raw);
// "Glintframe Cloud", "ChatGPT", "OpenRouter", "OpenAI", "Anthropic", "Ollama (Local)".
QString displayName(AIProviderID id);
// The line under the name in the Providers pane.
QString subtitle(AIProviderID id);
// The icon's symbol name (see IconSet).
QString symbolName(AIProviderID id);
// Where the user gets an API key; none for providers without keys.
std::optional<QUrl> keyPageURL(AIProviderID id);

// The own cloud: signed in; chatgpt: linked account; key providers: a non-blank key in the keyring;
// ollama: always.
bool isConfigured(AIProviderID id);
// Whether this version can send the provider a request at all. Ollama cannot yet: its requests are
// refused here rather than sent anywhere, so nothing may choose it, and wherever it is listed it says so.
bool canAnswer(AIProviderID id);
// Enabled, configured and able to answer: what may be offered as a choice or chosen for the user.
bool isUsable(AIProviderID id);
// "provider_<id>_enabled"; absent means enabled.
bool isEnabled(AIProviderID id);
void setEnabled(AIProviderID id, bool enabled);
// The provider AI actions use: `active_ai_provider`, absent or unknown meaning the own cloud.
AIProviderID activeProvider();
} // namespace AIProviders

// A provider's state as the Providers pane shows it on its pill.
enum class ProviderSettingsStatus { isDefault, ready, needsSetup, off, unavailable };

namespace ProviderSettingsStatuses {
// Off when disabled, whatever else holds; needs setup when not configured (even as the default);
// unavailable when set up but this version cannot send it requests.
ProviderSettingsStatus status(bool enabled, bool configured, bool isDefault, bool canAnswer = true);
QString title(ProviderSettingsStatus status);
} // namespace ProviderSettingsStatuses
