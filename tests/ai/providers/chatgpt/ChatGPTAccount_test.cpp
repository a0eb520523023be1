/*
 * Checks account state, sign-in, sign-out and model listing against a scripted runtime, and the
 * search for the runtime's executable. A scenario maps method names to replies; a list of replies
 * is used up one per call, so the order of the service calls must match it. Results are compared
 * in the returned value, the service's state, the stored settings and the posted notifications,
 * and the requests are read back with receivedMethod. The candidate list is checked without a
 * runtime, from an environment and a home path alone.
 */
#include "ChatGPTRuntimeFixture.h"

#include "ai/providers/models/ModelService.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace {

using Account = ChatGPTRuntimeFixture;

// Undefined leaves the account member out, while Null writes it as null. These are two different
// replies, and both must read as signed out.
QJsonObject accountResult(const QJsonValue& account) {
    QJsonObject response;
    if (!account.isUndefined())
        response.insert(QStringLiteral("account"), account);
    return ChatGPTRuntimeFixture::result(response);
}
// The plan follows the same rule, but the e-mail is written even when it is null, as an account
// without a known address.
QJsonObject account(const QString& type, const QJsonValue& email, const QJsonValue& plan) {
    QJsonObject a{{QStringLiteral("type"), type}, {QStringLiteral("email"), email}};
    if (!plan.isUndefined())
        a.insert(QStringLiteral("planType"), plan);
    return a;
}

// Counts the posts of one notification from construction on. The callback holds this, so the
// object has to stay where it is; the QObject member rules out copying and moving it.
struct CountPosts {
    int count = 0;
    QObject context;
    explicit CountPosts(const char* name) {
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), &context,
                                                        [this](const Notification&) { ++count; });
    }
};

TEST_F(Account, AccountAnswersMapToStatesSettingsAndPlanNames) {
    struct Case {
        QJsonObject answer;
        ChatGPTAccountState state;
        std::optional<QString> plan;
    };
    // The state keeps the plan exactly as sent, and only the display name is tidied:
    // self_serve_NEW_tier becomes "Self Serve New Tier" and PLUS becomes "Plus". A missing plan is
    // stored as "unknown". An account type that is not recognised reads as signed out, while
    // apiKey has a state of its own without a plan name.
    const std::vector<Case> cases{
        {accountResult(QJsonValue::Null), ChatGPTAccountState::signedOut(), std::nullopt},
        {accountResult(QJsonValue::Undefined), ChatGPTAccountState::signedOut(), std::nullopt},
        {accountResult(account(QStringLiteral("chatgpt"), QJsonValue::Null, QJsonValue::Undefined)),
         ChatGPTAccountState::connected(std::nullopt, QStringLiteral("unknown")), QStringLiteral("Unknown")},
        {accountResult(
             account(QStringLiteral("chatgpt"), QStringLiteral("ada@example.com"), QStringLiteral("prolite"))),
         ChatGPTAccountState::connected(QStringLiteral("ada@example.com"), QStringLiteral("prolite")),
         QStringLiteral("Pro Lite")},
        {accountResult(
             account(QStringLiteral("chatgpt"), QStringLiteral("ada@example.com"), QStringLiteral("edu_pro"))),
         ChatGPTAccountState::connected(QStringLiteral("ada@example.com"), QStringLiteral("edu_pro")),
         QStringLiteral("Education")},
        {accountResult(account(QStringLiteral("chatgpt"), QJsonValue::Null, QStringLiteral("self_serve_NEW_tier"))),
         ChatGPTAccountState::connected(std::nullopt, QStringLiteral("self_serve_NEW_tier")),
         QStringLiteral("Self Serve New Tier")},
        {accountResult(account(QStringLiteral("chatgpt"), QJsonValue::Null, QStringLiteral("PLUS"))),
         ChatGPTAccountState::connected(std::nullopt, QStringLiteral("PLUS")), QStringLiteral("Plus")},
        {accountResult(account(QStringLiteral("apiKey"), QJsonValue::Null, QJsonValue::Undefined)),
         ChatGPTAccountState::apiKey(), std::nullopt},
        {accountResult(account(QStringLiteral("somethingNew"), QJsonValue::Null, QJsonValue::Undefined)),
         ChatGPTAccountState::signedOut(), std::nullopt},
    };
    QJsonArray replies;
    for (const Case& c : cases)
        replies.append(c.answer);
    // The replies stand in table order, so the loop below must refresh exactly once per row; an
    // extra call would shift each later row onto the wrong answer.
    setScenario({{QStringLiteral("account/read"), replies}});
    UserDefaults& store = UserDefaults::standard();
    for (const Case& c : cases) {
        const ChatGPTAccountState state = run(service->refreshAccount());
        EXPECT_EQ(state, c.state) << QJsonDocument(c.answer).toJson().toStdString();
        EXPECT_EQ(service->accountState(), c.state);
        EXPECT_EQ(ChatGPTAccount::planDisplayName(state), c.plan);
        EXPECT_EQ(store.boolValue(QStringLiteral("chatgpt_connected")), c.state.isConnected());
        // When the account is not connected, the plan setting must be absent and not empty. The
        // apiKey row follows a connected one, so a plan stored earlier has to be removed.
        EXPECT_EQ(store.stringValue(QStringLiteral("chatgpt_plan_type")),
                  c.state.isConnected() ? std::optional(c.state.planType) : std::nullopt);
    }
    EXPECT_EQ(receivedMethod(QStringLiteral("account/read"))
                  .first()[QStringLiteral("params")][QStringLiteral("refreshToken")],
              QJsonValue(false));
}

