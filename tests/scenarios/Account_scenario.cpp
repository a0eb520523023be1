#include "ScenarioFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <atomic>

using namespace Scenario;

namespace {
FakeHttpServer::Response json(int status, const QByteArray& body) {
    FakeHttpServer::Response response;
    response.status = status;
    response.body = body;
    return response;
}

// A user signing in to the cloud: the browser (a stand-in that notes the page it was asked to open),
// the cloud on loopback, and the sign-in link handed to the running program by a second launch.
class ScenarioAccount : public ScenarioTestBase {
protected:
    void SetUp() override {
        ScenarioTestBase::SetUp();
        if (IsSkipped())
            return;
        const QString opener = browser.filePath(QStringLiteral("xdg-open"));
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        program.prependPath(browser.path());
        program.setEndpoint(QStringLiteral("CLOUD_API"), cloud.baseUrl().toString());
        program.setEndpoint(QStringLiteral("WEB_SITE"), cloud.baseUrl().toString());
        const QByteArray user = R"({"id":"u1","name":"Ada","email":"ada@example.com","plan":"pro"})";
        cloud.on(QStringLiteral("POST"), QStringLiteral("/v1/auth/one-time-token/verify"),
                 json(200, R"({"session":{"token":"session-0123456789"},"user":)" + user + "}"));
        cloud.on(QStringLiteral("GET"), QStringLiteral("/v1/auth/get-session"), json(200, R"({"user":)" + user + "}"));
        cloud.on(QStringLiteral("GET"), QStringLiteral("/v1/screenshots"),
                 json(200, R"({"storage":{"used_bytes":1048576,"limit_bytes":10737418240,)"
                           R"("remaining_bytes":10736369664},"screenshots":[]})"));
        cloud.on(QStringLiteral("GET"), QStringLiteral("/v1/quota"), [this](const FakeHttpServer::Request&) {
            return healthy ? json(200, R"({"plan":"pro","used":12,"limit":500,"remaining":488,)"
                                       R"("resets_at":"2027-01-01T00:00:00Z"})")
                           : json(401, R"({"error":"Unauthorized"})");
        });
    }
    QString openedPages() const {
        QFile file(browser.filePath(QStringLiteral("opened.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir browser;
    FakeHttpServer cloud;
    std::atomic<bool> healthy{false};
};
} // namespace

// Settings → Account after signing in through the browser: a failing usage answer shows as an error,
// and once the server answers again the pane shows the figures the next time it is shown.
TEST_F(ScenarioAccount, TheAccountPaneShowsAnErrorAndThenTheFiguresAgain) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Glintframe$"), 10000));
    QTest::qWait(300);
    User::keys(QStringLiteral("ctrl+comma"));
    const std::optional<Screen::Window> settings = Screen::waitForWindow(QStringLiteral("^General$"), 10000);
    ASSERT_TRUE(settings);
    const std::optional<QPoint> account = Screen::waitForTextAt(settings->frame, QStringLiteral("Account"), 10000);
    ASSERT_TRUE(account);
    User::click(*account);
    // The pane, right of the sidebar (which says "Click to sign in" too).
    const QRect pane = settings->frame.adjusted(230, 0, 0, 0);
    ASSERT_TRUE(Screen::waitForText(pane, QStringLiteral("Glintframe Cloud"), 10000)) << "not the Account pane";
    // "Sign In", the pane's one prominent (accent-blue) button.
    const std::optional<QPoint> signIn = Screen::findColour(pane, QColor(0, 122, 255));
    ASSERT_TRUE(signIn) << "the Account pane offers no Sign In";
    User::click(*signIn);
    ASSERT_TRUE(waitFor([&] { return !openedPages().isEmpty(); }, 10000)) << "no sign-in page was opened";

    EXPECT_EQ(program.launchAgain({QStringLiteral("glintframe://cloud-auth?token=one-time-0123456789")}), 0);
    ASSERT_TRUE(Screen::waitForText(settings->frame, QStringLiteral("ada@example.com"), 15000))
        << "the pane does not show the account: " << Screen::text(settings->frame).toStdString();
    QTest::qWait(1000);
    EXPECT_FALSE(Screen::text(settings->frame).contains(QStringLiteral("12 of 500")));

    // The server is healthy again; the user looks at the pane again.
    healthy = true;
    const std::optional<QPoint> general = Screen::findText(settings->frame, QStringLiteral("General"));
    ASSERT_TRUE(general);
    User::click(*general);
    QTest::qWait(500);
    User::click(*account);
    EXPECT_TRUE(Screen::waitForText(settings->frame, QStringLiteral("12 of 500"), 10000))
        << "the pane still shows: " << Screen::text(settings->frame).toStdString();
}
