/*
 * Keeps a model list for each provider as compact JSON text in UserDefaults, under a key made from
 * the provider's raw value. storeCachedModels and cachedModels must agree on the four member
 * names, since a renamed one would read back as empty or false.
 */
#include "ai/providers/ModelService.h"

#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The catalogue fetch comes with the cloud client; the cache itself is complete.

namespace {
QString cacheKey(AIProviderID provider) { return QStringLiteral("cached_models_") + AIProviders::rawValue(provider); }

// The id has to keep its "glintframe/" prefix, the one cachedModels demands of the cloud's models.
QList<AIModelInfo> builtInDefaults(AIProviderID provider) {
    if (provider == AIProviderID::glintframe)
        return {{QStringLiteral("glintframe/auto"), QStringLiteral("Auto"), QStringLiteral("glintframe"), true}};
    return {};
}
} // namespace

ModelService& ModelService::shared() {
    static ModelService* service = new ModelService;
    return *service;
}

QCoro::Task<QList<AIModelInfo>> ModelService::fetchCloudModels() {
    debugTrace(QStringLiteral("[Glintframe] models: cloud catalogue requested"));
    co_return QList<AIModelInfo>{};
}

void ModelService::storeCachedModels(const QList<AIModelInfo>& models, AIProviderID provider) {
    QJsonArray array;
    for (const AIModelInfo& m : models)
        array.append(QJsonObject{{QStringLiteral("id"), m.id},
                                 {QStringLiteral("name"), m.name},
                                 {QStringLiteral("provider"), m.provider},
                                 {QStringLiteral("supportsVision"), m.supportsVision}});
    UserDefaults::standard().setValue(cacheKey(provider),
                                      QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QList<AIModelInfo> ModelService::cachedModels(AIProviderID provider) const {
    const auto text = UserDefaults::standard().stringValue(cacheKey(provider));
    QList<AIModelInfo> models;
    if (text) {
        // Text that is not valid JSON gives an empty array, so a damaged cache ends in the
        // defaults like a missing one.
        for (const QJsonValue& v : QJsonDocument::fromJson(text->toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            AIModelInfo m{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("name")).toString(),
                          o.value(QStringLiteral("provider")).toString(),
                          o.value(QStringLiteral("supportsVision")).toBool()};
            if (m.id.isEmpty())
                continue;
            // One foreign id discards the whole cached list, not just that entry, so the models
            // already read are dropped too.
            if (provider == AIProviderID::glintframe && !m.id.startsWith(QLatin1String("glintframe/")))
                return builtInDefaults(provider);
            models.append(m);
        }
    }
    // A stored empty list cannot be told from no cache: both give the defaults.
    return models.isEmpty() ? builtInDefaults(provider) : models;
}
