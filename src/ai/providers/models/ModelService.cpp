/*
 * Keeps model lists, favourites and the chat choice in the settings store, under keys made of a
 * prefix and the provider's raw value. A fetch asks the provider's source for a list, writes it to
 * the store as JSON and returns it; readers get it back through a decoded copy held in memory.
 * That copy is checked against the stored bytes on each read, so writers have nothing to
 * invalidate. The mutex guards only this in-memory copy, not the store or the ChatGPT lister.
 */
#include "ai/providers/models/ModelService.h"

#include "ai/providers/models/ModelListFetchers.h"
#include "core/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {
// Prefix and raw value together name the stored setting, so changing either one leaves earlier
// lists, favourites and choices behind under the old key.
QString key(const char* prefix, AIProviderID provider) {
    return QLatin1String(prefix) + AIProviders::rawValue(provider);
}

// The key names are the stored format and must match those in decodeModel(); a renamed required
// key makes every list already stored unreadable.
QJsonObject encodeModel(const AIModelInfo& m) {
    QJsonObject o{{QStringLiteral("id"), m.id},
                  {QStringLiteral("name"), m.name},
                  {QStringLiteral("provider"), m.provider},
                  {QStringLiteral("isVisionCapable"), m.isVisionCapable}};
    if (m.contextLength)
        o.insert(QStringLiteral("contextLength"), *m.contextLength);
    if (m.promptPrice)
        o.insert(QStringLiteral("promptPrice"), *m.promptPrice);
    if (m.completionPrice)
        o.insert(QStringLiteral("completionPrice"), *m.completionPrice);
    if (m.priceDisplay)
        o.insert(QStringLiteral("priceDisplay"), *m.priceDisplay);
    // An empty effort list is written as an empty array, unlike an unset one, which is left out.
    // reasoningEfforts() treats them differently: the first means no efforts, the second falls
    // back to the tables.
    if (m.supportedReasoningEfforts) {
        QJsonArray efforts;
        for (AIReasoningEffort e : *m.supportedReasoningEfforts)
            efforts.append(AIReasoningEfforts::rawValue(e));
        o.insert(QStringLiteral("supportedReasoningEfforts"), efforts);
    }
    return o;
}

// A missing key reads as undefined and an explicit null as null; both leave an optional field
// unset instead of failing the list.
bool isAbsent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// Strict: a required key of the wrong type, an optional key of the wrong type or an unknown effort
// makes the element, and so the whole list, unreadable.
std::optional<AIModelInfo> decodeModel(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QStringLiteral("id")), name = o.value(QStringLiteral("name")),
                     provider = o.value(QStringLiteral("provider")),
                     vision = o.value(QStringLiteral("isVisionCapable"));
    if (!id.isString() || !name.isString() || !provider.isString() || !vision.isBool())
        return std::nullopt;
    AIModelInfo m{id.toString(), name.toString(), provider.toString(), vision.toBool()};

    const QJsonValue context = o.value(QStringLiteral("contextLength"));
    if (!isAbsent(context)) {
        // Accepts whole numbers only. toInteger() returns 0 for a fraction, so 8192.5 is compared
        // with 0 and rejected, while 8192.0 equals 8192 and passes.
        if (!context.isDouble() || context.toDouble() != static_cast<double>(context.toInteger()))
            return std::nullopt;
        m.contextLength = context.toInteger();
    }
    // Both prices follow the same rule, so the loop pairs each key with a pointer to the member it
    // fills.
    for (const auto& [name, field] : {std::pair{"promptPrice", &AIModelInfo::promptPrice},
                                      std::pair{"completionPrice", &AIModelInfo::completionPrice}}) {
        const QJsonValue price = o.value(QLatin1String(name));
        if (isAbsent(price))
            continue;
        if (!price.isDouble())
            return std::nullopt;
        m.*field = price.toDouble();
    }
    const QJsonValue display = o.value(QStringLiteral("priceDisplay"));
    if (!isAbsent(display)) {
        if (!display.isString())
            return std::nullopt;
        m.priceDisplay = display.toString();
    }
    const QJsonValue efforts = o.value(QStringLiteral("supportedReasoningEfforts"));
    if (!isAbsent(efforts)) {
        if (!efforts.isArray())
            return std::nullopt;
        QList<AIReasoningEffort> list;
        for (const QJsonValue& e : efforts.toArray()) {
            const auto effort = AIReasoningEfforts::fromRawValue(e.toString());
            if (!e.isString() || !effort)
                return std::nullopt;
            list.append(*effort);
        }
        m.supportedReasoningEfforts = list;
    }
    return m;
}
} // namespace

