/*
 * Checks how link texts become routes and what the app delegate does with them: open onboarding,
 * exchange a sign-in token, or show a single alert. The parser is tested by table; the other tests
 * pass links to handleOpenURLs and record the alerts. Pending sign-ins live in the shared
 * CloudAuthManager, so the fixture clears them before each test. A token exchange finishes later,
 * against a local server, so its outcome shows only while events are being processed.
 */
#include "ShellFixture.h"
#include "ThreadSignal.h"

#include "FakeClock.h"
#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "app/AppDelegate.h"
#include "app/UrlRoute.h"
#include "cloud/CloudAuthManager.h"
#include "platform/TraceLog.h"
#include "settings/SettingsWindowController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <thread>

TEST(UrlRouteTest, RawTextsRouteExactly) {
    using K = UrlRoute::Kind;
    // The first parameter named exactly "token" decides, even when it is empty: token=t2&token=t3
    // gives t2, while token=&token=late gives none. Values are percent-decoded, so a%2Bb%20c
    // becomes "a+b c". A token after # belongs to the fragment and doesn't count.
    const struct {
        const char* url;
        K kind;
        const char* token; // nullptr: none
    } rows[] = {
        {"glintframe://onboarding", K::onboarding, nullptr},
        {"glintframe://intelligent-capture", K::intelligentCapture, nullptr},
        {"glintframe://intelligent-capture/extra?x=1", K::intelligentCapture, nullptr},
        {"GLINTFRAME://onboarding", K::ignored, nullptr},
        {"Glintframe://onboarding", K::ignored, nullptr},
        {"glintframe://Onboarding", K::ignored, nullptr},
        {"glintframe://", K::ignored, nullptr},
        {"glintframe:onboarding", K::ignored, nullptr},
        {"https://onboarding", K::ignored, nullptr},
        {"glintframe://unknown", K::ignored, nullptr},
        {"glintframe://cloud-auth?token=abc123", K::cloudAuth, "abc123"},
        {"glintframe://cloud-auth/?token=a%2Bb%20c", K::cloudAuth, "a+b c"},
        {"glintframe://cloud-auth?x=1&token=t2&token=t3", K::cloudAuth, "t2"},
        {"glintframe://cloud-auth?token=&token=late", K::cloudAuth, nullptr},
        {"glintframe://cloud-auth?token", K::cloudAuth, nullptr},
        {"glintframe://cloud-auth?Token=abc", K::cloudAuth, nullptr},
        {"glintframe://cloud-auth", K::cloudAuth, nullptr},
        {"glintframe://cloud-auth#token=abc", K::cloudAuth, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.url);
        const UrlRoute route = UrlRoute::parse(QString::fromUtf8(r.url));
        EXPECT_EQ(route.kind, r.kind);
        // An empty token is reported as no token at all, so callers have one case to handle, not
        // two.
        if (r.token)
            EXPECT_EQ(route.token, std::optional<QString>(QString::fromUtf8(r.token)));
        else
            EXPECT_FALSE(route.token.has_value());
    }
}

