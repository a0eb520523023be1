#pragma once

#include <functional>

struct AIChatContext;

// The way into the chat window for rooms that sit below or beside the chat (the capture delivery, the
// answer card of an AI action). The chat room is connected by the application at launch; until then a
// request is only traced.
namespace ChatLauncher {
using Handler = std::function<void(const AIChatContext* context)>;
void setHandler(Handler handler);
// Opens the chat, with the context to continue from (nullptr: a fresh chat).
void open(const AIChatContext* context = nullptr);
} // namespace ChatLauncher
