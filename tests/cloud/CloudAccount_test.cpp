/*
 * Exercises the cloud account from the HTTP calls up to the settings pane, with fakes for the
 * server, keyring, clock and browser. The fixture plugs itself into the shared CloudAuthManager
 * and Workspace, counts the account notifications and gathers the opened addresses. The first
 * tests call APIClient directly and look at headers and decoding; the next drive the manager
 * through sign-in, refresh, sign-out and quota; the last clicks through CloudAccountView. The
 * session token lives in the keyring and the account fields in the defaults, so tests seed and
 * read both.
 */
#include "FakeClock.h"
#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "cloud/APIClient.h"
#include "cloud/CloudAccountView.h"
#include "cloud/CloudAuthManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "ui/PushButton.h"
#include "ui/SettingsGroup.h"
#include "ui/SystemLabel.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProgressBar>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject userRecord(const QString& email = "ada@example.com", const QString& plan = "pro",
                       const QJsonValue& image = "https://cdn.example.com/a.png") {
    QJsonObject user{{"id", "u1"}, {"name", "Ada"}, {"email", email}, {"plan", plan}};
    // An undefined image leaves the key out, while a null one is written as null: QJsonValue() is
    // null, so the case that passes it sends "image":null.
    if (!image.isUndefined())
        user.insert("image", image);
    return user;
}

