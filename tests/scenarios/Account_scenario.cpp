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
class ScenarioAccount : public ScenarioWithCloud {
protected:
    void SetUp() override {
        ScenarioWithCloud::SetUp();
        if (IsSkipped())
            return;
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

    std::atomic<bool> healthy{false};
};
} // namespace

// Settings → Account after signing in through the browser: a failing usage answer shows as an error,
// and once the server answers again the pane shows the figures the next time it is shown.
TEST_F(ScenarioAccount, TheAccountPaneShowsAnErrorAndThenTheFiguresAgain) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    std::optional<Screen::Window> settings;
    ASSERT_NO_FATAL_FAILURE(startCloudSignIn(settings));
    ASSERT_TRUE(waitFor([&] { return !openedPages().isEmpty(); }, 30000)) << "no sign-in page was opened";

    EXPECT_EQ(program.launchAgain({QStringLiteral("glintframe://cloud-auth?token=one-time-0123456789")}), 0);
    ASSERT_TRUE(Screen::waitForText(settings->frame, QStringLiteral("ada@example.com"), 15000))
        << "the pane does not show the account: " << Screen::text(settings->frame).toStdString();
    // The "AI requests" meter's line, where its figure (or why there is none) stands in small secondary
    // text at the right.
    const auto meterLine = [&]() -> std::optional<QRect> {
        const std::optional<QPoint> meter =
            Screen::waitForTextAt(settings->frame, QStringLiteral("AI requests"), 10000);
        if (!meter)
            return std::nullopt;
        return QRect(QPoint(meter->x(), meter->y() - 14), QPoint(settings->frame.right(), meter->y() + 14));
    };
    // The usage answer failed: the meter says so in place of figures.
    const std::optional<QRect> failed = meterLine();
    ASSERT_TRUE(failed) << "the pane shows no AI meter: " << Screen::text(settings->frame).toStdString();
    EXPECT_TRUE(Screen::waitForText(*failed, QStringLiteral("Unavailable"), 10000))
        << "the meter shows: " << Screen::text(*failed).toStdString();
    EXPECT_FALSE(Screen::text(settings->frame).contains(QStringLiteral("12 of 500")));

    // The server is healthy again; the user looks at the pane again.
    healthy = true;
    // The sidebar's first row now names the account.
    const QRect sidebar(settings->frame.topLeft(), QSize(230, settings->frame.height()));
    const std::optional<QPoint> account = Screen::findText(sidebar, QStringLiteral("ada@example.com"));
    const std::optional<QPoint> general = Screen::findText(sidebar, QStringLiteral("General"));
    ASSERT_TRUE(account && general);
    User::click(*general);
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^General$"), 10000)) << "the General pane did not open";
    User::click(*account);
    const std::optional<QRect> figures = meterLine();
    ASSERT_TRUE(figures) << "the pane shows no AI meter: " << Screen::text(settings->frame).toStdString();
    EXPECT_TRUE(Screen::waitForText(*figures, QStringLiteral("12 of 500"), 10000))
        << "the pane still shows: " << Screen::text(settings->frame).toStdString();
}