namespace {
struct UrlHandlingTest : ShellFixture {
    // Declared before the delegate, so the fake time is in place when the delegate is built and
    // outlives it.
    FakeClock clock;
    AppDelegate delegate;
    QList<QPair<QString, QString>> alerts;
    void SetUp() override {
        ShellFixture::SetUp();
        // The global points at a member, so TearDown has to reset it before the fixture goes.
        appDelegate = &delegate;
        delegate.setAlertPresenterForTesting([this](const QString& t, const QString& x) { alerts.append({t, x}); });
        CloudAuthManager::shared().clearPendingSignIn();
    }
    void TearDown() override {
        // The settings window is made on demand and may be null. It is closed before the base
        // TearDown withdraws the settings store.
        if (delegate.settingsWindow())
            delegate.settingsWindow()->window()->close();
        appDelegate = nullptr;
        ShellFixture::TearDown();
    }
    // Handling one event can post another, hence several passes. processEvents doesn't wait, so
    // this covers work already queued, not an answer still on its way from a server.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};
} // namespace

TEST_F(UrlHandlingTest, OnboardingLinksOpenWelcomeAndOthersAreSkipped) {
    QSignalSpy onboarding(&delegate, &AppDelegate::onboardingRequested);
    // All three go in one call: the two ignored links must not stop the third.
    delegate.handleOpenURLs({"GLINTFRAME://onboarding", "glintframe://nowhere", "glintframe://onboarding"});
    ASSERT_EQ(onboarding.count(), 1);
    // The signal carries the step as a number, and 0 is welcome.
    EXPECT_EQ(onboarding.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(UrlHandlingTest, ASignInLinkWithoutTokenShowsTheFailureOfAPendingSignIn) {
    for (const char* url :
         {"glintframe://cloud-auth", "glintframe://cloud-auth?token=", "glintframe://cloud-auth?a=b"}) {
        alerts.clear();
        // This text needs a pending sign-in; without one the same link is reported as expired.
        // Each round therefore starts its own.
        CloudAuthManager::shared().openSignInPage();
        delegate.handleOpenURLs({QString::fromLatin1(url)});
        ASSERT_EQ(alerts.size(), 1) << url;
        EXPECT_EQ(alerts[0].first, "Sign-In Failed");
        EXPECT_EQ(alerts[0].second, "Sign-in was not completed. Please try again.");
        ASSERT_NE(delegate.settingsWindow(), nullptr);
        EXPECT_EQ(delegate.settingsWindow()->selectedTab(), SettingsTab::account);
    }
}

TEST_F(UrlHandlingTest, ALinkWithNoSignInPendingSaysItHasExpiredOnce) {
    // A link nobody asked for, or one later than the pending window, never signs in; it used to leave
    // only a trace line, so the user saw nothing happen. Launched again and again while the alert is
    // open, it adds no second alert.
    const QString secret = QStringLiteral("tok-unsolicited-9f8e7d");
    // Only the first alert sends more links. If nested alerts did appear, they would be counted
    // without recursing forever.
    int nested = 0;
    delegate.setAlertPresenterForTesting([&](const QString& t, const QString& x) {
        alerts.append({t, x});
        // The alert is modal: more links arrive while it is open.
        if (nested++ == 0)
            for (int i = 0; i < 4; ++i)
                delegate.handleOpenURLs(
                    {QStringLiteral("glintframe://cloud-auth"), "glintframe://cloud-auth?token=" + secret});
    });
    delegate.handleOpenURLs({QStringLiteral("glintframe://cloud-auth")});
    // Gives an alert that was merely postponed the chance to show before the count is taken.
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].first, "Sign-In Failed");
    EXPECT_EQ(alerts[0].second, "This sign-in link has expired. Sign in again.");
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_EQ(delegate.settingsWindow()->selectedTab(), SettingsTab::account);
    EXPECT_FALSE(CloudAuthManager::sessionToken());
    // A refused token is still a secret: its text must not reach the trace file.
    QFile trace(TraceLog::currentPath());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_FALSE(trace.readAll().contains(secret.toUtf8()));

    // A sign-in started here is pending for fifteen minutes only; a token after that has expired too.
    delegate.setAlertPresenterForTesting([this](const QString& t, const QString& x) { alerts.append({t, x}); });
    alerts.clear();
    CloudAuthManager::shared().openSignInPage();
    // One millisecond past the window, on the fake clock, so nothing really waits.
    clock.advance(CloudAuthManager::pendingSignInWindowMs + 1);
    delegate.handleOpenURLs({"glintframe://cloud-auth?token=" + secret});
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].second, "This sign-in link has expired. Sign in again.");
}

