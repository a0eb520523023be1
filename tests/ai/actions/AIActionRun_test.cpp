/*
 * Runs AI actions against a scripted provider and checks what the HUD, the result card, the
 * history, the chat context and the tracked events hold afterwards. Each test builds a RunFixture,
 * which points the shared run environment at test doubles, then sets the provider's script and
 * waits for the run to end. History records are written on a worker, so a test polls for a record
 * it expects and waits for the pools before it claims there is none. The environment, the HUD and
 * the last run belong to the whole process, so the fixture's destructor resets them for the next
 * case.
 */
#include "FakeSecretStore.h"
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/actions/AIActionLastRun.h"
#include "ai/actions/AIActionRun.h"
#include "ai/actions/ResultPanelController.h"
#include "ai/providers/AIChatContext.h"
#include "ai/providers/models/ModelService.h"
#include "history/HistoryStore.h"
#include "platform/BackgroundThread.h"
#include "ui/ActionStatusHUD.h"

#include "support/Eventually.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {
// A provider that replays a script: text and usage events, then the end or an error.
class ScriptedProvider final : public AIProvider {
public:
    QList<AIStreamEvent> events;
    // When set, the stream ends with this message as its error, after the scripted events have
    // been delivered.
    std::optional<QString> failWith;
    int requests = 0;
    // Empty when the request carried no image, which is how a text-only request is told from one
    // with a picture.
    std::optional<QByteArray> lastImage;
    QString lastPrompt;
    QString lastModel;

    // The whole script is written before the stream is handed back, so the reader finds the pieces
    // already waiting. Tests that need a fast answer or a failure after partial text rely on this.
    AIAnswerStream streamResponse(std::optional<QByteArray> image, QString prompt, QString model,
                                  std::optional<AIReasoningEffort>) override {
        ++requests;
        lastImage = image;
        lastPrompt = prompt;
        lastModel = model;
        auto [stream, writer] = AIAnswerStream::create();
        for (const AIStreamEvent& e : events)
            writer.yield(e);
        if (failWith)
            writer.fail(UserFacingError(*failWith));
        else
            writer.finish();
        // The name comes from a structured binding, which a return statement does not move from by
        // itself, so the move is spelled out.
        return std::move(stream);
    }
};

struct RunFixture {
    TempHome home;
    ScopedDefaults defaults;
    FakeSecretStore secrets;
    // Declared before the history, so the folder exists when the database is opened and is removed
    // after the fixture's hold on the history is gone.
    QTemporaryDir dir;
    std::shared_ptr<HistoryStore> history = std::make_shared<HistoryStore>(dir.filePath("h.sqlite"));
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    // Holds the HUD states in the order they were applied, repeats included. kinds() gives the
    // shortened view.
    QList<HUDState> hud;
    QStringList events;
    QMetaObject::Connection hudConnection;
    QString sessionID = QStringLiteral("session-1");

