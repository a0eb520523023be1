#include "ScenarioFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <iostream>
#include <thread>

using namespace Scenario;

namespace {
// A user signing in to the cloud through the browser (a stand-in that notes the page), with the cloud on
// loopback.
class ScenarioNetworkSignIn : public ScenarioWithCloud {
protected:
    void SetUp() override {
        ScenarioWithCloud::SetUp();
        if (IsSkipped())
            return;
        cloud.on(QStringLiteral("POST"), QStringLiteral("/v1/auth/one-time-token/verify"),
                 [](const FakeHttpServer::Request&) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(800));
                     FakeHttpServer::Response refused;
                     refused.status = 401;
                     refused.body = R"({"error":"This sign-in link was already used"})";
                     return refused;
                 });
    }
    bool browserOpened() const { return !openedPages().isEmpty(); }
};
} // namespace

// The browser hands the program two links of one sign-in: one "Sign-In Failed" alert, not a stack.
TEST_F(ScenarioNetworkSignIn, TwoLinksOfOneSignInShowOneAlert) {
    program.setDefaults({{QStringLiteral("home_shows_on_launch"), true}});
    program.start();
    std::optional<Screen::Window> settings;
    ASSERT_NO_FATAL_FAILURE(startCloudSignIn(settings));
    ASSERT_TRUE(waitFor([&] { return browserOpened(); }, 30000)) << "no sign-in page was opened";

    // The web site gives up on the sign-in and sends the program two links without a token: each used
    // to raise its own modal alert over the last.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(program.launchAgain({QStringLiteral("glintframe://cloud-auth?error=access_denied")}), 0);
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Sign-In Failed$"), 15000)) << "no alert";
    // A third link, handed over after the two and taken in the same order, opens a window of its own: once
    // it shows, both links above have been acted on.
    EXPECT_EQ(program.launchAgain({QStringLiteral("glintframe://onboarding")}), 0);
    ASSERT_TRUE(Screen::waitForWindow(QStringLiteral("^Welcome to Glintframe$"), 15000))
        << "a link after the two was not acted on";
    EXPECT_EQ(Screen::windows(QStringLiteral("^Sign-In Failed$")).size(), 1);
    int exchanges = 0;
    for (const FakeHttpServer::Request& request : cloud.requests())
        exchanges += request.path == QStringLiteral("/v1/auth/one-time-token/verify");
    EXPECT_EQ(exchanges, 0) << "a link without a token exchanged something";
}

namespace {
class ScenarioNetworkAnswer : public ScenarioWithOpenRouter {};
} // namespace

// An AI action whose answer streams 100,000 characters in 20,000 pieces as fast as the loopback carries
// them: the answer card comes up with all of it promptly (each piece used to rebuild and recount the whole
// answer, 13 s of work) and the run is recorded whole.
TEST_F(ScenarioNetworkAnswer, AnActionStreamingALongAnswerStaysResponsive) {
    QStringList pieces;
    for (int i = 0; i < 20'000; ++i)
        pieces << QStringLiteral("abcd ");
    answerWith(pieces);
    program.start();
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(300, 300), QPoint(800, 600)));
    ASSERT_TRUE(waitForToolbar(QRect(QPoint(300, 300), QPoint(800, 600)))) << "the selection shows no toolbar";
    QElapsedTimer clock;
    clock.start();
    User::keys(QStringLiteral("1"));
    const std::optional<Screen::Window> panel = Screen::waitForWindow(QStringLiteral("^Correct Grammar"), 10000);
    ASSERT_TRUE(panel) << "no result panel within 10 s";
    const HistoryReader history(program.historyDatabase());
    ASSERT_TRUE(waitFor(
        [&] {
            return history.count(QStringLiteral("SELECT count(*) FROM captureAction WHERE length(result) = 100000")) ==
                   1;
        },
        10000))
        << "the run was not recorded whole";
    std::cout << "[ figures  ] 100,000 characters in 20,000 pieces: answer card after " << clock.elapsed() << " ms\n";
    // The program still answers the user: a capture starts at once.
    ASSERT_NO_FATAL_FAILURE(selectArea(QPoint(200, 200), QPoint(400, 400)));
    User::keys(QStringLiteral("Escape"));
}
