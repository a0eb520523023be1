// Onboarding's ChatGPT road with the agent runtime stood in for by the fake runtime on the path:
// "Set Up…", "Sign in", the sign-in finishes in the browser, "Done" — and ChatGPT is switched on and
// the default without the user pressing "Use". Clicked through the X server as a user does.
#include "ShellFixture.h"
#include "TempHome.h"
#include "X11TestDriver.h"
#include "ai/providers/chatgpt/ChatGPTRuntimeLocator.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/chatgpt/ChatGPTTurnDirectory.h"
#include "app/AppDelegate.h"

#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

namespace {

// Wraps an answer the way the scenario holds it: an object with loginId "L1" becomes {"result":
// {"loginId": "L1"}}.
QJsonObject result(const QJsonValue& value) {
    return {{QStringLiteral("result"), value}};
}

// The runtime as it answers a user who signs in: the browser page, then the finished sign-in, the
// account and one model.
QJsonObject signInScenario(const QString& log) {
    // The same login id as in the answer to account/login/start, which ties the completion to the
    // sign-in that was begun.
    const QJsonObject done{{"loginId", "L1"}, {"success", true}};
    const QJsonObject completed{{"send", QJsonObject{{"method", "account/login/completed"}, {"params", done}}}};
    QJsonObject loginStart = result(QJsonObject{{"loginId", "L1"}, {"authUrl", "https://auth.example.com/a"}});
    // Placed beside the result rather than in it: first a pause of 200 ms, then the completion
    // message. The sign-in therefore stays pending for a moment, as it does while a user is in the
    // browser.
    loginStart.insert("after", QJsonArray{QJsonObject{{"sleepMs", 200}}, completed});
    const QJsonObject model{
        {"id", "m0"}, {"displayName", "M0"}, {"supportedReasoningEfforts", QJsonArray{}}, {"isDefault", true}};
    return {{"log", log},
            {"methods", QJsonObject{{"account/login/start", loginStart},
                                    {"account/read", result(QJsonObject{{"account",
                                                                         QJsonObject{
                                                                             {"type", "chatgpt"},
                                                                             {"email", "ada@example.com"},
                                                                             {"planType", "plus"},
                                                                         }}})},
                                    {"model/list", result(QJsonObject{{"data", QJsonArray{model}}})}}}};
}

// xdotool moves the real pointer, so the point is given in screen coordinates and the press goes
// to whatever lies on top there. The widget has to be shown and in its final place before the
// call.
void click(QWidget* w) {
    const QPoint at = w->mapToGlobal(w->rect().center());
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// Hidden buttons are passed over, because one with the same title on an invisible page could not
// be clicked. Null means that none is on screen.
QPushButton* button(QWidget* in, const QString& title) {
    for (auto* b : in->findChildren<QPushButton*>())
        if (b->text() == title && b->isVisible())
            return b;
    return nullptr;
}

struct OnboardingChatGPT : ShellFixture {
    // Holds the scenario, the log and the turn folders. Being declared before the delegate, it is
    // destroyed after it.
    TempHome home;
    AppDelegate delegate;
    QList<QUrl> opened;

    void SetUp() override {
        ShellFixture::SetUp();
        appDelegate = &delegate;
        const QString scenario = home.path() + "/scenario.json";
        QFile file(scenario);
        // If this assertion fails, the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(signInScenario(home.path() + "/received.jsonl")).toJson());
        file.close();
        // Both variables are set before the window opens, since the runtime is looked up through
        // the first and a process started later inherits the second.
        qputenv(ChatGPTRuntimeLocator::pathVariable, GF_FAKE_AGENT_RUNTIME);
        qputenv("GF_FAKE_RUNTIME_SCENARIO", scenario.toUtf8());
        ChatGPTTurnDirectory::setBaseFolderForTesting(home.path() + "/turns");
        Workspace::setOpenUrlHandlerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override {
        // The service is shared and outlives the test, so it is stopped first, while the folder
        // and the variables it worked with are still in place.
        ChatGPTService::shared().shutdown();
        ChatGPTTurnDirectory::setBaseFolderForTesting({});
        qunsetenv(ChatGPTRuntimeLocator::pathVariable);
        qunsetenv("GF_FAKE_RUNTIME_SCENARIO");
        appDelegate = nullptr;
        ShellFixture::TearDown();
    }
};

} // namespace

TEST_F(OnboardingChatGPT, ConnectingInTheSheetMakesChatGPTTheDefaultWithoutUse) {
    delegate.openOnboarding(OnboardingStep::aiProvider);
    OnboardingWindowController* onboarding = OnboardingWindowController::instance();
    ASSERT_NE(onboarding, nullptr);
    QWidget* window = onboarding->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Being exposed does not mean that the window has reached its final position, and a click by
    // screen coordinates depends on that.
    QTest::qWait(200);

    QPushButton* setUp = button(window, QString::fromUtf8("Set Up…"));
    ASSERT_NE(setUp, nullptr);
    click(setUp);
    QDialog* sheet = nullptr;
    // The click travels through the X server and arrives as an event later, so the sheet cannot be
    // expected right after the call. The lookup is repeated until it is there and visible.
    ASSERT_TRUE(waitUntil([&] {
        sheet = window->findChild<QDialog*>(QStringLiteral("ChatGPTSetupSheet"));
        return sheet && sheet->isVisible();
    }));
    QTest::qWait(200);
    QPushButton* signIn = nullptr;
    // The condition also stores the button it finds, so signIn is the visible one once the wait
    // succeeds.
    ASSERT_TRUE(waitUntil([&] { return (signIn = button(sheet, "Sign in")) != nullptr; }));
    click(signIn);
    // The longer limit of 15 seconds covers starting the runtime process and its answers, besides
    // the 200 ms pause in the scenario.
    ASSERT_TRUE(waitUntil([&] { return button(sheet, "Done") != nullptr; }, 15000))
        << "the sheet shows all checks done";
    // Exactly one page was opened, and it is the authUrl from the scenario, so the address was
    // passed through unchanged.
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://auth.example.com/a")});
    click(button(sheet, "Done"));

    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    // The status is found by its object name. It is waited for because the row is redrawn after
    // the click has been handled.
    EXPECT_TRUE(waitUntil([&] { return window->findChild<QWidget*>("status:Default") != nullptr; }))
        << "the ChatGPT row shows Default";
    EXPECT_TRUE(store.boolValue("provider_chatgpt_enabled"));
    EXPECT_EQ(store.stringValue("active_ai_provider"), std::optional<QString>("chatgpt"));
    EXPECT_EQ(button(window, "Use"), nullptr) << "nothing is left to press";
    int configured = 0;
    // Each comparison adds 0 or 1. The total must be exactly 1, so recording the choice a second
    // time would fail too.
    for (const auto& e : events)
        configured += e.first == "onboarding provider configured" && e.second.value("provider") == "chatgpt";
    EXPECT_EQ(configured, 1);
}