TEST_F(Account, OnlyAChangedStatePostsTheChangeButTheSettingsAreWrittenEveryTime) {
    CountPosts changes(ChatGPTService::accountDidChangeNotification);
    // The same account comes twice and then one with another e-mail, so the count goes 1, 1, 2
    // over the three refreshes.
    setScenario({{QStringLiteral("account/read"), QJsonArray{connectedAccount(), connectedAccount(),
                                                             connectedAccount(QStringLiteral("other@example.com"))}}});
    run(service->refreshAccount());
    // Removes the setting behind the service's back. The second refresh finds the same state and
    // must not post, yet it has to write the setting again.
    UserDefaults::standard().remove(QStringLiteral("chatgpt_connected"));
    run(service->refreshAccount());
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(UserDefaults::standard().boolValue(QStringLiteral("chatgpt_connected")));
    run(service->refreshAccount());
    EXPECT_EQ(changes.count, 2) << "a new e-mail alone is a change";
}

TEST_F(Account, SignInStartsInTheBrowserOnlyForSafeAddressesAndItsCompletionIsAnnounced) {
    struct Case {
        QString url;
        bool accepted;
    };
    const std::vector<Case> cases{
        {QStringLiteral("https://auth.example.com/oauth/authorize?x=1"), true},
        {QStringLiteral("http://localhost:1455/auth/callback"), true},
        {QStringLiteral("http://127.0.0.1:1455/"), true},
        {QStringLiteral("http://[::1]:1455/"), true},
        {QStringLiteral("http://auth.example.com/"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatGPTAccount::isSafeSignInUrl(QUrl(c.url)), c.accepted) << c.url.toStdString();

    // Registered before the login starts, because the scripted completion comes right behind the
    // reply and a later observer could miss it.
    CountPosts completed(ChatGPTService::loginDidCompleteNotification);
    const QJsonObject done{{QStringLiteral("loginId"), QStringLiteral("L1")},
                           {QStringLiteral("success"), true},
                           {QStringLiteral("error"), QJsonValue::Null},
                           {QStringLiteral("timestamp"), 1765700000}};
    // The first login reply is followed by a notification that completes login L1. The second
    // offers plain http on a host that is not loopback, which the table above refuses. The
    // account/read reply supplies the connected state expected after completion.
    setScenario(
        {{QStringLiteral("account/login/start"),
          QJsonArray{
              QJsonObject{
                  {QStringLiteral("result"), QJsonObject{{QStringLiteral("loginId"), QStringLiteral("L1")},
                                                         {QStringLiteral("authUrl"), cases[0].url}}},
                  {QStringLiteral("after"), QJsonArray{notify(QStringLiteral("account/login/completed"), done)}}},
              result(QJsonObject{{QStringLiteral("loginId"), QStringLiteral("L2")},
                                 {QStringLiteral("authUrl"), QStringLiteral("http://auth.example.com/")}})}},
         {QStringLiteral("account/read"), connectedAccount()}});
    const ChatGPTLogin login = run(service->startLogin());
    EXPECT_EQ(login.id, QStringLiteral("L1"));
    EXPECT_EQ(login.url, QUrl(cases[0].url));
    // The completion is a message separate from the login reply, so the test has to wait for it.
    // The account state is looked at only afterwards, when it must already be connected.
    ASSERT_TRUE(eventually([&] { return completed.count == 1; }, 30000)) << "now: " << completed.count;
    EXPECT_TRUE(service->accountState().isConnected());
    const QJsonObject params =
        receivedMethod(QStringLiteral("account/login/start")).first()[QStringLiteral("params")].toObject();
    EXPECT_EQ(params, (QJsonObject{{QStringLiteral("type"), QStringLiteral("chatgpt")},
                                   {QStringLiteral("useHostedLoginSuccessPage"), false}}));

    // Uses up the second reply: an address that fails the check makes the whole login an invalid
    // response, so the caller never gets a link to open.
    EXPECT_EQ(errorOf(service->startLogin()), QStringLiteral("The Codex runtime returned an invalid response."));
}

TEST_F(Account, SignOutClearsTheAccountAndAFailedOneSaysSoAndShowsWhatTheRuntimeHolds) {
    const QJsonObject refused{
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("code"), -32603},
                     {QStringLiteral("message"), QStringLiteral("failed to remove credentials: no Secret Service")}}}};
    // The first logout succeeds and the second is refused, while account/read goes on reporting a
    // connected account.
    setScenario({{QStringLiteral("account/logout"), QJsonArray{result(QJsonObject{}), refused}},
                 {QStringLiteral("account/read"), connectedAccount()}});
    // Set by hand so that the first sign-out has something to clear. This state has no e-mail,
    // which matters for the last check.
    service->setAccountState(ChatGPTAccountState::connected(std::nullopt, QStringLiteral("plus")));
    run(service->signOut());
    EXPECT_EQ(service->accountState(), ChatGPTAccountState::signedOut());
    // The request must leave params out altogether; an empty object would fail here too.
    EXPECT_FALSE(receivedMethod(QStringLiteral("account/logout")).first().contains(QStringLiteral("params")));

    EXPECT_EQ(errorOf(service->signOut()),
              QStringLiteral("Could not sign out: failed to remove credentials: no Secret Service"));
    // The first sign-out had cleared the state, and the one set by hand had no e-mail, so this
    // address can only come from reading the account again after the refusal.
    EXPECT_EQ(service->accountState(),
              ChatGPTAccountState::connected(QStringLiteral("ada@example.com"), QStringLiteral("plus")))
        << "the runtime still holds the account, and so does the program";
}

