#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TextLayoutCheck.h"
#include "ai/providers/chatgpt/ChatGPTRuntimeFixture.h"
#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
#include "cloud/APIClient.h"
#include "cloud/CloudAuthManager.h"
#include "settings/ProvidersSettingsView.h"
#include "settings/SettingsWindowController.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The Providers pane's account-backed providers: the cloud (its quota on a loopback fake of the cloud
// service) and ChatGPT (the fake agent runtime), plus OpenRouter's key check.
namespace {
QByteArray quotaBody(int remaining, int limit) {
    return QStringLiteral(R"({"plan":"pro","used":%1,"limit":%2,"remaining":%3,"resets_at":"2027-01-01T00:00:00Z"})")
        .arg(limit - remaining)
        .arg(limit)
        .arg(remaining)
        .toUtf8();
}

void clickSwitch(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

struct ProviderAccounts : ChatGPTRuntimeFixture {
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    FakeHttpServer cloud;
    std::unique_ptr<ProvidersSettingsView> pane;

    void SetUp() override {
        ChatGPTRuntimeFixture::SetUp();
        CloudAuthManager::shared().setAPIClientFactory([this](std::optional<QString> token) {
            return APIClient(cloud.baseUrl(), QStringLiteral("device-42"), std::nullopt, token);
        });
        qputenv("GLINTFRAME_ENDPOINT_OPENROUTER", (cloud.baseUrl().toString() + "/api/v1").toUtf8());
    }
    void TearDown() override {
        pane.reset();
        qunsetenv("GLINTFRAME_ENDPOINT_OPENROUTER");
        CloudAuthManager::shared().setAPIClientFactory({});
        ChatGPTRuntimeFixture::TearDown();
    }
    ProvidersSettingsView& make() {
        pane = std::make_unique<ProvidersSettingsView>(nullptr, service.get());
        pane->onModelsStale = [](AIProviderID) {};
        pane->resize(640, 640);
        pane->show();
        if (!pane->keysLoaded()) {
            QSignalSpy loaded(pane.get(), &ProvidersSettingsView::keysDidLoad);
            EXPECT_TRUE(loaded.wait(3000));
        }
        return *pane;
    }
    // Shows the provider's page and waits for the ChatGPT account read its first showing starts.
    void show(AIProviderID provider) {
        QSignalSpy refreshed(pane.get(), &ProvidersSettingsView::chatGPTAccountRefreshed);
        pane->showDetail(provider);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(); // the page is laid out before anyone clicks it
        if (provider == AIProviderID::chatgpt && refreshed.isEmpty()) {
            EXPECT_TRUE(refreshed.wait(5000));
        }
    }
    // Presses "Test Connection" and answers the status line the test ends with.
    QString runTest() {
        QSignalSpy finished(pane.get(), &ProvidersSettingsView::connectionTestFinished);
        QTest::mouseClick(pane->testButton(), Qt::LeftButton);
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(5000));
        }
        EXPECT_TRUE(pane->testButton()->isEnabled());
        return pane->testStatus()->text();
    }
    void signIn() {
        secrets.items.insert(QStringLiteral("glintframe_cloud_session"), "tok");
        NotificationCenter::defaultCenter().post(QString::fromLatin1(CloudAuthManager::authDidChangeNotification));
        EXPECT_TRUE(eventually([this] { return pane->cloudAccountLabel()->isVisibleTo(pane.get()); }, 30000));
    }
    static QJsonObject modelList(int count) {
        QJsonArray data;
        for (int i = 0; i < count; ++i)
            data.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m-%1").arg(i)},
                                    {QStringLiteral("displayName"), QStringLiteral("M %1").arg(i)},
                                    {QStringLiteral("supportedReasoningEfforts"), QJsonArray{}},
                                    {QStringLiteral("isDefault"), i == 0}});
        return result(QJsonObject{{QStringLiteral("data"), data}});
    }
};
} // namespace