    RunFixture() {
        secrets.items.insert("glintframe_cloud_session", "tok");
        AIModelInfo cloudModel;
        cloudModel.id = QStringLiteral("glintframe/m-1");
        cloudModel.isVisionCapable = true;
        // This is the model a cloud run resolves to, so tests can expect "glintframe/m-1" without
        // asking a server for its list.
        ModelService::shared().setCachedModels({cloudModel}, AIProviderID::glintframe);
        CaptureSession session;
        session.id = sessionID;
        session.createdAt = session.updatedAt = QDateTime::currentDateTimeUtc();
        // The runs below are recorded under this session id, so the session is put in place before
        // the first of them.
        history->insertSession(session);
        AIActionRun::Environment& env = AIActionRun::environment();
        // The lambda owns a share of the history while handing out a plain pointer, so the pointer
        // stays good for as long as the environment holds this lambda.
        env.history = [h = history] { return h.get(); };
        env.makeProvider = [p = provider](AIProviderID) { return p; };
        env.track = [this](const QString& event, const QVariantMap&) { events << event; };
        // By default the recognizer finds nothing but white space, which a run must treat as no
        // text. Tests that need text put in their own.
        env.recognizeText = [](QImage) -> QCoro::Task<QString> { co_return QStringLiteral("  \n "); };
        AIActionLastRun::shared().setResultPanel(nullptr);
        hudConnection = QObject::connect(&ActionStatusHUD::shared(), &ActionStatusHUD::stateApplied,
                                         [this](const HUDState& s) { hud << s; });
    }
    ~RunFixture() {
        // A record still being written goes to the history before the history goes.
        BackgroundThread::waitForPools(60000);
        // The connection has no receiver object that would end it. Left in place, it would go on
        // writing to this fixture's list after the fixture is gone, and the HUD calls below could
        // still add to it.
        QObject::disconnect(hudConnection);
        AIActionRun::resetEnvironment();
        ActionStatusHUD::shared().collapseExpanded();
        ActionStatusHUD::shared().dismiss();
        AIActionLastRun::shared().set(std::nullopt, QString(), QString(), nullptr);
        AIActionLastRun::shared().setResultPanel(nullptr);
    }
    // What the history holds once every record under way is written.
    QList<CaptureActionRecord> settledRecords() const {
        // Without this wait an empty list could just mean that the record had not been written
        // yet, and the tests that expect no record would prove nothing.
        BackgroundThread::waitForPools(60000);
        return history->actions(sessionID);
    }
    // Repeats in a row are folded into one: analyzing, generating, generating becomes analyzing,
    // generating. The tables can then name the phases without depending on how often progress was
    // drawn.
    QList<HUDState::Kind> kinds() const {
        QList<HUDState::Kind> k;
        for (const HUDState& s : hud)
            if (k.isEmpty() || k.last() != s.kind)
                k << s.kind;
        return k;
    }
    void run(const AIAction& action, std::optional<QByteArray> image = QByteArray("png"),
             CancellationToken token = {}) {
        AIActionRun::Input input{action, image, std::nullopt, std::nullopt, sessionID, 42u};
        // Returns once the run has ended, but the record may still be on its way to the history
        // then.
        QCoro::waitFor(AIActionRun::run(input, token));
    }
};

// With no provider given, the action falls to the cloud, which needs the session token the fixture
// stores.
AIAction action(std::optional<QString> provider = std::nullopt) {
    AIAction a = ActionEngine::builtInActions()[3]; // Explain
    a.provider = std::move(provider);
    a.model = QStringLiteral("glintframe/m-1");
    return a;
}
} // namespace