TEST_F(Account, ModelListMapsVisionEffortsAndTheDefault) {
    // Builds one entry of the runtime's list. Undefined modalities leave the member out, which is
    // a different case from a list that names only text.
    auto model = [](const QString& id, const QJsonValue& modalities, const QStringList& efforts, bool isDefault) {
        QJsonArray list;
        for (const QString& e : efforts)
            list.append(QJsonObject{{QStringLiteral("reasoningEffort"), e}, {QStringLiteral("description"), e}});
        QJsonObject m{{QStringLiteral("id"), id},
                      {QStringLiteral("displayName"), id.toUpper()},
                      {QStringLiteral("supportedReasoningEfforts"), list},
                      {QStringLiteral("isDefault"), isDefault},
                      {QStringLiteral("hidden"), false}};
        if (!modalities.isUndefined())
            m.insert(QStringLiteral("inputModalities"), modalities);
        return m;
    };
    const QJsonArray data{
        model(QStringLiteral("m-any"), QJsonValue::Undefined, {QStringLiteral("low"), QStringLiteral("ultra")}, false),
        model(QStringLiteral("m-text"), QJsonArray{QStringLiteral("text")}, {}, true),
        model(QStringLiteral("m-image"), QJsonArray{QStringLiteral("text"), QStringLiteral("image")},
              {QStringLiteral("xhigh"), QStringLiteral("minimal")}, true),
    };
    // Stored beforehand to tell the two outcomes apart: the first list, without a default, must
    // leave it alone, and the second must replace it.
    UserDefaults::standard().setValue(QStringLiteral("chatgpt_default_model"), QStringLiteral("kept"));
    // Three replies for three calls: one model without a default, the full list of three, and a
    // model that has only an id.
    setScenario(
        {{QStringLiteral("model/list"),
          QJsonArray{
              result(QJsonObject{{QStringLiteral("data"), QJsonArray{data[0]}}}),
              result(QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("nextCursor"), QJsonValue::Null}}),
              result(QJsonObject{
                  {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}}}}})}}});
    run(service->listModels());
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("chatgpt_default_model")), QStringLiteral("kept"))
        << "a list without a default keeps the stored one";
    const QList<AIModelInfo> models = run(service->listModels());
    ASSERT_EQ(models.size(), 3);
    using E = AIReasoningEffort;
    EXPECT_TRUE(models[0].isVisionCapable) << "a model that names no inputs reads images";
    // The model offers low and ultra, and only low has a counterpart in the enum, so one entry
    // remains and the model itself is kept.
    EXPECT_EQ(models[0].supportedReasoningEfforts, QList<E>{E::low}) << "an unknown effort is dropped";
    EXPECT_FALSE(models[1].isVisionCapable);
    EXPECT_EQ(models[1].supportedReasoningEfforts, QList<E>{}) << "none offered is an empty list, not absent";
    EXPECT_TRUE(models[2].isVisionCapable);
    EXPECT_EQ(models[2].supportedReasoningEfforts, (QList<E>{E::xhigh, E::minimal})) << "the runtime's order";
    // Both m-text and m-image are marked as default; the earlier one in the list is stored.
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("chatgpt_default_model")), QStringLiteral("m-text"));
    EXPECT_EQ(models[2].name, QStringLiteral("M-IMAGE"));
    EXPECT_EQ(models[2].provider, QStringLiteral("chatgpt"));
    EXPECT_EQ(models[2].priceDisplay, QStringLiteral("Included with ChatGPT plan"));
    EXPECT_FALSE(models[2].promptPrice.has_value());
    // Reads the first of the recorded requests. The object is compared as a whole, so any
    // additional parameter would fail the check.
    EXPECT_EQ(receivedMethod(QStringLiteral("model/list")).first()[QStringLiteral("params")].toObject(),
              (QJsonObject{{QStringLiteral("limit"), 100}, {QStringLiteral("includeHidden"), false}}));
    EXPECT_EQ(errorOf(service->listModels()), QStringLiteral("The Codex runtime returned an invalid response."))
        << "a model without its required members fails the whole list";
}