// Signed in, the cloud's test reads the quota: "✓ Connected" and the usage line; a refusal is red with
// the service's words.
TEST_F(ProviderAccounts, CloudTestReadsTheQuota) {
    cloud.on(QStringLiteral("GET"), QStringLiteral("/v1/quota"),
             FakeHttpServer::Response{200, {}, quotaBody(75, 100), {}, {}, {}});
    secrets.items.insert(QStringLiteral("glintframe_cloud_session"), "tok");
    defaults.store().setValue(QStringLiteral("glintframe_cloud_email"), QStringLiteral("ada@example.com"));
    make();
    show(AIProviderID::glintframe);
    EXPECT_EQ(pane->testStatus()->text(), QStringLiteral("✓ Signed in"));
    EXPECT_EQ(pane->cloudAccountLabel()->text(), QStringLiteral("ada@example.com"));
    EXPECT_FALSE(pane->goToAccountButton()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->cloudUsageLabel()->text().isEmpty());

    EXPECT_EQ(runTest(), QStringLiteral("✓ Connected"));
    EXPECT_EQ(pane->cloudUsageLabel()->text(), QStringLiteral("75 of 100 requests remaining"));
    ASSERT_EQ(cloud.requestCount(), 1);
    EXPECT_EQ(cloud.requests()[0].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer tok"));

    cloud.on(QStringLiteral("GET"), QStringLiteral("/v1/quota"),
             FakeHttpServer::Response{429, {}, R"({"error":"Monthly limit reached"})", {}, {}, {}});
    EXPECT_EQ(runTest(), QStringLiteral("Monthly limit reached"));
    EXPECT_EQ(pane->cloudUsageLabel()->text(), QStringLiteral("75 of 100 requests remaining"));
}

// Signed out, the cloud's page offers "Go to account" instead of a test, and the button shows the
// window's Account tab.
TEST_F(ProviderAccounts, SignedOutCloudLeadsToTheAccountTab) {
    SettingsWindowController controller;
    controller.showWindow();
    controller.select(SettingsTab::providers, false);
    auto* providers = qobject_cast<ProvidersSettingsView*>(controller.pane(SettingsTab::providers));
    ASSERT_NE(providers, nullptr);
    ASSERT_TRUE(eventually([providers] { return providers->keysLoaded(); }, 30000));
    providers->showDetail(AIProviderID::glintframe);
    EXPECT_EQ(providers->testStatus()->text(), QStringLiteral("Sign in required"));
    EXPECT_FALSE(providers->testButton()->isVisibleTo(providers));
    ASSERT_TRUE(providers->goToAccountButton()->isVisibleTo(providers));
    QTest::mouseClick(providers->goToAccountButton(), Qt::LeftButton);
    EXPECT_EQ(controller.selectedTab(), SettingsTab::account);
    EXPECT_EQ(cloud.requestCount(), 0);
}

// The cloud's switch: not on while signed out; once signed in it goes on, and off again while it is
// the default hands the default to the next provider that can answer.
TEST_F(ProviderAccounts, CloudEnableAndDisableGuards) {
    defaults.store().setValue(QStringLiteral("provider_glintframe_enabled"), false);
    secrets.items.insert(QStringLiteral("openai_key"), "sk-live");
    make();
    show(AIProviderID::glintframe);
    QCheckBox* toggle = pane->enabledSwitch(AIProviderID::glintframe);
    clickSwitch(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(AIProviders::isEnabled(AIProviderID::glintframe));
    EXPECT_EQ(pane->enabledNote(AIProviderID::glintframe)->text(),
              QStringLiteral("Login to Glintframe Cloud to enable this provider"));

    signIn();
    clickSwitch(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(AIProviders::isEnabled(AIProviderID::glintframe));
    EXPECT_EQ(pane->enabledNote(AIProviderID::glintframe)->text(), QStringLiteral("Glintframe Cloud enabled"));
    EXPECT_EQ(pane->statusText(AIProviderID::glintframe), QStringLiteral("Default"));

    clickSwitch(toggle);
    EXPECT_FALSE(AIProviders::isEnabled(AIProviderID::glintframe));
    EXPECT_EQ(AIProviders::activeProvider(), AIProviderID::openai);
    EXPECT_EQ(pane->enabledNote(AIProviderID::glintframe)->text(), QStringLiteral("Glintframe Cloud disabled"));
    EXPECT_EQ(pane->statusText(AIProviderID::openai), QStringLiteral("Default"));
}

// OpenRouter's test reads the key's usage when the answer carries one.
TEST_F(ProviderAccounts, OpenRouterTestShowsTheKeysUsage) {
    struct Case {
        QByteArray body;
        QString expected;
    };
    const QList<Case> cases = {
        {R"({"data":{"label":"sk-or-v1-abc","usage":1.5}})", QStringLiteral("✓ Connected · $1.50 used")},
        {R"({"data":{"label":"sk-or-v1-abc"}})", QStringLiteral("✓ Connected")},
        {R"({"error":{"message":"No auth credentials found","code":401}})",
         QStringLiteral("No auth credentials found")},
    };
    make();
    show(AIProviderID::openrouter);
    pane->keyField(AIProviderID::openrouter)->setText(QStringLiteral("sk-or-v1-abc\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        cloud.on(QStringLiteral("GET"), QStringLiteral("/api/v1/auth/key"),
                 FakeHttpServer::Response{c.body.contains("error") ? 401 : 200, {}, c.body, {}, {}, {}});
        EXPECT_EQ(runTest(), c.expected);
    }
    EXPECT_EQ(cloud.requests().last().headers.value(QStringLiteral("authorization")),
              QStringLiteral("Bearer sk-or-v1-abc"));
}

// ChatGPT: the page reads the account from the runtime; "Connect ChatGPT"/"Manage…" opens one setup
// sheet over the window, and a second press brings the same one forward.
TEST_F(ProviderAccounts, ChatGPTRowOpensItsSetupSheet) {
    setScenario({{QStringLiteral("account/read"), connectedAccount()}, {QStringLiteral("model/list"), modelList(2)}});
    make();
    show(AIProviderID::chatgpt);
    EXPECT_EQ(pane->chatGPTAccountLabel()->text(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(pane->chatGPTPlanLabel()->text(), QStringLiteral("Plus"));
    EXPECT_EQ(pane->testStatus()->text(), QStringLiteral("✓ Connected"));
    ASSERT_EQ(pane->chatGPTConnectButton()->text(), QStringLiteral("Manage…"));

    QTest::mouseClick(pane->chatGPTConnectButton(), Qt::LeftButton);
    ChatGPTSetupSheetController* sheet = pane->chatGPTSetupSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->window(), nullptr);
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->window()->parentWidget(), pane->window());
    QTest::mouseClick(pane->chatGPTConnectButton(), Qt::LeftButton);
    EXPECT_EQ(pane->chatGPTSetupSheet(), sheet);
    sheet->closeSheet();
    EXPECT_EQ(pane->chatGPTSetupSheet(), nullptr);
}

// ChatGPT's test reads the account again and lists the models; an account that is no longer linked
// (the runtime now uses an API key) fails red and lists nothing.
TEST_F(ProviderAccounts, ChatGPTTestReadsAccountAndModels) {
    setScenario({{QStringLiteral("account/read"), connectedAccount()}, {QStringLiteral("model/list"), modelList(3)}});
    make();
    show(AIProviderID::chatgpt);
    EXPECT_EQ(runTest().toStdString(), "✓ Connected · 3 models");
    EXPECT_EQ(receivedMethod(QStringLiteral("model/list")).size(), 1);

    service->shutdown();
    setScenario({{QStringLiteral("account/read"),
                  result(QJsonObject{
                      {QStringLiteral("account"), QJsonObject{{QStringLiteral("type"), QStringLiteral("apiKey")}}}})},
                 {QStringLiteral("model/list"), modelList(3)}});
    EXPECT_EQ(runTest().toStdString(), "Connect ChatGPT in Settings → Providers.");
    EXPECT_EQ(receivedMethod(QStringLiteral("model/list")).size(), 1);
    EXPECT_EQ(pane->chatGPTAccountLabel()->text(), QStringLiteral("Codex is using an API key"));
    EXPECT_EQ(pane->chatGPTConnectButton()->text(), QStringLiteral("Connect ChatGPT"));
}

// A ChatGPT sign-in completed in the browser brings the window forward at ChatGPT's page with
// "ChatGPT connected".
TEST_F(ProviderAccounts, ChatGPTLoginCompletedShowsItsPage) {
    setScenario({{QStringLiteral("account/read"), connectedAccount()}});
    {
        SettingsWindowController controller;
        controller.showWindow();
        controller.select(SettingsTab::providers, false);
        controller.select(SettingsTab::general, false);
        auto* providers = qobject_cast<ProvidersSettingsView*>(controller.pane(SettingsTab::providers));
        ASSERT_NE(providers, nullptr);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(ChatGPTService::loginDidCompleteNotification));
        EXPECT_EQ(controller.selectedTab(), SettingsTab::providers);
        EXPECT_EQ(providers->shownProvider(), AIProviderID::chatgpt);
        EXPECT_EQ(providers->enabledNote(AIProviderID::chatgpt)->text().toStdString(), "ChatGPT connected");
        QSignalSpy refreshed(providers, &ProvidersSettingsView::chatGPTAccountRefreshed);
        EXPECT_TRUE(refreshed.wait(5000));
    }
    ChatGPTService::shared().shutdown();
}

// A long error from reading the ChatGPT account stays on one line beside "Connect ChatGPT" (whole in
// its tool tip): the row keeps its "Account" title whole and no text lies over another.
TEST_F(ProviderAccounts, ALongChatGPTErrorLeavesTheRowTitleWhole) {
    const QString longError =
        QStringLiteral("The Codex runtime could not read the account: failed to reach the credential store over "
                       "the session bus after several attempts, giving up");
    setScenario({{QStringLiteral("account/read"),
                  QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32603},
                                                                    {QStringLiteral("message"), longError}}}}}});
    make();
    show(AIProviderID::chatgpt);
    QLabel* account = pane->chatGPTAccountLabel();
    ASSERT_TRUE(account->isVisible());
    EXPECT_TRUE(account->toolTip().contains(QStringLiteral("credential store"))) << account->text().toStdString();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // laid out as before the next paint
    EXPECT_EQ(TextLayoutCheck::faults(pane->sectionGroup(AIProviderID::chatgpt)).join(u'\n').toStdString(), "");
}

// The test button stays where it is when the result line appears beside it.
TEST_F(ProviderAccounts, TheTestButtonStaysPutWhenTheResultShows) {
    make();
    show(AIProviderID::openai);
    QPushButton* test = pane->testButton();
    const QRect before(test->mapTo(pane.get(), QPoint(0, 0)), test->size());
    EXPECT_EQ(runTest().toStdString(), "API key required");
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(test->mapTo(pane.get(), QPoint(0, 0)), test->size()), before);
    EXPECT_EQ(TextLayoutCheck::faults(pane->sectionGroup(AIProviderID::openai)).join(u'\n').toStdString(), "");
}
