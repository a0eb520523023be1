/*
 * Checks the ChatGPT setup sheet at two levels. The table test feeds snapshots straight into
 * ChatGPTSetupSteps and compares the three steps that come out, without any service or window. The
 * SetupSheet tests drive a real controller against the fake runtime: they present the sheet, tap
 * its actions, and run the event loop until the progress text or a step's status shows that the
 * answers have arrived. Step indexes mean the same throughout: 0 is the runtime, 1 the account, 2
 * the verification.
 */
#include "ChatGPTRuntimeFixture.h"

#include "ai/providers/chatgpt/ChatGPTSetupSheetController.h"
#include "platform/Appearance.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QDialog>

namespace {

using Phase = ChatGPTSetupVerification::Phase;
using Status = SetupStepStatus;

// The steps depend on four inputs: the snapshot, the verification, whether a sign-in is running,
// and the last account error. Each row fixes all four and lists what a user would then see.
TEST(ChatGPTSetupSteps, StateTable) {
    const QString runtime = QStringLiteral("/usr/local/bin/codex");
    // The row texts show how this is worded: the plan "plus" becomes "Plus plan", joined to the
    // address by a dot. The checking row has no address and the plan "unknown", which gives
    // "ChatGPT account connected · Unknown plan".
    const auto connected = ChatGPTAccountState::connected(QStringLiteral("ada@example.com"), QStringLiteral("plus"));
    struct Case {
        const char* name;
        // Holds the runtime path, the account state and the number of available models, in that
        // order; a missing path means that no runtime is installed.
        ChatGPTSetupSnapshot snapshot;
        ChatGPTSetupVerification verification;
        bool signingIn;
        // When set, this text replaces the usual sign-in hint as the detail of the account step.
        std::optional<QString> accountError;
        // In step order: runtime, account, verification. The actions below use the same order,
        // with an empty entry for a step that offers no button.
        QList<Status> statuses;
        QStringList actions;
        QString accountDetail;
        QString verifyDetail;
        // Comes from the snapshot alone, so it can be checked apart from the verification phase.
        int completed;
    };
    // In these rows a step has a button exactly when its status is needsAction. Verification stays
    // blocked until both a runtime and a ChatGPT account are there: a remembered account does not
    // unblock it without a runtime, and an API key counts as not signed in.
    const std::vector<Case> cases{
        {"not installed",
         {std::nullopt, {}, std::nullopt},
         {},
         false,
         std::nullopt,
         {Status::needsAction, Status::blocked, Status::blocked},
         {QStringLiteral("Install Codex…"), {}, {}},
         QStringLiteral("Sign in with your ChatGPT subscription."),
         QStringLiteral("Available after the Codex runtime is installed."),
         0},
        {"not installed, account remembered",
         {std::nullopt, connected, std::nullopt},
         {},
         false,
         std::nullopt,
         {Status::needsAction, Status::done, Status::blocked},
         {QStringLiteral("Install Codex…"), {}, {}},
         QStringLiteral("ada@example.com · Plus plan"),
         QStringLiteral("Available after the Codex runtime is installed."),
         1},
        {"signed out",
         {runtime, {}, std::nullopt},
         {},
         false,
         std::nullopt,
         {Status::done, Status::needsAction, Status::blocked},
         {{}, QStringLiteral("Sign in"), {}},
         QStringLiteral("Sign in with your ChatGPT subscription."),
         QStringLiteral("Available after ChatGPT sign-in."),
         1},
        {"api key",
         {runtime, ChatGPTAccountState::apiKey(), std::nullopt},
         {},
         false,
         std::nullopt,
         {Status::done, Status::needsAction, Status::blocked},
         {{}, QStringLiteral("Sign in"), {}},
         QStringLiteral("Sign in with ChatGPT instead of a Codex API key."),
         QStringLiteral("Available after ChatGPT sign-in."),
         1},
        {"signing in",
         {runtime, {}, std::nullopt},
         {},
         true,
         std::nullopt,
         {Status::done, Status::inProgress, Status::blocked},
         {{}, {}, {}},
         QStringLiteral("Finish signing in through your browser."),
         QStringLiteral("Available after ChatGPT sign-in."),
         1},
        {"sign-in failed",
         {runtime, {}, std::nullopt},
         {},
         false,
         QStringLiteral("Could not open the ChatGPT sign-in page."),
         {Status::done, Status::needsAction, Status::blocked},
         {{}, QStringLiteral("Sign in"), {}},
         QStringLiteral("Could not open the ChatGPT sign-in page."),
         QStringLiteral("Available after ChatGPT sign-in."),
         1},
        {"connected, checking",
         {runtime, ChatGPTAccountState::connected(std::nullopt, QStringLiteral("unknown")), std::nullopt},
         {Phase::checking, 0, {}},
         false,
         std::nullopt,
         {Status::done, Status::done, Status::inProgress},
         {{}, {}, {}},
         QStringLiteral("ChatGPT account connected · Unknown plan"),
         QStringLiteral("Checking account access and available models…"),
         2},
        {"connected, one model",
         {runtime, connected, 1},
         {Phase::ready, 1, {}},
         false,
         std::nullopt,
         {Status::done, Status::done, Status::done},
         {{}, {}, {}},
         QStringLiteral("ada@example.com · Plus plan"),
         QStringLiteral("Ready with 1 available model."),
         3},
        {"connected, failed",
         {runtime, connected, std::nullopt},
         {Phase::failed, 0, QStringLiteral("The Codex runtime returned an invalid response.")},
         false,
         std::nullopt,
         {Status::done, Status::done, Status::needsAction},
         {{}, {}, QStringLiteral("Retry")},
         QStringLiteral("ada@example.com · Plus plan"),
         QStringLiteral("The Codex runtime returned an invalid response."),
         2},
    };
    for (const Case& c : cases) {
        const QList<ChatGPTSetupStep> steps =
            ChatGPTSetupSteps::steps(c.snapshot, c.verification, c.signingIn, c.accountError);
        // Guards the indexing below: with fewer steps, steps[2] would read past the end of the
        // list. A failure here ends the whole table, while the EXPECT checks let the later rows
        // run.
        ASSERT_EQ(steps.size(), 3) << c.name;
        EXPECT_EQ((QList<Status>{steps[0].status, steps[1].status, steps[2].status}), c.statuses) << c.name;
        EXPECT_EQ((QStringList{steps[0].actionTitle, steps[1].actionTitle, steps[2].actionTitle}), c.actions) << c.name;
        // The first step's detail depends on nothing but the runtime path, so it is derived here
        // and has no column in the table.
        EXPECT_EQ(steps[0].detail, c.snapshot.runtimePath
                                       ? QStringLiteral("Codex CLI detected")
                                       : QStringLiteral("In a terminal: npm install -g @openai/codex"))
            << c.name;
        EXPECT_EQ(steps[1].detail, c.accountDetail) << c.name;
        EXPECT_EQ(steps[2].detail, c.verifyDetail) << c.name;
        // One point each for a path, a connected account and a model count. The checking row has
        // the first two and gives 2; the row with one model has all three and gives 3.
        EXPECT_EQ(c.snapshot.completedStepCount(), c.completed) << c.name;
    }
    EXPECT_EQ(ChatGPTSetupSteps::statusText(Status::blocked), QStringLiteral("Waiting"));
}

// Adds a parent window for the sheet and catches the addresses the sheet would open, so that a
// sign-in test starts no browser.
struct SetupSheet : ChatGPTRuntimeFixture {
    QWidget parent;
    // Filled by the handler from SetUp(), in the order in which the addresses were opened.
    QList<QUrl> opened;
    void SetUp() override {
        ChatGPTRuntimeFixture::SetUp();
        // The handler captures this fixture, so it has to be cleared in TearDown() before the
        // fixture is destroyed.
        Workspace::setOpenUrlHandlerForTesting([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        parent.resize(700, 500);
    }
    void TearDown() override {
        // Both handlers are set through static functions and would otherwise carry over into later
        // tests. They go before the base class stops the service.
        Workspace::setOpenUrlHandlerForTesting({});
        ChatGPTSetupSheetController::setConfirmDisconnectForTesting({});
        ChatGPTRuntimeFixture::TearDown();
    }
    // Builds a model/list answer with n entries. For n = 2 the ids are m0 and m1, and m0 alone is
    // marked as the default.
    static QJsonObject models(int n) {
        QJsonArray data;
        for (int i = 0; i < n; ++i)
            data.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
                                    {QStringLiteral("displayName"), QStringLiteral("M%1").arg(i)},
                                    {QStringLiteral("supportedReasoningEfforts"), QJsonArray{}},
                                    {QStringLiteral("isDefault"), i == 0}});
        return result(QJsonObject{{QStringLiteral("data"), data}});
    }
};

// Follows one sheet from verification through a refused and then a confirmed disconnect to closing
// it with Escape.
TEST_F(SetupSheet, VerifiesAConnectedAccountAndDisconnects) {
    setScenario({{QStringLiteral("account/read"), connectedAccount()},
                 {QStringLiteral("model/list"), models(2)},
                 {QStringLiteral("account/logout"), result(QJsonObject{})}});
    // Marks the account as connected before the sheet opens, so present() can go on to
    // verification without a sign-in.
    service->setAccountState(ChatGPTAccountState::connected(std::nullopt, QStringLiteral("plus")));
    // Declared before the sheet because its callbacks hold references to both variables; locals
    // are destroyed in reverse order, so the sheet goes first.
    int stateChanges = 0;
    bool closed = false;
    ChatGPTSetupSheetController sheet(service.get());
    sheet.onStateChange = [&] { ++stateChanges; };
    sheet.onClose = [&] { closed = true; };
    sheet.present(&parent);
    // The third step completes only after the fake has answered, so the test has to run the event
    // loop until then.
    ASSERT_TRUE(eventually([&] { return sheet.progressText() == QStringLiteral("3 of 3 complete"); }, 30000))
        << "now: " << sheet.progressText().toStdString();
    EXPECT_EQ(sheet.closeButtonTitle(), QStringLiteral("Done"));
    EXPECT_EQ(sheet.currentSteps()[2].detail, QStringLiteral("Ready with 2 available models."));
    EXPECT_TRUE(sheet.isDisconnectVisible());
    // At least one change is asked for, since the number of intermediate states is not part of
    // what is tested.
    EXPECT_GE(stateChanges, 1);

    // Stands in for the confirmation question: false plays Cancel, true plays the consent.
    ChatGPTSetupSheetController::setConfirmDisconnectForTesting([] { return false; });
    sheet.disconnectTapped();
    EXPECT_TRUE(service->accountState().isConnected()) << "Cancel changes nothing";

    ChatGPTSetupSheetController::setConfirmDisconnectForTesting([] { return true; });
    sheet.disconnectTapped();
    // Logging out takes away the account, and with it the verified models. The installed runtime
    // is the one step left, hence 1 of 3.
    ASSERT_TRUE(eventually([&] { return sheet.progressText() == QStringLiteral("1 of 3 complete"); }, 30000))
        << "now: " << sheet.progressText().toStdString();
    EXPECT_FALSE(sheet.isDisconnectVisible());
    EXPECT_EQ(sheet.closeButtonTitle(), QStringLiteral("Close"));

    // Escape must reach the same end as the close button: onClose runs and the window is hidden.
    // The window still exists at this point, so it can be asked.
    QTest::keyClick(sheet.window(), Qt::Key_Escape);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(sheet.window()->isVisible());
}

TEST_F(SetupSheet, SignInOpensTheBrowserAndTheFinishedSignInCompletesTheSheet) {
    // The loginId equals the one in the account/login/start answer below, which ties this
    // notification to the sign-in that was started.
    const QJsonObject done{{QStringLiteral("loginId"), QStringLiteral("L1")}, {QStringLiteral("success"), true}};
    // The fake answers the start request at once, waits 200 ms and then reports the sign-in as
    // completed. The pause leaves time in which the sheet shows the step as in progress.
    setScenario(
        {{QStringLiteral("account/login/start"),
          QJsonObject{{QStringLiteral("result"),
                       QJsonObject{{QStringLiteral("loginId"), QStringLiteral("L1")},
                                   {QStringLiteral("authUrl"), QStringLiteral("https://auth.example.com/a")}}},
                      {QStringLiteral("after"), QJsonArray{QJsonObject{{QStringLiteral("sleepMs"), 200}},
                                                           notify(QStringLiteral("account/login/completed"), done)}}}},
         {QStringLiteral("account/read"), connectedAccount()},
         {QStringLiteral("model/list"), models(1)}});
    ChatGPTSetupSheetController sheet(service.get());
    sheet.present(&parent);
    EXPECT_EQ(sheet.currentSteps()[1].actionTitle, QStringLiteral("Sign in"));
    sheet.signInTapped();
    // Checked without running the event loop in between: the tap itself must change the step,
    // before any answer arrives.
    EXPECT_EQ(sheet.currentSteps()[1].status, SetupStepStatus::inProgress);
    // The address comes with the runtime's answer, so it is opened some time after the tap.
    ASSERT_TRUE(eventually([&] { return opened.size() == 1; }, 30000)) << "now: " << opened.size();
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://auth.example.com/a")));
    // Nothing is tapped after the sign-in: the completed notification alone must lead to the
    // account being read and the models being listed.
    ASSERT_TRUE(eventually([&] { return sheet.progressText() == QStringLiteral("3 of 3 complete"); }, 30000))
        << "now: " << sheet.progressText().toStdString();
    EXPECT_EQ(sheet.currentSteps()[2].detail, QStringLiteral("Ready with 1 available model."));
}

TEST_F(SetupSheet, ASignInThatFailsInTheBrowserIsReportedAndSignInComesBack) {
    // The runtime reports the failed sign-in; the sheet used to stay on "Finish signing in" for ever.
    const QJsonObject failed{{QStringLiteral("loginId"), QStringLiteral("L1")},
                             {QStringLiteral("success"), false},
                             {QStringLiteral("error"), QStringLiteral("Login was cancelled in the browser.")}};
    // Same course as a good sign-in, with a failed completion at the end. The account is read as
    // null, so no connected account can hide the error.
    setScenario({{QStringLiteral("account/login/start"),
                  QJsonObject{{QStringLiteral("result"),
                               QJsonObject{{QStringLiteral("loginId"), QStringLiteral("L1")},
                                           {QStringLiteral("authUrl"), QStringLiteral("https://auth.example.com/a")}}},
                              {QStringLiteral("after"),
                               QJsonArray{QJsonObject{{QStringLiteral("sleepMs"), 200}},
                                          notify(QStringLiteral("account/login/completed"), failed)}}}},
                 {QStringLiteral("account/read"), result(QJsonObject{{QStringLiteral("account"), QJsonValue::Null}})}});
    service->setAccountState(ChatGPTAccountState::signedOut());
    ChatGPTSetupSheetController sheet(service.get());
    sheet.present(&parent);
    sheet.signInTapped();
    EXPECT_EQ(sheet.currentSteps()[1].status, SetupStepStatus::inProgress);
    // Waits for any status other than inProgress; the checks below then tell which state the step
    // ended in.
    ASSERT_TRUE(eventually([&] { return sheet.currentSteps()[1].status != SetupStepStatus::inProgress; }, 30000));
    EXPECT_EQ(sheet.currentSteps()[1].actionTitle, QStringLiteral("Sign in"));
    // The detail is the runtime's own error text, which takes the place of the usual sign-in hint.
    EXPECT_EQ(sheet.currentSteps()[1].detail, QStringLiteral("Login was cancelled in the browser."));
}

// The window the sheet is shown over can go first (onboarding closed while the sheet is open): the
// sheet goes with it and counts as closed; the controller that outlives it draws nothing.
TEST_F(SetupSheet, AWindowThatGoesUnderTheSheetTakesItAlong) {
    // Allocated on the heap because the test deletes it halfway through, while the controller is
    // still alive.
    auto* host = new QWidget;
    int closes = 0;
    ChatGPTSetupSheetController sheet(service.get());
    sheet.onClose = [&] { ++closes; };
    sheet.present(host);
    // The parent link is what makes the deletion work: Qt destroys the children of a widget
    // together with it.
    ASSERT_EQ(sheet.window()->parent(), host);
    delete host;
    EXPECT_EQ(sheet.window(), nullptr);
    EXPECT_EQ(closes, 1);
    // Both calls must cope with the window being gone, and closeSheet() must not report the
    // closing a second time.
    sheet.render();
    sheet.closeSheet();
    EXPECT_EQ(closes, 1) << "closed once";
}

// Writes one PNG for each of four states in both palettes, for people to look at. The checks cover
// no more than that each picture exists and was saved.
TEST_F(SetupSheet, PicturesOfEachStateInLightAndDark) {
    // The pictures go next to the test program, and names that repeat from run to run overwrite
    // the earlier files.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette previous = QApplication::palette();
    // The sign-in request gets no reply, which holds the sheet in its signing-in state while the
    // picture is taken.
    setScenario({{QStringLiteral("account/read"), connectedAccount()},
                 {QStringLiteral("model/list"), models(3)},
                 {QStringLiteral("account/login/start"), QJsonObject{{QStringLiteral("noReply"), true}}}});
    for (bool dark : {false, true}) {
        QApplication::setPalette(Appearance::standardPalette(dark));
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        auto save = [&](ChatGPTSetupSheetController& sheet, const QString& name) {
            sheet.render();
            QCoreApplication::processEvents();
            // processEvents() does not carry out deleteLater() requests, so they are delivered
            // here; otherwise widgets waiting for deletion could still be in the picture.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QImage image = sheet.window()->grab().toImage();
            EXPECT_FALSE(image.isNull());
            EXPECT_TRUE(
                image.save(folder + QStringLiteral("/chatgpt-setup-") + name + suffix + QStringLiteral(".png")));
        };
        {
            // Both ways of finding a runtime are pointed at nothing, the locator's own variable
            // and PATH, since either could still lead to one.
            qputenv(ChatGPTRuntimeLocator::pathVariable, QByteArray("/nonexistent/codex"));
            const QByteArray path = qgetenv("PATH");
            qputenv("PATH", QByteArray("/nonexistent"));
            // Needed for the dark pass, because the light pass ends with a connected account.
            service->setAccountState(ChatGPTAccountState::signedOut());
            ChatGPTSetupSheetController sheet(service.get());
            sheet.present(&parent);
            save(sheet, QStringLiteral("not-installed"));
            // Back in place before the next sheet is made, which has to find the fake again.
            qputenv("PATH", path);
            qputenv(ChatGPTRuntimeLocator::pathVariable, GF_FAKE_AGENT_RUNTIME);
        }
        {
            // The account is still signed out from the block above, so this sheet starts by
            // offering the sign-in.
            ChatGPTSetupSheetController sheet(service.get());
            sheet.present(&parent);
            save(sheet, QStringLiteral("signed-out"));
            sheet.signInTapped();
            save(sheet, QStringLiteral("signing-in"));
            sheet.closeSheet();
        }
        {
            service->setAccountState(
                ChatGPTAccountState::connected(QStringLiteral("ada@example.com"), QStringLiteral("pro")));
            ChatGPTSetupSheetController sheet(service.get());
            sheet.present(&parent);
            // Waits for the verification to end; a picture taken earlier could show the third step
            // still in progress.
            ASSERT_TRUE(eventually([&] { return sheet.progressText() == QStringLiteral("3 of 3 complete"); }, 30000))
                << "now: " << sheet.progressText().toStdString();
            save(sheet, QStringLiteral("connected"));
        }
        // Ends the runtime of this pass, including the sign-in request it left unanswered, before
        // the other palette is tried.
        service->shutdown();
    }
    QApplication::setPalette(previous);
}

} // namespace
