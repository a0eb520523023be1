#pragma once

#include <optional>

struct AIChatContext;

// Opens the AI chat window, with or without a starting context.
namespace AIChatManager {
void openChat(const AIChatContext* context = nullptr);
} // namespace AIChatManager