// Checks one finished run per row, since the last result, the record and the card treat a failure
// differently.
TEST(AIActionRun, StreamTable) {
    using K = HUDState::Kind;
    const AIUsage usage{10, 20, 0.5, std::nullopt};
    struct Case {
        const char* what;
        QList<AIStreamEvent> events;
        std::optional<QString> error;
        // What the last run keeps, as opposed to the record. If the run fails before any text,
        // this is "Error: Network lost" while the recorded result stays empty and the message goes
        // into the record's error.
        QString lastResult;
        QString recordResult;
        std::optional<QString> recordError;
        bool hasUsage;
        QList<K> hud;
        QString panelText;
        // The card's status line. "Hello world" gives 2 words and 11 chars, and an answer without
        // text gives a bare "Ready" with no counts.
        QString status;
    };
    const QList<Case> cases{
        {"text and usage",
         {AIStreamEvent::makeText("Hello "), AIStreamEvent::makeText("world"), AIStreamEvent::makeUsage(usage)},
         std::nullopt,
         "Hello world",
         "Hello world",
         std::nullopt,
         true,
         {K::analyzing, K::generating},
         "Hello world",
         "Ready · 2 words · 11 chars"},
        {"usage only",
         {AIStreamEvent::makeUsage(usage)},
         std::nullopt,
         "",
         "",
         std::nullopt,
         true,
         {K::analyzing},
         "",
         "Ready"},
        {"fail after text",
         {AIStreamEvent::makeText("Part")},
         QStringLiteral("Network lost"),
         "Part",
         "Part",
         QStringLiteral("Network lost"),
         false,
         {K::analyzing, K::generating, K::error},
         "Network lost",
         "Error: Network lost"},
        {"fail before text",
         {},
         QStringLiteral("Network lost"),
         "Error: Network lost",
         "",
         QStringLiteral("Network lost"),
         false,
         {K::analyzing, K::error},
         "Network lost",
         "Error: Network lost"},
    };
    for (const Case& c : cases) {
        // A new fixture for each row gives it an empty history, so the single record found below
        // belongs to this row.
        RunFixture f;
        f.provider->events = c.events;
        f.provider->failWith = c.error;
        f.run(action());
        EXPECT_EQ(AIActionLastRun::shared().result(), c.lastResult) << c.what;
        EXPECT_EQ(f.kinds(), c.hud) << c.what;
        // The record is written on a worker.
        GF_TRY_COMPARE(f.history->actions(f.sessionID).size(), 1);
        // Safe to index below, because the wait above has seen the one record arrive.
        const QList<CaptureActionRecord> records = f.history->actions(f.sessionID);
        EXPECT_EQ(records[0].result, c.recordResult) << c.what;
        EXPECT_EQ(records[0].error, c.recordError) << c.what;
        EXPECT_EQ(records[0].hasUsage(), c.hasUsage) << c.what;
        EXPECT_EQ(records[0].model, QStringLiteral("glintframe/m-1")) << c.what;
        ResultPanelController* panel = AIActionLastRun::shared().resultPanel();
        ASSERT_TRUE(panel) << c.what;
        EXPECT_EQ(panel->text(), c.panelText) << c.what;
        EXPECT_EQ(panel->statusLine(), c.status) << c.what;
        // Going on in the chat and inserting the text are offered only for an answer that came
        // through. A failed run still gets its card, even when part of the text had arrived.
        EXPECT_EQ(panel->offersContinueInChat(), !c.error) << c.what;
        EXPECT_EQ(panel->canInsert(), !c.error) << c.what;
        EXPECT_TRUE(ActionStatusHUD::shared().isExpanded()) << c.what;
        EXPECT_EQ(f.events.contains("ai action completed"), !c.error) << c.what;
        EXPECT_EQ(f.events.contains("ai action failed"), c.error.has_value()) << c.what;
        if (!c.error) {
            // The chat context is checked for successful rows only. It carries the answer and the
            // picture, so the chat can go on from both.
            const auto context = AIActionLastRun::shared().chatContext();
            ASSERT_TRUE(context);
            EXPECT_EQ(context->initialResponse, c.lastResult);
            EXPECT_EQ(context->imagePNG, QByteArray("png"));
            EXPECT_TRUE(context->includesContextImageInRequests);
        }
    }
    // The HUD counts characters while generating.
    RunFixture f;
    f.provider->events = {AIStreamEvent::makeText("ab"), AIStreamEvent::makeText("c")};
    f.run(action());
    // Guards the index below. The third state must already count both pieces, 2 + 1 = 3
    // characters.
    ASSERT_GE(f.hud.size(), 3);
    EXPECT_EQ(f.hud[2].tokenCount, 3);
    EXPECT_EQ(f.hud[2].statusText(), QStringLiteral("Generating… (3 chars)"));
}

