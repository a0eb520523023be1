#pragma once

#include "ai/providers/AIChatContext.h"
#include "support/ScriptedChatProvider.h"

#include <memory>

// The context a quick chat gets in the tests: a scripted provider with a vision model.
inline AIChatContext scriptedContext(std::shared_ptr<ScriptedChatProvider> provider, const QByteArray& png,
                                     const QString& model = QStringLiteral("vision-model")) {
    AIChatContext context;
    context.providerID = QStringLiteral("openrouter");
    context.provider = std::move(provider);
    context.model = model;
    context.imagePNG = png;
    return context;
}
