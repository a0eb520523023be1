/*
 * Picks the model id for a request by narrowing the list to usable candidates, then trying the
 * stored choice, the favourites and the first candidate in turn.
 */
#include "ai/providers/ChatModelResolver.h"

#include <algorithm>

std::optional<QString> resolveChatModelID(const std::optional<QString>& storedID, const QList<AIModelInfo>& models,
                                          const QStringList& favoriteIDs, bool requiresVision, bool isAvailable) {
    if (!isAvailable)
        return std::nullopt;
    QList<AIModelInfo> candidates;
    std::copy_if(models.cbegin(), models.cend(), std::back_inserter(candidates),
                 [&](const AIModelInfo& model) { return !requiresVision || model.isVisionCapable; });
    const auto offered = [&](const QString& id) {
        return std::any_of(candidates.cbegin(), candidates.cend(), [&](const AIModelInfo& m) { return m.id == id; });
    };
    if (storedID) {
        const QString trimmed = storedID->trimmed();
        if (!trimmed.isEmpty() && offered(trimmed))
            return trimmed;
    }
    // The order of the favourites decides, not that of the models: favourites b, a with models a,
    // b give b.
    for (const QString& favorite : favoriteIDs)
        if (offered(favorite))
            return favorite;
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first().id;
}
