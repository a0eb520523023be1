#pragma once

#include "ai/providers/AIModelInfo.h"
#include "platform/TaskHandle.h"

#include <QList>
#include <functional>
#include <qcorotask.h>

// The daily refresh: once the cloud model catalogue, then every 24 hours the cloud session, the
// updater's start (first pass only) and — when ChatGPT is linked or active — the ChatGPT account.
// Runs on the main thread until cancelled; no error ends it.
class AppRefreshLoop {
public:
    static constexpr qint64 intervalMs = 86'400'000;

    struct Services {
        std::function<QCoro::Task<QList<AIModelInfo>>()> fetchCloudModels;
        std::function<void(const QList<AIModelInfo>&)> storeCloudModels;
        std::function<void()> readCachedCloudModels;
        std::function<QCoro::Task<>()> refreshSession;
        std::function<void()> startUpdater; // called once, in the first pass
        std::function<QCoro::Task<>()> refreshChatGPTAccount;
    };
    // The shared model service, account manager and ChatGPT service; startUpdater as given.
    static Services defaultServices(std::function<void()> startUpdater);
    // `chatgpt_connected` is true or `active_ai_provider` is "chatgpt".
    static bool shouldRefreshChatGPT();

    explicit AppRefreshLoop(Services services);
    void start();
    void cancel();
    bool isActive() const { return handle_.isActive(); }
    int passes() const { return *passes_; }

private:
    static QCoro::Task<> run(Services services, std::shared_ptr<int> passes, CancellationToken token);
    Services services_;
    TaskHandle handle_;
    std::shared_ptr<int> passes_ = std::make_shared<int>(0);
};
