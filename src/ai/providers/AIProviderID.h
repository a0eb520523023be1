#pragma once

#include <QList>
#include <QString>
#include <optional>

// The AI providers in their fixed order; the raw value is what settings and history store.
enum class AIProviderID { glintframe, chatgpt, openrouter, openai, anthropic, ollama };

namespace AIProviders {
inline constexpr const char* activeProviderKey = "active_ai_provider";
inline constexpr const char* chatGPTConnectedKey = "chatgpt_connected";

QList<AIProviderID> allCases();
QString rawValue(AIProviderID id);
std::optional<AIProviderID> fromRawValue(const QString& raw);
QString displayName(AIProviderID id);

// The own cloud: signed in; chatgpt: linked account; key providers: a non-blank key in the keyring;
// ollama: always.
bool isConfigured(AIProviderID id);
// "provider_<id>_enabled"; absent means enabled.
bool isEnabled(AIProviderID id);
void setEnabled(AIProviderID id, bool enabled);
// The provider AI actions use: `active_ai_provider`, absent or unknown meaning the own cloud.
AIProviderID activeProvider();
} // namespace AIProviders
