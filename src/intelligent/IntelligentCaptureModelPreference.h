#pragma once

#include "ai/providers/AIChatContext.h"
#include "core/AIReasoningEffort.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The provider, model and effort intelligent capture asks with, kept apart from the chat window's
// choice. Nothing is cached: every call reads the user defaults.
struct IntelligentCaptureModelPreference {
    QString provider; // an AIProviderID raw value as stored
    QString model;
    AIReasoningEffort reasoningEffort = AIReasoningEffort::low;
    bool operator==(const IntelligentCaptureModelPreference&) const = default;
};

namespace IntelligentCaptureModelPreferences {
inline constexpr const char* providerKey = "intelligent_capture_provider";
inline constexpr const char* modelKey = "intelligent_capture_model";
inline constexpr const char* reasoningEffortKey = "intelligent_capture_reasoning_effort";
inline constexpr const char* didChangeNotification = "IntelligentCaptureModelPreferencesDidChange";

// What the user stored; none when provider or model is missing or empty.
std::optional<IntelligentCaptureModelPreference> load();
// Whether a stored preference can answer now (its provider known, configured, enabled and one this
// version can send requests to).
bool isUsable(const std::optional<IntelligentCaptureModelPreference>& stored);
// The choice in force: the stored one when usable, else the active provider (the own cloud when that
// cannot answer) with a vision model.
IntelligentCaptureModelPreference current();
// Stores (or with none clears) all three keys and posts the change, also when nothing changed.
void save(const std::optional<IntelligentCaptureModelPreference>& preference);
// The context every intelligent-capture request starts from.
AIChatContext makeChatContext(const std::optional<QByteArray>& imagePNG,
                              const std::optional<QString>& captureSessionID);
} // namespace IntelligentCaptureModelPreferences