ModelService& ModelService::shared() {
    // Built once, on first use, and not deleted, so the service can still be used while other
    // static objects are being destroyed at exit. The private default constructor does no
    // clearing, so it is done here.
    static ModelService* service = [] {
        auto* s = new ModelService;
        s->clearLegacyFavorites();
        return s;
    }();
    return *service;
}

ModelService::ModelService(UserDefaults* store) : store_(store) {
    clearLegacyFavorites();
}

UserDefaults& ModelService::store() const {
    // A null store_ looks up the standard store on every call instead of holding on to the one
    // found first.
    return store_ ? *store_ : UserDefaults::standard();
}

void ModelService::clearLegacyFavorites() {
    UserDefaults& d = store();
    if (d.boolValue(QLatin1String(clearedLegacyFavoritesKey)))
        return;
    for (AIProviderID provider : AIProviders::allCases())
        d.remove(key(favoritesKeyPrefix, provider));
    // Set after the removals, so a run cut short in between clears again next time. Once it is
    // set, favourites the user adds later are left alone.
    d.setValue(QLatin1String(clearedLegacyFavoritesKey), true);
}

QByteArray ModelService::encodeModels(const QList<AIModelInfo>& models) {
    QJsonArray array;
    for (const AIModelInfo& m : models)
        array.append(encodeModel(m));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<AIModelInfo>> ModelService::decodeModels(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // The top level must be an array. An empty array is valid and gives an empty list, not a
    // failure.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<AIModelInfo> models;
    const QJsonArray array = doc.array();
    models.reserve(array.size());
    for (const QJsonValue& v : array) {
        auto m = decodeModel(v);
        if (!m)
            return std::nullopt;
        models.append(std::move(*m));
    }
    return models;
}

// Although const, this can write: it refreshes the decoded copy and may remove an unusable cloud
// list from the store.
QList<AIModelInfo> ModelService::cachedModels(AIProviderID provider) const {
    const QString cacheKey = key(cacheKeyPrefix, provider);
    const QByteArray bytes = store().dataValue(cacheKey);
    if (bytes.isEmpty())
        return defaultModels(provider);
    std::optional<QList<AIModelInfo>> models;
    {
        // Decoding happens under the lock, so threads asking for the same new bytes do not parse
        // them twice. The list is copied out before unlocking because another thread may replace
        // the entry or rehash the table.
        QMutexLocker lock(&mutex_);
        auto it = decoded_.find(cacheKey);
        // Checking for a shared buffer is quick and spares the full byte comparison when the store
        // hands out the same data. A failed decode is remembered too, so broken bytes are not
        // parsed again until they change.
        if (it == decoded_.end() || !(it->bytes.isSharedWith(bytes) || it->bytes == bytes))
            it = decoded_.insert(cacheKey, Decoded{bytes, decodeModels(bytes)});
        models = it->models;
    }
    // Unreadable and empty lists both give the built-in list, so a stored "[]" has the same effect
    // as no entry.
    if (!models || models->isEmpty())
        return defaultModels(provider);
    if (provider == AIProviderID::glintframe) {
        // One id without the prefix discards the whole list. This read returns an empty list; a
        // later read that finds no stored bytes returns the built-in one.
        for (const AIModelInfo& m : *models) {
            if (!m.id.startsWith(QLatin1String("glintframe/"))) {
                // A list from before the cloud named its models with its own prefix: unusable.
                store().remove(cacheKey);
                return {};
            }
        }
    }
    return *models;
}

void ModelService::setCachedModels(const QList<AIModelInfo>& models, AIProviderID provider) {
    // No need to touch decoded_: the next cachedModels() call sees different bytes and decodes
    // them again.
    store().setValue(key(cacheKeyPrefix, provider), encodeModels(models));
}

QStringList ModelService::favoriteModelIDs(AIProviderID provider) const {
    QStringList ids;
    for (const QVariant& v : store().arrayValue(key(favoritesKeyPrefix, provider)))
        if (v.typeId() == QMetaType::QString)
            ids.append(v.toString());
    return ids;
}

bool ModelService::isFavorite(const QString& modelID, AIProviderID provider) const {
    return favoriteModelIDs(provider).contains(modelID);
}

bool ModelService::toggleFavorite(const QString& modelID, AIProviderID provider) {
    QStringList ids = favoriteModelIDs(provider);
    const bool added = !ids.contains(modelID);
    // New favourites go to the end, so the stored order is the order in which they were added.
    if (added)
        ids.append(modelID);
    else
        ids.removeOne(modelID);
    QVariantList list;
    for (const QString& id : ids)
        list.append(id);
    // An empty array, not a missing key, once the last favourite goes.
    store().setValue(key(favoritesKeyPrefix, provider), QVariant(list));
    return added;
}

std::optional<QString> ModelService::selectedChatModelID(AIProviderID provider) const {
    const auto text = store().stringValue(key(chatModelKeyPrefix, provider));
    // A stored choice of nothing but blanks counts as no choice, and the result is trimmed even if
    // the stored text was not.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

void ModelService::setSelectedChatModelID(const QString& modelID, AIProviderID provider) {
    const QString trimmed = modelID.trimmed();
    if (trimmed.isEmpty())
        store().remove(key(chatModelKeyPrefix, provider));
    else
        store().setValue(key(chatModelKeyPrefix, provider), trimmed);
}

QList<AIReasoningEffort> ModelService::reasoningEfforts(AIProviderID provider, const QString& modelID) const {
    return reasoningEfforts(cachedModels(provider), provider, modelID);
}

// The first record with the id decides. Efforts it reports are returned even when that list is
// empty; a record that reports none, or an id not in the list, goes to knownReasoningEfforts().
QList<AIReasoningEffort> ModelService::reasoningEfforts(const QList<AIModelInfo>& models, AIProviderID provider,
                                                        const QString& modelID) {
    for (const AIModelInfo& m : models) {
        if (m.id != modelID)
            continue;
        if (!m.supportedReasoningEfforts)
            break;
        QList<AIReasoningEffort> ordered;
        // Walking allCases() instead of the record's own list gives the canonical order and drops
        // duplicates: a record listing one effort twice yields it once.
        for (AIReasoningEffort e : AIReasoningEfforts::allCases())
            if (m.supportedReasoningEfforts->contains(e))
                ordered.append(e);
        return ordered;
    }
    return knownReasoningEfforts(provider, modelID);
}

// Must be called before fetchModels() is used for ChatGPT, which throws while no lister is set. Do
// not replace the lister during a running fetch: a coroutine lambda reads its captures from the
// stored function object, which the assignment destroys.
void ModelService::setChatGPTModelLister(ModelLister lister) {
    chatGPTLister_ = std::move(lister);
}

QString ModelService::ollamaBaseURL() const {
    const auto stored = store().stringValue(QLatin1String(ollamaBaseURLKey));
    // Only a missing setting gives the default address; stored text is returned as it is, without
    // trimming or checking.
    return stored ? *stored : QString::fromLatin1(defaultOllamaBaseURL);
}

QCoro::Task<QList<AIModelInfo>> ModelService::fetchCloudModels() {
    auto models = co_await ModelListFetchers::fetchCloudModels();
    co_return models;
}

// The service must outlive the returned task, because the code after each co_await uses its
// members again. An exception from a source skips the store write at the end.
QCoro::Task<QList<AIModelInfo>> ModelService::fetchModels(AIProviderID provider) {
    QList<AIModelInfo> models;
    switch (provider) {
    case AIProviderID::glintframe:
        models = co_await ModelListFetchers::fetchCloudModels();
        break;
    case AIProviderID::chatgpt:
        if (!chatGPTLister_)
            throw UserFacingError(QStringLiteral("ChatGPT's model list is not available on this computer yet."));
        models = co_await chatGPTLister_();
        break;
    case AIProviderID::openrouter:
        models = co_await ModelListFetchers::fetchOpenRouterModels();
        break;
    case AIProviderID::openai: {
        // A missing key is not an error at this point: it is passed on as empty text, and the
        // fetcher decides what follows. The named local lives in the coroutine frame, so it stays
        // valid while the fetch is suspended.
        const QString apiKey = keychainReadString(QString::fromLatin1(KeychainAccount::openAIKey)).value_or(QString());
        models = co_await ModelListFetchers::fetchOpenAIModels(apiKey);
        break;
    }
    case AIProviderID::anthropic: {
        const QString apiKey =
            keychainReadString(QString::fromLatin1(KeychainAccount::anthropicKey)).value_or(QString());
        models = co_await ModelListFetchers::fetchAnthropicModels(apiKey);
        break;
    }
    case AIProviderID::ollama: {
        const QString base = ollamaBaseURL();
        models = co_await ModelListFetchers::fetchOllamaModels(base);
        break;
    }
    }
    // An empty answer does not overwrite the stored list, so the models known before stay
    // available.
    if (models.isEmpty())
        co_return cachedModels(provider);
    setCachedModels(models, provider);
    co_return models;
}
