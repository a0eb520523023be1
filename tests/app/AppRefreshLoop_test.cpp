/*
 * Checks how often an AppRefreshLoop calls its services, each swapped for a stub that bumps a
 * counter. A test builds the loop from services(), starts it, lets settle() run the coroutines up
 * to their sleep, and moves the fixture's FakeClock to reach the next pass. The stubs hold the
 * Counters by reference, so these are declared before the loop and outlive it.
 */
#include "ShellFixture.h"

#include "FakeClock.h"
#include "ai/providers/AIProviderID.h"
#include "app/AppRefreshLoop.h"
#include "platform/UserFacingError.h"

namespace {
struct Counters {
    int fetch = 0, store = 0, readCache = 0, session = 0, updater = 0, chatgpt = 0;
};

AppRefreshLoop::Services services(Counters& c, QList<AIModelInfo> catalogue, bool fetchThrows = false) {
    AppRefreshLoop::Services s;
    s.fetchCloudModels = [&c, catalogue, fetchThrows]() -> QCoro::Task<QList<AIModelInfo>> {
        ++c.fetch;
        if (fetchThrows)
            throw UserFacingError("offline");
        co_return catalogue;
    };
    s.storeCloudModels = [&c](const QList<AIModelInfo>&) { ++c.store; };
    s.readCachedCloudModels = [&c] { ++c.readCache; };
    s.refreshSession = [&c]() -> QCoro::Task<> {
        ++c.session;
        co_return;
    };
    s.startUpdater = [&c] { ++c.updater; };
    s.refreshChatGPTAccount = [&c]() -> QCoro::Task<> {
        ++c.chatgpt;
        // The unreachable co_return below makes this lambda a coroutine, so the exception travels
        // in the task and not out of the call. A second pass after it shows that the loop survives
        // the failure.
        throw UserFacingError("runtime missing");
        co_return;
    };
    return s;
}

// Several rounds, because handling one event can post the next.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct RefreshTest : ShellFixture {
    FakeClock clock;
};
} // namespace

TEST_F(RefreshTest, PassesRunDailyAndGateTheChatGPTRefresh) {
    const struct {
        QVariant active, connected;
        int wantChatGPTPerPass;
    } rows[] = {
        {{}, {}, 0},
        {"openrouter", false, 0},
        {"chatgpt", {}, 1},
        {{}, true, 1},
        {"ChatGPT", false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(QString(r.active.toString() + "/" + r.connected.toString()).toStdString());
        // An invalid QVariant in a row stands for an absent key, so what the previous row stored
        // must go first.
        store.remove(AIProviders::activeProviderKey);
        store.remove(AIProviders::chatGPTConnectedKey);
        if (r.active.isValid())
            store.setValue(AIProviders::activeProviderKey, r.active);
        if (r.connected.isValid())
            store.setValue(AIProviders::chatGPTConnectedKey, r.connected);
        Counters c;
        AppRefreshLoop loop(services(c, {{"glintframe/a", "A", "glintframe", true}}));
        loop.start();
        settle();
        EXPECT_EQ(c.fetch, 1);
        EXPECT_EQ(c.store, 1);
        EXPECT_EQ(c.session, 1);
        EXPECT_EQ(c.chatgpt, r.wantChatGPTPerPass);
        // One millisecond short of the interval nothing runs; the next one starts pass two. Fetch
        // and updater stay at 1, as they belong to the start and not to each pass.
        clock.advance(AppRefreshLoop::intervalMs - 1);
        settle();
        EXPECT_EQ(c.session, 1);
        clock.advance(1);
        settle();
        EXPECT_EQ(c.session, 2);
        EXPECT_EQ(c.fetch, 1);
        EXPECT_EQ(c.updater, 1);
        EXPECT_EQ(c.chatgpt, 2 * r.wantChatGPTPerPass);
        loop.cancel();
        settle();
    }
}

TEST_F(RefreshTest, AnEmptyOrFailedCatalogueOnlyReadsTheCache) {
    for (bool throws : {false, true}) {
        Counters c;
        AppRefreshLoop loop(services(c, {}, throws));
        loop.start();
        settle();
        EXPECT_EQ(c.store, 0);
        EXPECT_EQ(c.readCache, 1);
        EXPECT_EQ(c.session, 1);
        loop.cancel();
        settle();
    }
}

TEST_F(RefreshTest, CancellingDuringTheSleepEndsTheLoop) {
    Counters c;
    AppRefreshLoop loop(services(c, {}));
    loop.start();
    settle();
    ASSERT_EQ(clock.pendingSleeps(), 1);
    // 24 × 60 × 60 × 1000 ms, one day.
    EXPECT_EQ(clock.requestedSleeps().value(0), 86'400'000);
    loop.cancel();
    settle();
    clock.advance(AppRefreshLoop::intervalMs * 3);
    settle();
    EXPECT_EQ(c.session, 1);
    EXPECT_EQ(clock.pendingSleeps(), 0);
    EXPECT_EQ(loop.passes(), 1);
}