// Runs a task to its end and turns a thrown error into (status, text); status -1 when the error is not
// an APIClientResponseError, -2 when nothing was thrown.
template <typename T> struct Result {
    std::optional<T> value;
    int status = -2;
    QString message;
};
// run is taken by value and lives in the coroutine frame until the task ends. Callers copy their
// client into the lambda, so the client whose method is suspended lives just as long. Errors of
// other types are not caught here.
template <typename T> QCoro::Task<Result<T>> capture(std::function<QCoro::Task<T>()> run) {
    Result<T> r;
    try {
        r.value = co_await run();
    } catch (const APIClientResponseError& e) {
        r.status = e.statusCode();
        r.message = e.message();
    } catch (const UserFacingError& e) {
        r.status = -1;
        r.message = e.message();
    }
    co_return r;
}
template <typename T> Result<T> wait(std::function<QCoro::Task<T>()> run) {
    return QCoro::waitFor(capture<T>(std::move(run)));
}
// Gives a task without a result the value true, because Result<T> holds a std::optional<T> and
// cannot be made for void. An error thrown by the task passes through.
QCoro::Task<bool> done(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

struct Account : ::testing::Test {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    FakeClock clock;
    FakeHttpServer server;
    int changes = 0;
    QObject observerContext;
    QList<QUrl> opened;

    Account() {
        qputenv("GLINTFRAME_ENDPOINT_WEB_SITE", "https://site.example.com");
        // Clients the manager makes through this factory talk to the fake server and carry the
        // token the manager supplies.
        CloudAuthManager::shared().setAPIClientFactory([this](std::optional<QString> token) {
            return APIClient(server.baseUrl(), QStringLiteral("device-42"), QStringLiteral("Test computer"), token);
        });
        NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(CloudAuthManager::authDidChangeNotification), &observerContext,
            [this](const auto&) { ++changes; });
        Workspace::setOpenUrlHandlerForTesting([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    ~Account() override {
        // The manager is shared by the whole process and both lambdas capture this, so they must
        // go before the fixture does. A pending sign-in is dropped as well, or it would carry over
        // into the next test.
        CloudAuthManager::shared().setAPIClientFactory({});
        CloudAuthManager::shared().clearPendingSignIn();
        Workspace::setOpenUrlHandlerForTesting({});
        qunsetenv("GLINTFRAME_ENDPOINT_WEB_SITE");
    }
    APIClient client(std::optional<QString> token = QStringLiteral("tok")) const {
        return APIClient(server.baseUrl(), QStringLiteral("device-42"), std::nullopt, token);
    }
    void signedIn(const QString& token = QStringLiteral("tok")) {
        // Writes the token straight into the fake keyring. No notification is sent and no e-mail
        // or plan is stored, so tests that need those add them.
        secrets.items.insert(QStringLiteral("glintframe_cloud_session"), token.toUtf8());
    }
    QString defaultsText(const char* key) const {
        return UserDefaults::standard().stringValue(QString::fromLatin1(key)).value_or(QStringLiteral("<absent>"));
    }
    void run(QCoro::Task<> task) {
        QCoro::waitFor(done(std::move(task)));
        // Queued work, such as a notification still on its way, is handled before the test reads
        // changes. Errors are not caught here, so tests that expect one use wait.
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(Account, TokenExchangeRequestAndItsAnswers) {
    struct Case {
        const char* what;
        QMap<QString, QString> headers;
        QJsonObject body;
        QString token;
        // Part of the expected message. When it is set the exchange must fail; otherwise token is
        // what must come back.
        QString error;
    };
    // The body's token differs from the header's, so the result shows which of the two was taken.
    const QJsonObject good{{"session", QJsonObject{{"token", "body-token"}}}, {"user", userRecord()}};
    // The set-auth-token header is preferred and trimmed: "\t header-token \t" gives header-token.
    // A header of spaces alone falls back to the session token in the body, and if that is blank
    // too there is no session.
    const QList<Case> cases{
        {"header wins, trimmed", {{"set-auth-token", "\t header-token \t"}}, good, "header-token", ""},
        {"blank header, body token", {{"set-auth-token", "   "}}, good, "body-token", ""},
        {"no token anywhere",
         {},
         {{"session", QJsonObject{{"token", "  "}}}, {"user", userRecord()}},
         "",
         "Sign-in did not return a session"},
        {"no user", {{"set-auth-token", "h"}}, {{"session", QJsonObject{{"token", "t"}}}}, "", "user"},
        {"user name null",
         {},
         {{"session", QJsonObject{{"token", "t"}}},
          {"user", QJsonObject{{"id", "u"}, {"name", QJsonValue()}, {"email", "e"}, {"plan", "p"}}}},
         "",
         "name"},
    };
    for (const Case& c : cases) {
        server.on("POST", "/v1/auth/one-time-token/verify", FakeHttpServer::Response{200, c.headers, json(c.body)});
        // This client already has a session token; the check for a missing authorization header
        // below shows that the exchange does not send it.
        const APIClient old = client(QStringLiteral("old-session"));
        const auto r =
            wait<CloudAuthCredentials>([old] { return old.exchangeOneTimeToken(QStringLiteral("one-time")); });
        if (c.error.isEmpty()) {
            ASSERT_TRUE(r.value) << c.what << r.message.toStdString();
            EXPECT_EQ(r.value->token, c.token) << c.what;
            EXPECT_EQ(r.value->user.email, QStringLiteral("ada@example.com"));
        } else {
            EXPECT_FALSE(r.value) << c.what;
            EXPECT_TRUE(r.message.contains(c.error)) << c.what << " " << r.message.toStdString();
        }
    }
    const auto request = server.requests().constLast();
    EXPECT_EQ(request.path, QStringLiteral("/v1/auth/one-time-token/verify"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"token", "one-time"}}));
    EXPECT_EQ(request.headers.value("origin"), QStringLiteral("https://site.example.com"));
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_FALSE(request.headers.contains("x-device-id"));
}

TEST_F(Account, SessionSignOutQuotaAndStorageRequests) {
    // Session: exactly null, null with white space, a user, and broken answers.
    struct Case {
        QByteArray body;
        int status;
        // Whether a user is expected. A null body, with or without white space around it, is a
        // valid answer meaning no session, but an object whose user is null is an error.
        bool user;
        int errorStatus; // -2 none
    };
    const QList<Case> cases{{"null", 200, false, -2},
                            {"null\n", 200, false, -2},
                            {" null \r\n", 200, false, -2},
                            {json({{"user", userRecord()}}), 200, true, -2},
                            {json({{"user", QJsonValue()}}), 200, false, -1},
                            {"{}", 401, false, 401}};
    for (const Case& c : cases) {
        server.on("GET", "/v1/auth/get-session", FakeHttpServer::Response{c.status, {}, c.body});
        const APIClient signedIn = client();
        const auto r = wait<std::optional<CloudAuthUser>>([signedIn] { return signedIn.fetchSession(); });
        EXPECT_EQ(r.status, c.errorStatus) << c.body.constData();
        if (c.errorStatus == -2) {
            ASSERT_TRUE(r.value);
            // The optional is nested: the outer one says the call succeeded, the inner one whether
            // the session has a user.
            EXPECT_EQ(r.value->has_value(), c.user) << c.body.constData();
        }
    }
    auto session = server.requests().constLast();
    EXPECT_EQ(session.headers.value("authorization"), QStringLiteral("Bearer tok"));
    EXPECT_FALSE(session.headers.contains("x-device-id"));

    server.on("POST", "/v1/auth/sign-out", FakeHttpServer::Response{200, {}, "{}"});
    // The trailing slash must not end up doubled in the request path, and the origin must equal
    // the base address without it. Sign-out names the API server as origin, while the token
    // exchange names the web site.
    const APIClient slashed(QUrl(server.baseUrl().toString() + "/"), "d", std::nullopt, QStringLiteral("tok"));
    run(slashed.signOut());
    auto signOut = server.requests().constLast();
    EXPECT_EQ(signOut.path, QStringLiteral("/v1/auth/sign-out"));
    EXPECT_EQ(signOut.body, QByteArray("{}"));
    EXPECT_EQ(signOut.headers.value("origin"), server.baseUrl().toString());
    EXPECT_EQ(signOut.headers.value("authorization"), QStringLiteral("Bearer tok"));

    server.on("GET", "/v1/quota",
              FakeHttpServer::Response{200,
                                       {},
                                       json({{"plan", "pro"},
                                             {"used", 3},
                                             {"limit", 100},
                                             {"remaining", 97},
                                             {"resets_at", "2027-01-01"},
                                             {"extra", true}})});
    // Without a token the quota request still sends authorization, with anon in place of the
    // token, next to the device headers.
    const APIClient anonymous = client(std::nullopt);
    const auto quota = wait<QuotaResponse>([anonymous] { return anonymous.fetchQuota(); });
    ASSERT_TRUE(quota.value) << quota.message.toStdString();
    EXPECT_EQ(quota.value->remaining, 97);
    EXPECT_EQ(quota.value->resets_at, QStringLiteral("2027-01-01"));
    auto quotaRequest = server.requests().constLast();
    EXPECT_EQ(quotaRequest.headers.value("authorization"), QStringLiteral("Bearer anon"));
    EXPECT_EQ(quotaRequest.headers.value("x-platform"), QStringLiteral("linux"));
    EXPECT_EQ(quotaRequest.headers.value("x-device-id"), QStringLiteral("device-42"));
    server.on("GET", "/v1/quota", FakeHttpServer::Response{200, {}, json({{"plan", "pro"}, {"used", 3}})});
    EXPECT_EQ(wait<QuotaResponse>([anonymous] { return anonymous.fetchQuota(); }).status, -1);

    const QJsonObject storage{{"used_bytes", 10}, {"limit_bytes", 100}, {"remaining_bytes", 90}};
    // Storage usage is read from the screenshot listing, asked for with limit=1. items is a number
    // here and decoding still succeeds, so the call depends on storage alone.
    server.on("GET", "/v1/screenshots", FakeHttpServer::Response{200, {}, json({{"storage", storage}, {"items", 1}})});
    const auto usage = wait<CloudStorageUsage>([anonymous] { return anonymous.getStorageUsage(); });
    ASSERT_TRUE(usage.value);
    EXPECT_EQ(*usage.value, (CloudStorageUsage{10, 100, 90}));
    EXPECT_EQ(server.requests().constLast().query, QStringLiteral("limit=1"));
    server.on("GET", "/v1/screenshots", FakeHttpServer::Response{200, {}, json({{"items", 1}})});
    EXPECT_EQ(wait<CloudStorageUsage>([anonymous] { return anonymous.getStorageUsage(); }).status, -1);
    server.on("GET", "/v1/screenshots", FakeHttpServer::Response{200, {}, "null"});
    EXPECT_EQ(wait<CloudStorageUsage>([anonymous] { return anonymous.getStorageUsage(); }).status, -1);
}

TEST_F(Account, SignInThroughTheBrowserStoresTheSessionAndTellsOnce) {
    CloudAuthManager& manager = CloudAuthManager::shared();
    manager.openSignInPage();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://site.example.com/login?client=linux"));
    EXPECT_TRUE(manager.hasPendingSignIn());
    // One millisecond past the window is enough to end the pending sign-in. The page is then
    // opened again, so the exchange below runs within a fresh window.
    clock.advance(CloudAuthManager::pendingSignInWindowMs + 1);
    EXPECT_FALSE(manager.hasPendingSignIn()) << "a token arriving long after the page was opened is not taken";
    manager.openSignInPage();

    server.on("POST", "/v1/auth/one-time-token/verify",
              FakeHttpServer::Response{200,
                                       {{"set-auth-token", "sess-1"}},
                                       json({{"session", QJsonObject{{"token", "x"}}}, {"user", userRecord()}})});
    run(manager.completeSignIn(QStringLiteral("ott")));
    EXPECT_FALSE(manager.hasPendingSignIn());
    EXPECT_EQ(CloudAuthManager::sessionToken(), QStringLiteral("sess-1"));
    EXPECT_EQ(defaultsText("glintframe_cloud_email"), QStringLiteral("ada@example.com"));
    EXPECT_EQ(defaultsText("glintframe_cloud_plan"), QStringLiteral("pro"));
    EXPECT_EQ(manager.avatarURL(), QUrl("https://cdn.example.com/a.png"));
    EXPECT_FALSE(CloudAuthManager::uploadRequirement());
    EXPECT_EQ(changes, 1);
}

TEST_F(Account, AFailedSignInStoresNothing) {
    CloudAuthManager& manager = CloudAuthManager::shared();
    server.on("POST", "/v1/auth/one-time-token/verify",
              FakeHttpServer::Response{400, {}, json({{"error", "Token expired"}})});
    // No page was opened in this test, yet the exchange is still sent: completeSignIn does not
    // itself insist on a pending sign-in.
    auto r = wait<bool>([&manager]() { return done(manager.completeSignIn(QStringLiteral("ott"))); });
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.message, QStringLiteral("Token expired"));

    // The keyring refuses: no account fields, no notification.
    server.on(
        "POST", "/v1/auth/one-time-token/verify",
        FakeHttpServer::Response{200, {}, json({{"session", QJsonObject{{"token", "t"}}}, {"user", userRecord()}})});
    // The server accepts this time and only saving the token fails. No e-mail may be left behind
    // in the defaults without a session to go with it.
    secrets.failNextSaves = 1;
    // A coroutine lambda does not keep its captures alive once the lambda is gone, so the manager
    // comes in as an argument. The result is true if anything derived from std::exception was
    // thrown.
    auto attempt = [](CloudAuthManager& m) -> QCoro::Task<bool> {
        try {
            const QString token = QStringLiteral("ott");
            co_await m.completeSignIn(token);
        } catch (const std::exception&) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(QCoro::waitFor(attempt(manager))) << "the keyring's refusal reaches the caller";
    EXPECT_FALSE(CloudAuthManager::sessionToken());
    EXPECT_EQ(defaultsText("glintframe_cloud_email"), QStringLiteral("<absent>"));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(CloudAuthManager::uploadRequirement());
}

TEST_F(Account, RefreshKeepsOrDropsTheSessionAndTellsWhenTheAccountChanged) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        // Only a null session or a 401 ends the session. A 500 or an unreadable body says nothing
        // about it, so the token and the e-mail stay.
        bool signedInAfter;
        // One when the e-mail, the plan or the picture differs from the stored value or the
        // session is dropped; none when nothing changed.
        int notifications;
        QString email;
    };
    const QList<Case> cases{
        {"same account", 200, json({{"user", userRecord()}}), true, 0, "ada@example.com"},
        {"new e-mail", 200, json({{"user", userRecord("new@example.com")}}), true, 1, "new@example.com"},
        {"new plan", 200, json({{"user", userRecord("ada@example.com", "team")}}), true, 1, "ada@example.com"},
        {"picture removed", 200, json({{"user", userRecord("ada@example.com", "pro", QJsonValue())}}), true, 1,
         "ada@example.com"},
        {"no session", 200, "null", false, 1, "<absent>"},
        {"no session with a line feed", 200, "null\n", false, 1, "<absent>"},
        {"refused", 401, "{}", false, 1, "<absent>"},
        {"server trouble", 500, "{}", true, 0, "ada@example.com"},
        {"unreadable", 200, "{\"user\":1}", true, 0, "ada@example.com"},
    };
    for (const Case& c : cases) {
        signedIn();
        UserDefaults::standard().setValue("glintframe_cloud_email", "ada@example.com");
        UserDefaults::standard().setValue("glintframe_cloud_plan", "pro");
        UserDefaults::standard().setValue("glintframe_cloud_avatar_url", "https://cdn.example.com/a.png");
        changes = 0;
        server.on("GET", "/v1/auth/get-session", FakeHttpServer::Response{c.status, {}, c.body});
        run(CloudAuthManager::shared().refreshSession());
        EXPECT_EQ(CloudAuthManager::sessionToken().has_value(), c.signedInAfter) << c.what;
        EXPECT_EQ(changes, c.notifications) << c.what;
        EXPECT_EQ(defaultsText("glintframe_cloud_email"), c.email) << c.what;
    }
    // Signed out: nothing is asked.
    const int before = server.requestCount();
    secrets.items.clear();
    run(CloudAuthManager::shared().refreshSession());
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(Account, SignOutClearsTokenAndAccountEvenWhenTheServerFails) {
    for (int status : {200, 500}) {
        // The stored token has white space around it: the request must carry "Bearer tok", not the
        // raw text.
        signedIn(QStringLiteral("  tok \n"));
        UserDefaults::standard().setValue("glintframe_cloud_email", "ada@example.com");
        // An account field left in the keyring has to be removed along with the token, which is
        // why the store is expected to be empty afterwards.
        secrets.items.insert(QStringLiteral("glintframe_cloud_plan"), "legacy");
        changes = 0;
        server.on("POST", "/v1/auth/sign-out", FakeHttpServer::Response{status, {}, "{}"});
        run(CloudAuthManager::shared().signOut());
        EXPECT_EQ(server.requests().constLast().headers.value("authorization"), QStringLiteral("Bearer tok"));
        EXPECT_FALSE(CloudAuthManager::sessionToken());
        EXPECT_TRUE(secrets.items.isEmpty());
        EXPECT_EQ(defaultsText("glintframe_cloud_email"), QStringLiteral("<absent>"));
        EXPECT_EQ(changes, 1);
    }
    // Without a token: no request, still told.
    const int before = server.requestCount();
    run(CloudAuthManager::shared().signOut());
    EXPECT_EQ(server.requestCount(), before);
    // The count goes on from the 1 left by the last round, so 2 means one more notification.
    EXPECT_EQ(changes, 2);
}

TEST_F(Account, QuotaAndStorageThroughTheManager) {
    // A token of spaces alone counts as signed out. The 401 is made without asking the server, as
    // the request count of 0 shows.
    signedIn(QStringLiteral("   "));
    auto refused = wait<QuotaResponse>([] { return CloudAuthManager::shared().fetchQuota(); });
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.message, QStringLiteral("Sign in to use Glintframe Cloud"));
    EXPECT_EQ(wait<CloudStorageUsage>([] { return CloudAuthManager::shared().fetchStorageUsage(); }).status, 401);
    EXPECT_EQ(server.requestCount(), 0);

    signedIn(QStringLiteral(" tok "));
    auto quota = [](const char* plan) {
        return json({{"plan", plan}, {"used", 1}, {"limit", 2}, {"remaining", 1}, {"resets_at", "x"}});
    };
    struct Step {
        const char* plan;
        // Running total, not the count of one step: none adds nothing, the first pro makes it 1,
        // and the second pro, being no change, leaves it at 1.
        int notifications;
    };
    changes = 0;
    for (const Step& step : {Step{"none", 0}, Step{"pro", 1}, Step{"pro", 1}}) {
        server.on("GET", "/v1/quota", FakeHttpServer::Response{200, {}, quota(step.plan)});
        auto r = wait<QuotaResponse>([] { return CloudAuthManager::shared().fetchQuota(); });
        ASSERT_TRUE(r.value) << r.message.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, step.notifications) << step.plan;
    }
    EXPECT_EQ(server.requests().constLast().headers.value("authorization"), QStringLiteral("Bearer tok"));
}

