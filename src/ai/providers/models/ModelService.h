#pragma once

#include "ai/providers/AIModelInfo.h"
#include "ai/providers/AIProviderID.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>

class UserDefaults;

// The per-provider model catalogue every AI feature reads: the last non-empty fetched list of each
// provider (kept in the settings store), the user's favourites and chat choice, the reasoning efforts
// a model offers, and a built-in list when nothing usable is cached. A cached list is decoded once
// after it changes, not on every read.
class ModelService {
public:
    static constexpr const char* cacheKeyPrefix = "cached_models_";
    static constexpr const char* favoritesKeyPrefix = "favorite_models_";
    static constexpr const char* chatModelKeyPrefix = "chat_selected_model_";
    static constexpr const char* clearedLegacyFavoritesKey = "did_clear_legacy_default_favorites";
    static constexpr const char* ollamaBaseURLKey = "ollama_base_url";
    static constexpr const char* defaultOllamaBaseURL = "http://localhost:11434";

    // Reads and writes the standard settings store (whichever is standard at the time of the call).
    static ModelService& shared();
    // A service over one store; clears the favourites of an old version once per store.
    explicit ModelService(UserDefaults* store);

    // The cached list, or the built-in list when nothing usable is stored. A cloud list holding an id
    // without the "glintframe/" prefix is dropped (and reads as empty).
    QList<AIModelInfo> cachedModels(AIProviderID provider) const;
    void setCachedModels(const QList<AIModelInfo>& models, AIProviderID provider);

    QStringList favoriteModelIDs(AIProviderID provider) const;
    bool isFavorite(const QString& modelID, AIProviderID provider) const;
    // True when the id was added, false when it was removed.
    bool toggleFavorite(const QString& modelID, AIProviderID provider);

    std::optional<QString> selectedChatModelID(AIProviderID provider) const;
    // A blank id removes the choice.
    void setSelectedChatModelID(const QString& modelID, AIProviderID provider);

    // The efforts the cached record reports, in canonical order; the tables when it reports none.
    QList<AIReasoningEffort> reasoningEfforts(AIProviderID provider, const QString& modelID) const;
    // The same rule over a list already at hand (a picker's models).
    static QList<AIReasoningEffort> reasoningEfforts(const QList<AIModelInfo>& models, AIProviderID provider,
                                                     const QString& modelID);
    static QList<AIReasoningEffort> knownReasoningEfforts(AIProviderID provider, const QString& modelID);
    static QList<AIReasoningEffort> openAIReasoningEfforts(const QString& lowerModelID);
    static QList<AIReasoningEffort> anthropicReasoningEfforts(const QString& lowerModelID);
    static QList<AIModelInfo> defaultModels(AIProviderID provider);

    // Fetches the provider's list; a non-empty list is cached and returned, an empty one gives the
    // cached list. Errors (ModelListError, UserFacingError) reach the caller and leave the cache alone.
    QCoro::Task<QList<AIModelInfo>> fetchModels(AIProviderID provider);
    // The cloud catalogue alone, stored nowhere (the launch refresh stores it).
    QCoro::Task<QList<AIModelInfo>> fetchCloudModels();

    // Where the ChatGPT list comes from: the ChatGPT service fills this seam.
    using ModelLister = std::function<QCoro::Task<QList<AIModelInfo>>()>;
    void setChatGPTModelLister(ModelLister lister);

    // The list format of the cache: a JSON array of model objects; absent optional fields are left out.
    static QByteArray encodeModels(const QList<AIModelInfo>& models);
    // None when any element is unreadable.
    static std::optional<QList<AIModelInfo>> decodeModels(const QByteArray& json);

private:
    ModelService() = default;
    UserDefaults& store() const;
    void clearLegacyFavorites();
    QString ollamaBaseURL() const;

    UserDefaults* store_ = nullptr;
    ModelLister chatGPTLister_;

    // The last decoded list per cache key, with the bytes it came from.
    struct Decoded {
        QByteArray bytes;
        std::optional<QList<AIModelInfo>> models;
    };
    mutable QMutex mutex_;
    mutable QHash<QString, Decoded> decoded_;
};