TEST(AIActionRun, TheModelThePaneShowsIsTheModelThatRuns) {
    // The AI Actions pane shows the action's own model as picked; a custom id the provider's list does
    // not hold ran on the provider's first model instead. For the cloud the pane shows the chat's choice.
    const struct {
        const char* what;
        const char* provider;
        std::optional<QString> own;
        // The model id expected in the request, in the first HUD state and in the record alike, so
        // what the user sees and what is kept cannot drift from what ran.
        QString runs;
    } rows[] = {
        {"a listed model", "openrouter", QStringLiteral("or/listed"), "or/listed"},
        {"a custom id", "openrouter", QStringLiteral(" vendor/custom-x "), "vendor/custom-x"},
        {"none of its own", "openrouter", std::nullopt, "or/listed"},
        {"the cloud runs the chat's choice", "glintframe", QStringLiteral("glintframe/old"), "glintframe/m-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunFixture f;
        // Without a key the openrouter rows would have no credentials to run with.
        f.secrets.items.insert("openrouter_key", "sk-or");
        AIModelInfo listed;
        listed.id = QStringLiteral("or/listed");
        listed.isVisionCapable = true;
        // Set after the fixture, which fills only the cloud's list. The custom id is deliberately
        // absent from this one.
        ModelService::shared().setCachedModels({listed}, AIProviderID::openrouter);
        AIAction a = action(QString::fromLatin1(row.provider));
        // The custom id is used with its outer blanks trimmed, with no need to be listed. The
        // cloud row's own "glintframe/old" is passed over for "glintframe/m-1".
        a.model = row.own;
        f.provider->events = {AIStreamEvent::makeText("ok")};
        f.run(a);
        EXPECT_EQ(f.provider->lastModel, row.runs);
        ASSERT_FALSE(f.hud.isEmpty());
        EXPECT_EQ(f.hud.first().model, row.runs);
        GF_TRY_COMPARE(f.history->actions(f.sessionID).size(), 1);
        const QList<CaptureActionRecord> records = f.history->actions(f.sessionID);
        EXPECT_EQ(records[0].model, row.runs);
    }
}

TEST(AIActionRun, ALongFastAnswerRedrawsTheHUDPerFrameNotPerPiece) {
    // 100,000 characters in 20,000 pieces, all waiting at once: each piece used to rebuild the preview
    // and recount the whole answer, and lay out the HUD, so the answer cost time in its square.
    RunFixture f;
    const QString piece = QStringLiteral("abcd ");
    // 20,000 pieces of 5 characters make the 100,000 checked below, and the provider queues them
    // before the run reads the first.
    for (int i = 0; i < 20'000; ++i)
        f.provider->events << AIStreamEvent::makeText(piece);
    f.run(action());
    qsizetype generating = 0;
    for (const HUDState& s : f.hud)
        generating += s.kind == HUDState::Kind::generating;
    EXPECT_GE(generating, 1);
    // The bound is loose because the number of redraws depends on timing, yet one redraw per piece
    // would give 20,000 and fail clearly.
    EXPECT_LT(generating, 200);
    // The last progress counts the whole answer, and the card holds all of it.
    HUDState last;
    for (const HUDState& s : f.hud)
        if (s.kind == HUDState::Kind::generating)
            last = s;
    EXPECT_EQ(last.tokenCount, 100'000);
    // The preview is cut to 20 × 5 = 100 characters, so its cost does not grow with the answer.
    EXPECT_EQ(last.preview, std::optional<QString>(piece.repeated(20)));
    EXPECT_EQ(AIActionLastRun::shared().result().size(), 100'000);
}

TEST(AIActionRun, AStoppedRunShowsAndRecordsNothingMore) {
    RunFixture f;
    f.provider->events = {AIStreamEvent::makeText("Hello")};
    CancellationToken token;
    // Cancelled before the run begins, so not even the request may go out and the HUD stays
    // untouched.
    token.cancel();
    f.run(action(), QByteArray("png"), token);
    EXPECT_EQ(f.provider->requests, 0);
    // Waits for the pools first, so a record written late would be caught.
    EXPECT_TRUE(f.settledRecords().isEmpty());
    EXPECT_TRUE(f.hud.isEmpty());

    // Stopped while the answer streams in: no record, no card, no completion.
    f.provider->events = {AIStreamEvent::makeText("Hel"), AIStreamEvent::makeText("lo")};
    // The run gets its own copy of the token, so cancelling here reaches it only because copies
    // share one state.
    CancellationToken midway;
    // Ties the connection to this scope. It is declared after the token and so destroyed first,
    // which ends the connection before the token it refers to is gone.
    QObject context;
    QObject::connect(&ActionStatusHUD::shared(), &ActionStatusHUD::stateApplied, &context, [&](const HUDState& s) {
        // The first progress state proves that the request was made and text had come in, which
        // puts the stop in the middle of the answer. That is why one request is expected below.
        if (s.kind == HUDState::Kind::generating)
            midway.cancel();
    });
    f.run(action(), QByteArray("png"), midway);
    EXPECT_EQ(f.provider->requests, 1);
    EXPECT_TRUE(f.settledRecords().isEmpty());
    EXPECT_FALSE(AIActionLastRun::shared().resultPanel());
    EXPECT_FALSE(f.events.contains("ai action completed"));
    EXPECT_FALSE(ActionStatusHUD::shared().isExpanded());
}

// A long answer while another program holds the history: the card shows at once, and the record is
// written, whole, once the history is free again.
TEST(AIActionRun, ALongAnswerIsShownWhileAnotherProgramHoldsTheHistoryAndRecordedOnceItIsFree) {
    RunFixture f;
    // 48 characters repeated 4,000 times make 192,000, so a record cut short would be noticed.
    const QString answer = QStringLiteral("The figures rise and the notes agree with them. ").repeated(4000);
    f.provider->events = {AIStreamEvent::makeText(answer)};
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(f.dir.filePath("h.sqlite")).constData(), &other), SQLITE_OK);
    // An exclusive transaction on a second connection keeps the history's own connection from
    // writing until the commit below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Has to return although the database is locked. A run that wrote its record on this thread
    // would be held up here.
    f.run(action());
    ResultPanelController* panel = AIActionLastRun::shared().resultPanel();
    // Taken while the lock is still held and checked after it is released. Read any later, it
    // could not tell a card shown at once from one that waited for the history.
    const bool shownWhileHeld = panel && panel->text() == answer && ActionStatusHUD::shared().isExpanded();
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(shownWhileHeld);
    // The blocked record may need a while after the commit, so this polls for it.
    GF_TRY_COMPARE(f.history->actions(f.sessionID).size(), 1);
    EXPECT_EQ(f.history->actions(f.sessionID)[0].result, answer);
}

TEST(AIActionRun, RoutingTable) {
    struct Case {
        const char* what;
        std::optional<QString> provider;
        bool signedIn;
        bool enabled;
        // Empty means that the action is refused and no provider is made at all.
        std::optional<AIProviderID> runsOn;
        // A part of the message expected in the HUD, not the whole of it. It is left empty for
        // rows that run.
        const char* refusal;
    };
    const QList<Case> cases{
        {"trimmed", QStringLiteral(" openrouter "), true, true, AIProviderID::openrouter, ""},
        {"capitals", QStringLiteral("OpenRouter"), true, true, AIProviderID::openrouter, ""},
        {"ollama stays on this computer", QStringLiteral("ollama"), true, true, std::nullopt, "never sent"},
        {"unknown id", QStringLiteral("foo"), true, true, std::nullopt, "Choose an AI provider"},
        {"disabled ChatGPT", QStringLiteral("chatgpt"), true, false, std::nullopt, "ChatGPT is disabled"},
        {"signed out", std::nullopt, false, true, std::nullopt, "Sign in to Glintframe Cloud in Settings → Providers."},
        {"OpenAI with a session goes through the relay", QStringLiteral("openai"), true, true, AIProviderID::openai,
         ""},
    };
    for (const Case& c : cases) {
        RunFixture f;
        // The fixture has already stored a session token, so the secrets are emptied first and the
        // token is put back only for signed-in rows.
        f.secrets.items.clear();
        f.secrets.items.insert("openrouter_key", "sk-or");
        if (c.signedIn)
            f.secrets.items.insert("glintframe_cloud_session", "tok");
        f.defaults.store().setValue("provider_chatgpt_enabled", c.enabled);
        std::optional<AIProviderID> usedProvider;
        // Replaces the fixture's factory to note which provider the routing chose, while the
        // scripted one still answers. If a refusal comes first, this is not called and the noted
        // id stays empty, which equals an empty runsOn.
        AIActionRun::environment().makeProvider = [&](AIProviderID id) {
            usedProvider = id;
            return f.provider;
        };
        f.provider->events = {AIStreamEvent::makeText("ok")};
        f.run(action(c.provider));
        EXPECT_EQ(usedProvider, c.runsOn) << c.what;
        if (c.runsOn) {
            EXPECT_EQ(f.provider->requests, 1) << c.what;
            continue;
        }
        EXPECT_EQ(f.provider->requests, 0) << c.what;
        ASSERT_FALSE(f.hud.isEmpty()) << c.what;
        EXPECT_EQ(f.hud.last().kind, HUDState::Kind::error) << c.what;
        // Each refusal in the table offers the way to the settings, where the provider can be
        // changed.
        EXPECT_TRUE(f.hud.last().canOpenSettings) << c.what;
        // Read as UTF-8, because the sign-in message contains an arrow.
        EXPECT_TRUE(f.hud.last().message.contains(QString::fromUtf8(c.refusal)))
            << c.what << ": " << f.hud.last().message.toStdString();
        EXPECT_TRUE(f.settledRecords().isEmpty()) << c.what;
        // A refused action counts as not having run, so neither a completion nor a failure is
        // tracked.
        EXPECT_TRUE(f.events.isEmpty()) << c.what;
    }
}

TEST(AIActionRun, NoTextDetectedSendsNothing) {
    RunFixture f;
    AIAction a = action();
    a.useVisionOCR = true;
    QImage image(8, 8, QImage::Format_RGB32);
    // Goes through the capture entry point, which reads the text before asking the provider. The
    // fixture's recognizer returns blanks only, so the run ends there.
    QCoro::waitFor(AIActionRun::runOnCapture(image, QByteArray("png"), f.sessionID, a, std::nullopt, {}));
    EXPECT_EQ(f.provider->requests, 0);
    ASSERT_FALSE(f.hud.isEmpty());
    EXPECT_EQ(f.hud.first().kind, HUDState::Kind::extractingText);
    EXPECT_EQ(f.hud.last().message, QStringLiteral("No text detected"));
    // Nothing in the settings would help against a picture without text, so unlike a refusal this
    // message does not lead there, and it is set to go away by itself.
    EXPECT_FALSE(f.hud.last().canOpenSettings);
    EXPECT_TRUE(ActionStatusHUD::shared().hasPendingDismiss());
    EXPECT_TRUE(f.settledRecords().isEmpty());

    // With text, the text is sent instead of the image; the chat keeps the image but does not send it.
    AIActionRun::environment().recognizeText = [](QImage) -> QCoro::Task<QString> {
        co_return QStringLiteral("Total: 42");
    };
    f.provider->events = {AIStreamEvent::makeText("It says 42.")};
    QCoro::waitFor(AIActionRun::runOnCapture(image, QByteArray("png"), f.sessionID, a, std::nullopt, {}));
    EXPECT_EQ(f.provider->requests, 1);
    // The recognized text stands in for the picture, and the prompt ends with it under its own
    // heading.
    EXPECT_FALSE(f.provider->lastImage);
    EXPECT_TRUE(f.provider->lastPrompt.endsWith("Screenshot context:\nTotal: 42"));
    const auto context = AIActionLastRun::shared().chatContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->imagePNG, QByteArray("png"));
    EXPECT_FALSE(context->includesContextImageInRequests);
}

// An action that reads the text first and cannot run (signed out of the cloud) says why the moment it
// is chosen: no "Extracting text" for a text that would never be sent.
TEST(AIActionRun, AnActionThatCannotRunSaysSoBeforeReadingTheText) {
    RunFixture f;
    // Removes the session token, so the action, which names no provider, has nowhere to run.
    f.secrets.items.clear();
    AIAction a = action();
    a.useVisionOCR = true;
    // Gives the state to show when the action is chosen, without running it. It must match what
    // the run below ends with.
    const HUDState announced = AIActionRun::announcement(a);
    EXPECT_EQ(announced.kind, HUDState::Kind::error);
    EXPECT_TRUE(announced.message.contains(QStringLiteral("Sign in"))) << announced.message.toStdString();
    // Counts calls to the recognizer. The text it would return is usable, so a count of zero means
    // the run stopped before reading, not for want of text.
    int recognitions = 0;
    AIActionRun::environment().recognizeText = [&recognitions](QImage) -> QCoro::Task<QString> {
        ++recognitions;
        co_return QStringLiteral("Total: 42");
    };
    QImage image(8, 8, QImage::Format_RGB32);
    QCoro::waitFor(AIActionRun::runOnCapture(image, QByteArray("png"), f.sessionID, a, std::nullopt, {}));
    EXPECT_EQ(recognitions, 0);
    EXPECT_EQ(f.provider->requests, 0);
    ASSERT_FALSE(f.hud.isEmpty());
    // One kind alone, so no text extraction or analysis was shown before the refusal.
    EXPECT_EQ(f.kinds(), QList<HUDState::Kind>{HUDState::Kind::error});
    EXPECT_TRUE(f.hud.last().canOpenSettings);
    EXPECT_TRUE(f.hud.last().message.contains(QStringLiteral("Sign in"))) << f.hud.last().message.toStdString();
}