TEST_F(UrlHandlingTest, TwoLinksOfOneSignInShowOneAlert) {
    // Both links of one sign-in fail while the first alert is still open: one alert, not a stack.
    CloudAuthManager::shared().openSignInPage();
    // Only the first alert sends the second link, while that alert is still open.
    int shown = 0;
    delegate.setAlertPresenterForTesting([&](const QString& t, const QString& x) {
        alerts.append({t, x});
        if (shown++ == 0)
            delegate.handleOpenURLs({QStringLiteral("glintframe://cloud-auth?token=")});
    });
    delegate.handleOpenURLs({QStringLiteral("glintframe://cloud-auth")});
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].second, "Sign-in was not completed. Please try again.");
    // Once it is closed, the next failure is shown again.
    delegate.handleOpenURLs({QStringLiteral("glintframe://cloud-auth")});
    // Two in all, since the list was not cleared: the earlier alert and this one. The block on
    // further alerts ends when the presenter returns.
    EXPECT_EQ(alerts.size(), 2);

    // Two links with tokens: the first is exchanged, the second comes while that runs. The user hears
    // the exchange's outcome only.
    FakeSecretStore secrets;
    FakeHttpServer cloud;
    // Sends the exchange to the local server. The variable belongs to the whole process, so it is
    // unset at the end.
    qputenv("GLINTFRAME_ENDPOINT_CLOUD_API", cloud.baseUrl().toString().toUtf8());
    // The server answers the first exchange only once both links have been handled.
    auto bothHandled = std::make_shared<ThreadSignal>();
    // The handler blocks until the signal is raised, while the test's thread goes on to raise it.
    // The shared pointer keeps the signal alive for as long as the handler holds it.
    cloud.on("POST", "/v1/auth/one-time-token/verify", [bothHandled](const FakeHttpServer::Request&) {
        bothHandled->waitFor(std::chrono::seconds(30));
        return FakeHttpServer::Response{401, {}, "{\"error\":\"Token expired\"}"};
    });
    delegate.setAlertPresenterForTesting([this](const QString& t, const QString& x) { alerts.append({t, x}); });
    alerts.clear();
    CloudAuthManager::shared().openSignInPage();
    // The first link uses up the pending sign-in and starts the exchange. The second then finds
    // none pending, but must stay silent instead of reporting an expired link.
    delegate.handleOpenURLs({"glintframe://cloud-auth?token=first", "glintframe://cloud-auth?token=second"});
    // Raised only after both links were handled, which guarantees that they overlap with the
    // exchange.
    bothHandled->raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 30000)) << "the exchange's outcome was never told";
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].second, "Token expired");
    // The second token is never sent.
    EXPECT_EQ(cloud.requestCount(), 1);
    qunsetenv("GLINTFRAME_ENDPOINT_CLOUD_API");
}

TEST_F(UrlHandlingTest, APendingSignInExchangesTheToken) {
    FakeSecretStore secrets;
    FakeHttpServer cloud;
    qputenv("GLINTFRAME_ENDPOINT_CLOUD_API", cloud.baseUrl().toString().toUtf8());
    struct Case {
        int status;
        QByteArray body;
        QString alert; // empty: signed in, the account pane opens
    };
    // The refusal comes first: a successful exchange leaves a session token behind, and the
    // refusal case expects none.
    const QList<Case> cases{
        {401, "{\"error\":\"Token expired\"}", "Token expired"},
        {200,
         "{\"session\":{\"token\":\"sess\"},\"user\":{\"id\":\"u\",\"name\":\"Ada\",\"email\":\"a@b.c\","
         "\"plan\":\"pro\"}}",
         ""},
    };
    for (const Case& c : cases) {
        alerts.clear();
        cloud.on("POST", "/v1/auth/one-time-token/verify", FakeHttpServer::Response{c.status, {}, c.body});
        CloudAuthManager::shared().openSignInPage();
        ASSERT_TRUE(CloudAuthManager::shared().hasPendingSignIn());
        delegate.handleOpenURLs({"glintframe://cloud-auth?token=abc"});
        // The pending sign-in is used up as soon as the link is handled, before the outcome is
        // known, so a second link can't start another exchange from it.
        EXPECT_FALSE(CloudAuthManager::shared().hasPendingSignIn());
        // The address difference is the row's index, and requests add up over the rows: at least 1
        // for the first, 2 for the second. This holds because c refers into the constant list
        // itself, not to a copy.
        ASSERT_TRUE(cloud.waitForRequests(int(&c - cases.data()) + 1));
        QElapsedTimer timer;
        timer.start();
        // Ends at whichever outcome comes first, an alert or a session token, and gives up after
        // five seconds so that the checks below can fail.
        while (alerts.isEmpty() && !CloudAuthManager::sessionToken() && timer.elapsed() < 5000)
            settle();
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(alerts.isEmpty());
            EXPECT_EQ(CloudAuthManager::sessionToken(), QStringLiteral("sess"));
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].first, "Sign-In Failed");
            EXPECT_EQ(alerts[0].second, c.alert);
            EXPECT_FALSE(CloudAuthManager::sessionToken());
        }
        // Success and failure both end on the account pane.
        ASSERT_NE(delegate.settingsWindow(), nullptr);
        EXPECT_EQ(delegate.settingsWindow()->selectedTab(), SettingsTab::account);
    }
    // Once signed in, the account's own requests follow; every exchange sent the token.
    int exchanges = 0;
    for (const FakeHttpServer::Request& request : cloud.requests()) {
        if (request.path != "/v1/auth/one-time-token/verify")
            continue;
        ++exchanges;
        // The body is compared whole, so the exchange sends the token and nothing else.
        EXPECT_EQ(request.body, QByteArray("{\"token\":\"abc\"}"));
    }
    EXPECT_EQ(exchanges, int(cases.size()));
    qunsetenv("GLINTFRAME_ENDPOINT_CLOUD_API");
}