TEST_F(Account, OldKeyringCopiesMoveIntoTheDefaults) {
    secrets.items.insert(QStringLiteral("glintframe_cloud_email"), "old@example.com");
    // Reading is what triggers the move: the value is returned, written to the defaults and
    // deleted from the keyring in one call.
    EXPECT_EQ(CloudAuthManager::storedString(QStringLiteral("glintframe_cloud_email")),
              QStringLiteral("old@example.com"));
    EXPECT_FALSE(secrets.items.contains(QStringLiteral("glintframe_cloud_email")));
    EXPECT_EQ(defaultsText("glintframe_cloud_email"), QStringLiteral("old@example.com"));
}

// The Account pane: signed out only the invitation and the list of what the cloud offers; signed in
// the account card, the two meters (each failing on its own), the upload visibility and sign-out.
TEST_F(Account, TheAccountPaneShowsEachStateAndSignsOut) {
    // The expected texts, such as 2,500 with a comma, depend on the default locale, so it is fixed
    // here and set back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CloudAccountView signedOut;
    signedOut.show();
    EXPECT_TRUE(signedOut.signedOutCard()->isVisibleTo(&signedOut));
    EXPECT_TRUE(signedOut.benefitsGroup()->isVisibleTo(&signedOut));
    for (QWidget* w :
         {signedOut.signedInCard(), static_cast<QWidget*>(signedOut.usageGroup()),
          static_cast<QWidget*>(signedOut.sharingGroup()), static_cast<QWidget*>(signedOut.sessionGroup())})
        EXPECT_FALSE(w->isVisibleTo(&signedOut));
    EXPECT_TRUE(signedOut.aiUsageLabel()->text().isEmpty());
    EXPECT_FALSE(signedOut.aiUsageBar()->isVisibleTo(&signedOut));
    EXPECT_EQ(server.requestCount(), 0);
    signedOut.signInButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(CloudAuthManager::shared().hasPendingSignIn());

    // Seeding sends no notification, so the first view is not told; a second one is built to start
    // out signed in.
    signedIn();
    server.on(
        "GET", "/v1/screenshots",
        FakeHttpServer::Response{
            200,
            {},
            json({{"storage", QJsonObject{{"used_bytes", 536870912}, {"limit_bytes", 0}, {"remaining_bytes", 0}}}})});
    server.on("GET", "/v1/quota", FakeHttpServer::Response{500, {}, json({{"error", "down"}})});
    CloudAccountView pane;
    pane.show();
    EXPECT_EQ(pane.accountLabel()->text(), QStringLiteral("Signed in"));
    EXPECT_TRUE(pane.usageGroup()->isVisibleTo(&pane));
    EXPECT_FALSE(pane.benefitsGroup()->isVisibleTo(&pane));
    QElapsedTimer timer;
    timer.start();
    // The fetches finish through the event loop, so it is run in slices of up to 20 ms. After 5
    // seconds the loop gives up, and the checks below fail instead of the test hanging.
    while (pane.isRefreshingUsage() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(pane.aiUsageLabel()->text(), QStringLiteral("Unavailable"));
    EXPECT_FALSE(pane.aiUsageBar()->isVisibleTo(&pane));
    // A limit of 0 is shown as 1 GB: 536870912 bytes are 512 MB, and against 1073741824 that is
    // half the bar.
    EXPECT_EQ(pane.storageUsageLabel()->text(), QStringLiteral("512 MB of 1 GB"));
    EXPECT_EQ(pane.storageUsageBar()->value(), pane.storageUsageBar()->maximum() / 2);

    // Quota over its limit fills the bar; shown again, the figures are fetched anew.
    server.on(
        "GET", "/v1/quota",
        FakeHttpServer::Response{
            200, {}, json({{"plan", "pro"}, {"used", 2500}, {"limit", 2000}, {"remaining", 0}, {"resets_at", "x"}})});
    pane.hide();
    pane.show();
    // The test has not run the event loop since show, so the loading text must already be in place
    // when show returns.
    EXPECT_EQ(pane.aiUsageLabel()->text(), QStringLiteral("Loading…"));
    timer.restart();
    while (pane.isRefreshingUsage() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(pane.aiUsageLabel()->text(), QStringLiteral("2,500 of 2,000 this month"));
    // 2500 of 2000 is 125 percent; the bar stops at its maximum while the label keeps the true
    // figures.
    EXPECT_EQ(pane.aiUsageBar()->value(), pane.aiUsageBar()->maximum());

    EXPECT_EQ(pane.shareVisibilityPopup()->currentText(), QStringLiteral("Public"));
    pane.shareVisibilityPopup()->setCurrentIndex(1);
    // A combo box emits activated only for a user's choice, not for setCurrentIndex, so the test
    // calls the handler itself.
    pane.shareVisibilityChosen(1);
    EXPECT_EQ(defaultsText("cloud_share_visibility"), QStringLiteral("private"));
    EXPECT_EQ(pane.shareVisibilityDetail()->text(), QStringLiteral("Only you can view it from your dashboard."));

    pane.dashboardButton()->click();
    pane.activityButton()->click();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.at(1).path(), QStringLiteral("/dashboard"));
    EXPECT_EQ(opened.at(2).path(), QStringLiteral("/dashboard/activity"));

    server.on("POST", "/v1/auth/sign-out", FakeHttpServer::Response{200, {}, "{}"});
    pane.signOutButton()->click();
    timer.restart();
    // Sign-out runs on after the click returns, so the test waits for the token to go. The extra
    // processEvents lets the pane react to the notification before its cards are checked.
    while (CloudAuthManager::sessionToken() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    EXPECT_FALSE(CloudAuthManager::sessionToken());
    EXPECT_TRUE(pane.signedOutCard()->isVisibleTo(&pane));
    EXPECT_FALSE(pane.sessionGroup()->isVisibleTo(&pane));
    EXPECT_TRUE(pane.storageUsageLabel()->text().isEmpty());
    // Being last, the sign-out shows that the pane fetched no usage after it.
    EXPECT_EQ(server.requests().constLast().path, QStringLiteral("/v1/auth/sign-out"));
    QLocale::setDefault(QLocale::system());
}
