/*
 * Runs the refresh as one coroutine that reaches the network services and the updater through a
 * bundle of callbacks. The model catalogue is handled once before the loop; each pass then
 * refreshes the session, may check the ChatGPT account, and sleeps. The token is checked after
 * every await, so a cancelled run does no further work once it resumes.
 */
#include "app/AppRefreshLoop.h"

#include "ai/providers/AIProviderID.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/models/ModelService.h"
#include "cloud/CloudAuthManager.h"
#include "core/AppPreferences.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

AppRefreshLoop::Services AppRefreshLoop::defaultServices(std::function<void()> startUpdater) {
    Services s;
    s.fetchCloudModels = [] { return ModelService::shared().fetchCloudModels(); };
    s.storeCloudModels = [](const QList<AIModelInfo>& models) {
        ModelService::shared().setCachedModels(models, AIProviderID::glintframe);
    };
    s.readCachedCloudModels = [] { (void)ModelService::shared().cachedModels(AIProviderID::glintframe); };
    s.refreshSession = [] { return CloudAuthManager::shared().refreshSession(); };
    s.startUpdater = std::move(startUpdater);
    s.refreshChatGPTAccount = []() -> QCoro::Task<> {
        [[maybe_unused]] const ChatGPTAccountState state = co_await ChatGPTService::shared().refreshAccount();
    };
    return s;
}

bool AppRefreshLoop::shouldRefreshChatGPT() {
    UserDefaults& store = AppPreferences::defaults();
    if (store.boolValue(QString::fromLatin1(AIProviders::chatGPTConnectedKey)))
        return true;
    // With no provider stored the optional is empty and compares unequal, giving false.
    return store.stringValue(QString::fromLatin1(AIProviders::activeProviderKey)) == QStringLiteral("chatgpt");
}

AppRefreshLoop::AppRefreshLoop(Services services) : services_(std::move(services)) {}

void AppRefreshLoop::start() {
    // run() is static and gets copies of the services and the shared counter, so the suspended
    // coroutine reads no members of this object.
    handle_.start([this](CancellationToken token) { return run(services_, passes_, token); });
}

void AppRefreshLoop::cancel() {
    handle_.cancel();
}

QCoro::Task<> AppRefreshLoop::run(Services services, std::shared_ptr<int> passes, CancellationToken token) {
    QList<AIModelInfo> models;
    try {
        models = co_await services.fetchCloudModels();
    } catch (...) {
        // The catalogue is refreshed again next run; the cached list stays in use.
    }
    if (token.isCancelled())
        co_return;
    // A failed fetch and an empty answer both arrive here as an empty list, so neither overwrites
    // the stored models.
    if (!models.isEmpty())
        services.storeCloudModels(models);
    else
        services.readCachedCloudModels();

    bool updaterStarted = false;
    for (;;) {
        co_await services.refreshSession();
        if (token.isCancelled())
            co_return;
        if (!updaterStarted) {
            // Set outside the pass, so later passes skip the start.
            updaterStarted = true;
            if (services.startUpdater)
                services.startUpdater();
        }
        if (shouldRefreshChatGPT()) {
            try {
                co_await services.refreshChatGPTAccount();
            } catch (...) {
                // A failed account check keeps the stored state until the next pass.
            }
            if (token.isCancelled())
                co_return;
        }
        // Counted before the sleep: a pass cancelled earlier is not included.
        ++*passes;
        const bool slept = co_await Clock::shared().sleep(intervalMs, token);
        if (!slept || token.isCancelled())
            co_return;
    }
}
