#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The model a provider's requests use: the stored choice when it is still offered, else the first
// favourite that is offered, else the first offered model; none when the provider is not available or
// offers nothing. With requiresVision only vision-capable models count as offered.
std::optional<QString> resolveChatModelID(const std::optional<QString>& storedID, const QList<AIModelInfo>& models,
                                          const QStringList& favoriteIDs, bool requiresVision, bool isAvailable);