TEST_F(Account, TheModelServiceListsChatGPTModelsThroughTheSharedRuntime) {
    const QJsonObject model{{QStringLiteral("id"), QStringLiteral("gpt-a")},
                            {QStringLiteral("displayName"), QStringLiteral("GPT A")},
                            {QStringLiteral("supportedReasoningEfforts"), QJsonArray{}},
                            {QStringLiteral("isDefault"), true}};
    setScenario({{QStringLiteral("model/list"), result(QJsonObject{{QStringLiteral("data"), QJsonArray{model}}})}});
    // This local hides the fixture's member of the same name. Here the call goes through the
    // shared model service, which in turn uses the shared ChatGPT service.
    ModelService& service = ModelService::shared();
    const QList<AIModelInfo> fetched = run(service.fetchModels(AIProviderID::chatgpt));
    // Done before the assertion below, which leaves the test on failure and would skip the
    // shutdown of the shared runtime.
    ChatGPTService::shared().shutdown();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched[0].id, QStringLiteral("gpt-a"));
    EXPECT_EQ(fetched[0].priceDisplay, QStringLiteral("Included with ChatGPT plan"));
    // Compares the cached list with the one just returned, so the fetch must have filled the cache
    // under the same provider identifier.
    EXPECT_EQ(service.cachedModels(AIProviderID::chatgpt), fetched) << "the list is cached for the pickers";
}

