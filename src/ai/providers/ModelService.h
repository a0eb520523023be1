#pragma once

#include "ai/providers/AIModelInfo.h"
#include "ai/providers/AIProviderID.h"

#include <QList>
#include <QObject>
#include <qcorotask.h>

// Model lists of the providers, with their caches. Main thread only.
class ModelService : public QObject {
    Q_OBJECT
public:
    static ModelService& shared();

    // The cloud provider's model list; throws UserFacingError.
    QCoro::Task<QList<AIModelInfo>> fetchCloudModels();
    // JSON under "cached_models_" + id.
    void storeCachedModels(const QList<AIModelInfo>& models, AIProviderID provider);
    // The cached list; the built-in defaults when nothing usable is cached.
    QList<AIModelInfo> cachedModels(AIProviderID provider) const;

private:
    ModelService() = default;
};