TEST(ChatGPTRuntimeLocator, OnlyAbsoluteCandidatesInTheirFixedOrder) {
    struct Case {
        QMap<QString, QString> environment;
        QString home;
        QStringList expected;
    };
    // These system paths appear in every row, even without a home; only an absolute override comes
    // before them.
    const QStringList fixed{QStringLiteral("/usr/bin/codex"), QStringLiteral("/usr/local/bin/codex")};
    // In the second row PATH splits into empty parts, /opt/a, bin, ./tools and /opt/b/; only the
    // two absolute ones stay, and the trailing slash is not doubled. They come after the home
    // candidates. The relative override "codex" and the relative home are dropped in the third
    // row, where the npm prefix still adds its bin directory. The last row drops a relative prefix
    // given under the lower-case name.
    const std::vector<Case> cases{
        {{},
         QStringLiteral("/home/u"),
         fixed +
             QStringList{QStringLiteral("/home/u/.local/bin/codex"), QStringLiteral("/home/u/.npm-global/bin/codex")}},
        {{{QStringLiteral("GLINTFRAME_CODEX_PATH"), QStringLiteral("/opt/codex/bin/codex")},
          {QStringLiteral("PATH"), QStringLiteral(":/opt/a::bin:./tools:/opt/b/:")}},
         QStringLiteral("/home/u"),
         QStringList{QStringLiteral("/opt/codex/bin/codex")} + fixed +
             QStringList{QStringLiteral("/home/u/.local/bin/codex"), QStringLiteral("/home/u/.npm-global/bin/codex"),
                         QStringLiteral("/opt/a/codex"), QStringLiteral("/opt/b/codex")}},
        {{{QStringLiteral("GLINTFRAME_CODEX_PATH"), QStringLiteral("codex")},
          {QStringLiteral("NPM_CONFIG_PREFIX"), QStringLiteral("/home/u/.npm")}},
         QStringLiteral("relative-home"),
         fixed + QStringList{QStringLiteral("/home/u/.npm/bin/codex")}},
        {{{QStringLiteral("GLINTFRAME_CODEX_PATH"), QString()},
          {QStringLiteral("npm_config_prefix"), QStringLiteral("npm")}},
         QString(),
         fixed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatGPTRuntimeLocator::candidates(c.environment, c.home), c.expected);

    // Creates an empty file without execute permission and names it as the override, the candidate
    // that is tried first.
    TempHome home;
    const QString notExecutable = home.path() + QStringLiteral("/codex-plain");
    QFile plain(notExecutable);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QMap<QString, QString> env{
        {QStringLiteral("GLINTFRAME_CODEX_PATH"), notExecutable},
        {QStringLiteral("PATH"), QFileInfo(QStringLiteral(GF_FAKE_AGENT_RUNTIME)).absolutePath()}};
    // The fake is named fake-agent-runtime, not codex, so only an installed runtime could be found.
    const auto found = ChatGPTRuntimeLocator::find(env, home.path());
    // An installed runtime on the fixed paths may be found or nothing at all, depending on the
    // machine, so the test only rules out the plain file.
    EXPECT_NE(found, std::optional(notExecutable)) << "a file that is not executable is passed over";
}

} // namespace
