/*
 * Runs whole chat turns of ChatGPTProvider against a scripted runtime and checks both ends: the
 * events a caller reads and the requests the runtime received. The free helpers build JSON script
 * steps, TurnFixture::scenario installs them as method replies, and readAll drains the resulting
 * stream into an AnswerStreamOutcome. Tests share the fixture's service and turnsBase folder, so a
 * script has to be installed before the turn that uses it starts. The last test leaves the runtime
 * out and works on ChatGPTTurnDirectory alone, checking folder permissions and which base folders
 * are refused.
 */
#include "ChatGPTRuntimeFixture.h"

#include "AnswerStreamReader.h"
#include "ai/providers/chatgpt/ChatGPTProvider.h"

#include <QFileInfo>
#include <unistd.h>

namespace {

using Turns = ChatGPTRuntimeFixture;

// A script step rather than a notification: it has no method, and sits between notifications to
// hold back the ones after it.
QJsonObject sleepMs(int ms) {
    return {{QStringLiteral("sleepMs"), ms}};
}

// Phase and text are optional, and null counts the same as undefined: the key is left out instead
// of being written as JSON null. That is how the tests build an item with no phase at all, by
// passing QJsonValue::Null.
QJsonObject item(const QString& method, const QString& id, const QJsonValue& phase, const QJsonValue& text = {}) {
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("agentMessage")}, {QStringLiteral("id"), id}};
    if (!phase.isUndefined() && !phase.isNull())
        object.insert(QStringLiteral("phase"), phase);
    if (!text.isUndefined() && !text.isNull())
        object.insert(QStringLiteral("text"), text);
    // The ${...} parts stay literal text in the script and are filled in when a reply is made. The
    // tests rely on this when they expect thread-1 and turn-1 from thread-${n} and turn-${n}.
    return ChatGPTRuntimeFixture::notify(
        method, {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")}, {QStringLiteral("item"), object}});
}
// One streamed piece of an item's text. The itemId ties it to the item/started and item/completed
// notes with the same id, though some tests send a delta for an item that was never announced.
QJsonObject delta(const QString& itemId, const QString& text) {
    return ChatGPTRuntimeFixture::notify(QStringLiteral("item/agentMessage/delta"),
                                         {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
                                          {QStringLiteral("itemId"), itemId},
                                          {QStringLiteral("delta"), text},
                                          {QStringLiteral("timestamp"), 12345}});
}
QJsonObject completed(const QJsonValue& turn) {
    QJsonObject params{{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")}};
    // Only undefined drops the turn key; a null would be inserted as JSON null. The endings table
    // uses this for a turn/completed that carries nothing but the thread id.
    if (!turn.isUndefined())
        params.insert(QStringLiteral("turn"), turn);
    return ChatGPTRuntimeFixture::notify(QStringLiteral("turn/completed"), params);
}
// The id uses the same turn-${n} pattern as the turnStart reply, so the ending names the turn that
// was started.
QJsonObject status(const QString& s) {
    return {{QStringLiteral("id"), QStringLiteral("turn-${n}")}, {QStringLiteral("status"), s}};
}

// A turn/start reply: the turn's id, then the given notifications.
QJsonObject turnStart(const QJsonArray& after, const QJsonArray& before = {}) {
    // Steps in "before" run ahead of the reply, while the client does not yet know the turn's id;
    // steps in "after" follow it. A sleep in "before" therefore delays the id itself.
    return {{QStringLiteral("before"), before},
            {QStringLiteral("result"),
             QJsonObject{{QStringLiteral("turn"), QJsonObject{{QStringLiteral("id"), QStringLiteral("turn-${n}")}}}}},
            {QStringLiteral("after"), after}};
}

struct TurnFixture : Turns {
    // Installs the three replies a turn needs to get going: a connected account, a new thread, and
    // the given answer to turn/start.
    void scenario(const QJsonValue& turnStartReply, const QJsonObject& extra = {}) {
        QJsonObject methods{{QStringLiteral("account/read"), connectedAccount()},
                            {QStringLiteral("thread/start"),
                             result(QJsonObject{{QStringLiteral("thread"),
                                                 QJsonObject{{QStringLiteral("id"), QStringLiteral("thread-${n}")}}}})},
                            {QStringLiteral("turn/start"), turnStartReply}};
        // Extras go in last, and QJsonObject::insert replaces an existing key, so a test can
        // override a default reply as well as add a method such as turn/interrupt.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            methods.insert(it.key(), it.value());
        setScenario(methods);
    }
    // Reads the disk on each call, so it can be polled. Without NoDotAndDotDot the entries "." and
    // ".." would be listed and the result would not be empty for an existing folder. A missing
    // base gives an empty list.
    QStringList turnFolders() const { return QDir(turnsBase).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

// Three kinds of item decide the text. The commentary item c1 is dropped, both its delta and its
// completed text. Item a1 has no phase and counts as answer: its deltas give "Hello " and "world",
// and its completed text is not added again. Item a2 had no deltas, so its completed text "
// Whole." is taken in full.
TEST_F(TurnFixture, ATurnWithAnImageStreamsItsAnswerAndLeavesNothingBehind) {
    scenario(turnStart(
        {item(QStringLiteral("item/started"), QStringLiteral("c1"), QStringLiteral("commentary")),
         delta(QStringLiteral("c1"), QStringLiteral("thinking aloud")),
         item(QStringLiteral("item/completed"), QStringLiteral("c1"), QStringLiteral("commentary"),
              QStringLiteral("thinking aloud")),
         item(QStringLiteral("item/started"), QStringLiteral("a1"), QJsonValue::Null),
         delta(QStringLiteral("a1"), QStringLiteral("Hello ")), delta(QStringLiteral("a1"), QStringLiteral("world")),
         item(QStringLiteral("item/completed"), QStringLiteral("a1"), QJsonValue::Null, QStringLiteral("Hello world")),
         item(QStringLiteral("item/completed"), QStringLiteral("a2"), QStringLiteral("final_answer"),
              QStringLiteral(" Whole.")),
         completed(status(QStringLiteral("completed")))}));
    ChatGPTProvider provider(*service);
    // The length is given because the array constructor would otherwise stop at a zero byte: 4
    // escaped bytes plus 11 characters make 15. The space after \xE0 also ends that escape.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
    // The padding is deliberate: the prompt must arrive with its outer spaces intact, while the
    // model name must arrive trimmed to "gpt-x".
    const AnswerStreamOutcome outcome = readAll(provider.streamResponse(
        jpeg, QStringLiteral("  What is this?  "), QStringLiteral(" gpt-x "), AIReasoningEffort::xhigh));
    EXPECT_TRUE(outcome.finished) << outcome.error.toStdString();
    EXPECT_EQ(outcome.text(), QStringLiteral("Hello world Whole."));

    const QJsonObject thread =
        receivedMethod(QStringLiteral("thread/start")).first()[QStringLiteral("params")].toObject();
    const QString cwd = thread[QStringLiteral("cwd")].toString();
    // The slash belongs to the check. Without it a sibling folder whose name merely begins like
    // turnsBase would pass too.
    EXPECT_TRUE(cwd.startsWith(turnsBase + QLatin1Char('/')));
    EXPECT_EQ(thread[QStringLiteral("model")].toString(), QStringLiteral("gpt-x"));
    EXPECT_EQ(thread[QStringLiteral("sandbox")].toString(), QStringLiteral("read-only"));
    EXPECT_EQ(thread[QStringLiteral("approvalPolicy")].toString(), QStringLiteral("never"));
    const QJsonObject turn = receivedMethod(QStringLiteral("turn/start")).first()[QStringLiteral("params")].toObject();
    EXPECT_EQ(turn[QStringLiteral("threadId")].toString(), QStringLiteral("thread-1"));
    EXPECT_EQ(turn[QStringLiteral("effort")].toString(), QStringLiteral("xhigh"));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(
        turn[QStringLiteral("sandboxPolicy")].toObject(),
        (QJsonObject{{QStringLiteral("type"), QStringLiteral("readOnly")}, {QStringLiteral("networkAccess"), false}}));
    const QJsonArray input = turn[QStringLiteral("input")].toArray();
    // Stops the test here on a wrong count, before entries 0 and 1 are read.
    ASSERT_EQ(input.size(), 2);
    EXPECT_EQ(input[0][QStringLiteral("text")].toString(), QStringLiteral("  What is this?  "));
    EXPECT_EQ(input[1][QStringLiteral("type")].toString(), QStringLiteral("localImage"));
    // The image lies inside the thread's working folder, so removing that one folder also removes
    // the screenshot.
    EXPECT_EQ(input[1][QStringLiteral("path")].toString(), cwd + QStringLiteral("/screenshot.jpg"));
    EXPECT_EQ(input[1][QStringLiteral("detail")].toString(), QStringLiteral("original"));
    // Checked once the stream has been read to its end; until then the runtime may still need the
    // image file.
    EXPECT_FALSE(QFileInfo::exists(cwd)) << "the turn folder goes with the turn";
    // In QFileDevice's flags 0x0070 is group access and 0x0007 is access for others, so the mask
    // must leave nothing.
    EXPECT_EQ(QFileInfo(turnsBase).permissions() & 0x0077, 0);
}

// A conversation goes out as one text with a role label per message and a blank line between them.
// A model name of spaces counts as none: the key is missing from both thread/start and turn/start,
// not sent empty.
TEST_F(TurnFixture, AChatSendsOneRenderedPromptWithoutModelOrEffortWhenNoneIsGiven) {
    scenario(
        turnStart({delta(QStringLiteral("a"), QStringLiteral("ok")), completed(status(QStringLiteral("completed")))}));
    ChatGPTProvider provider(*service);
    const QList<AIProviderMessage> messages{{AIProviderMessageRole::user, QStringLiteral("Q"), QByteArray("png-bytes")},
                                            {AIProviderMessageRole::assistant, QStringLiteral("R"), std::nullopt}};
    EXPECT_TRUE(readAll(provider.streamChat(messages, QStringLiteral("   "), std::nullopt)).finished);
    const QJsonObject turn = receivedMethod(QStringLiteral("turn/start")).first()[QStringLiteral("params")].toObject();
    EXPECT_FALSE(turn.contains(QStringLiteral("model")));
    EXPECT_FALSE(turn.contains(QStringLiteral("effort")));
    EXPECT_FALSE(receivedMethod(QStringLiteral("thread/start"))
                     .first()[QStringLiteral("params")]
                     .toObject()
                     .contains(QStringLiteral("model")));
    EXPECT_EQ(turn[QStringLiteral("input")][0][QStringLiteral("text")].toString(),
              QStringLiteral("User: Q\n\nAssistant: R"));
    // The image belongs to the first message but is sent as its own input entry after the rendered
    // text.
    EXPECT_TRUE(turn[QStringLiteral("input")][1][QStringLiteral("path")].toString().endsWith(
        QStringLiteral("/screenshot.png")));
}

// Covers the ways a turn can end without a finished answer. Each row must give its exact error or
// a cancellation, and must leave no active turn and no folder behind.
TEST_F(TurnFixture, TurnEndingsTable) {
    struct Case {
        const char* name;
        QJsonArray after;
        QString error; // empty: the answer ends normally
        // Tells a cancellation from a failure: the interrupted row has an empty error and true
        // here. None of the rows expects finished to be set.
        bool cancelled;
    };
    // Sent ahead of the ending in two rows. When the failed turn has no error of its own, this
    // message is reported; when it has one, as with "model overloaded", the turn's message wins.
    const QJsonObject errorNote =
        notify(QStringLiteral("error"),
               {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
                {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("quota reached")}}},
                {QStringLiteral("willRetry"), false}});
    const std::vector<Case> cases{
        {"failed after an error notification",
         {errorNote, completed(status(QStringLiteral("failed")))},
         QStringLiteral("quota reached"),
         false},
        {"failed with its own message",
         {errorNote,
          completed(QJsonObject{{QStringLiteral("status"), QStringLiteral("failed")},
                                {QStringLiteral("error"),
                                 QJsonObject{{QStringLiteral("message"), QStringLiteral("model overloaded")}}}})},
         QStringLiteral("model overloaded"),
         false},
        {"completed without a status",
         {completed(QJsonObject{{QStringLiteral("id"), QStringLiteral("t")}})},
         QStringLiteral("ChatGPT could not complete this action."),
         false},
        {"completed without a turn",
         {completed(QJsonValue::Undefined)},
         QStringLiteral("ChatGPT could not complete this action."),
         false},
        {"interrupted by the runtime", {completed(status(QStringLiteral("interrupted")))}, {}, true},
        {"runtime exits mid-turn",
         {delta(QStringLiteral("a"), QStringLiteral("partial")), QJsonObject{{QStringLiteral("exit"), 3}}},
         QStringLiteral("Could not start the Codex runtime: Codex exited with status 3."),
         false},
    };
    for (const Case& c : cases) {
        scenario(turnStart(c.after));
        // The service is shared by the rows while the script changes, so the runtime of the
        // previous row is ended first and the next turn starts afresh. For the first row there is
        // nothing to end yet.
        service->shutdown();
        ChatGPTProvider provider(*service);
        const AnswerStreamOutcome outcome =
            readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt));
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.cancelled, c.cancelled) << c.name;
        EXPECT_FALSE(outcome.finished) << c.name;
        // Also guards the rows after this one, since a turn still counted here would carry over
        // into them.
        EXPECT_EQ(service->activeTurnCount(), 0) << c.name;
        EXPECT_TRUE(turnFolders().isEmpty()) << c.name;
    }
}

// Being signed in with an API key is not enough for a turn. The script is set directly, because
// scenario() would supply a connected account.
TEST_F(TurnFixture, NoAccountNoTurn) {
    setScenario({{QStringLiteral("account/read"),
                  result(QJsonObject{
                      {QStringLiteral("account"), QJsonObject{{QStringLiteral("type"), QStringLiteral("apiKey")}}}})}});
    ChatGPTProvider provider(*service);
    EXPECT_EQ(
        readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt)).error,
        ChatGPTProviderError::apiKeyAccount().message());
    // The refusal must come from the account check, before a thread is opened.
    EXPECT_TRUE(receivedMethod(QStringLiteral("thread/start")).isEmpty());
}

TEST_F(TurnFixture, StoppingAfterTheFirstWordsInterruptsTheTurn) {
    // The reply to turn/interrupt: an empty result, then the turn/completed note that really ends
    // the turn as interrupted.
    const QJsonObject interrupted =
        QJsonObject{{QStringLiteral("result"), QJsonObject{}},
                    {QStringLiteral("after"),
                     QJsonArray{notify(QStringLiteral("turn/completed"),
                                       {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
                                        {QStringLiteral("turn"),
                                         QJsonObject{{QStringLiteral("status"), QStringLiteral("interrupted")}}}})}}};
    // The 300 ms gap gives the stop time to take effect between "first " and "late". The script
    // never completes the turn by itself, so it is the interruption that ends it.
    scenario(turnStart({delta(QStringLiteral("a"), QStringLiteral("first ")), sleepMs(300),
                        delta(QStringLiteral("a"), QStringLiteral("late"))}),
             {{QStringLiteral("turn/interrupt"), interrupted}});
    ChatGPTProvider provider(*service);
    // The final 1 makes readAll stop after the first event, which is why the outcome is cancelled
    // and its text is just "first ".
    const AnswerStreamOutcome outcome =
        readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt), 1);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.text(), QStringLiteral("first "));
    // The interrupt is sent while the test goes on, so the runtime's record is polled. The 30000
    // ms is only an upper limit for slow machines; the wait ends as soon as the condition holds.
    ASSERT_TRUE(eventually([&] { return receivedMethod(QStringLiteral("turn/interrupt")).size() == 1; }, 30000))
        << "now: " << receivedMethod(QStringLiteral("turn/interrupt")).size();
    const QJsonObject params =
        receivedMethod(QStringLiteral("turn/interrupt")).first()[QStringLiteral("params")].toObject();
    // Both ids are required, and no other key may be present, because whole objects are compared.
    EXPECT_EQ(params, (QJsonObject{{QStringLiteral("threadId"), QStringLiteral("thread-1")},
                                   {QStringLiteral("turnId"), QStringLiteral("turn-1")}}));
    EXPECT_EQ(service->activeTurnCount(), 0);
    // The folder may go a little after the stream has ended, hence polling here too.
    ASSERT_TRUE(eventually([&] { return turnFolders().isEmpty(); }, 30000));
}

// An interrupt needs the turn's id, which arrives with the turn/start reply. A stop made before
// that has to be remembered and sent later.
TEST_F(TurnFixture, AStopWhileTheTurnIsStartingInterruptsItOnceItsIdArrives) {
    scenario(turnStart({}, {sleepMs(400)}));
    ChatGPTProvider provider(*service);
    AIAnswerStream stream =
        provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt);
    // Waits until the runtime holds the request. From then on the reply is delayed by 400 ms, so
    // the cancel below falls in the time when no id is known.
    ASSERT_TRUE(eventually([&] { return receivedMethod(QStringLiteral("turn/start")).size() == 1; }, 30000))
        << "now: " << receivedMethod(QStringLiteral("turn/start")).size();
    stream.cancel();
    ASSERT_TRUE(eventually([&] { return receivedMethod(QStringLiteral("turn/interrupt")).size() == 1; }, 30000))
        << "now: " << receivedMethod(QStringLiteral("turn/interrupt")).size();
    // Shows that the interrupt waited for the reply: turn-1 could not have been known when
    // cancel() was called.
    EXPECT_EQ(receivedMethod(QStringLiteral("turn/interrupt"))
                  .first()[QStringLiteral("params")][QStringLiteral("turnId")]
                  .toString(),
              QStringLiteral("turn-1"));
    EXPECT_EQ(service->activeTurnCount(), 0);
}

TEST_F(TurnFixture, TwoTurnsAtOnceEachReceiveOnlyTheirOwnText) {
    scenario(turnStart(
        {delta(QStringLiteral("a"), QStringLiteral("answer ${n}")), completed(status(QStringLiteral("completed")))}));
    ChatGPTProvider provider(*service);
    // Both streams are opened before either is read, so the two turns overlap on one service.
    AIAnswerStream first =
        provider.streamResponse(std::nullopt, QStringLiteral("one"), QStringLiteral("m"), std::nullopt);
    AIAnswerStream second =
        provider.streamResponse(std::nullopt, QStringLiteral("two"), QStringLiteral("m"), std::nullopt);
    const QString a = readAll(std::move(first)).text();
    const QString b = readAll(std::move(second)).text();
    // Compared as sets because either turn may be the one numbered 1. Text leaking across, such as
    // "answer 1answer 2", or the same answer twice would make the sets differ.
    EXPECT_EQ(QSet<QString>({a, b}), QSet<QString>({QStringLiteral("answer 1"), QStringLiteral("answer 2")}));
}

TEST_F(TurnFixture, AQuietTurnEndsAtItsIdleLimit) {
    // There is no turn/completed in this script, so only the idle limit can end the turn.
    scenario(turnStart({delta(QStringLiteral("a"), QStringLiteral("partial"))}));
    // Takes the current limits and changes one field, leaving the others as they were.
    auto limits = service->limits();
    limits.turnIdleMs = 300;
    service->setLimitsForTesting(limits);
    ChatGPTProvider provider(*service);
    const AnswerStreamOutcome outcome =
        readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt));
    EXPECT_EQ(outcome.error, QStringLiteral("ChatGPT stopped responding. Try again."));
    // Giving up locally is not enough; the runtime must also be told to stop the turn.
    ASSERT_TRUE(eventually([&] { return receivedMethod(QStringLiteral("turn/interrupt")).size() == 1; }, 30000))
        << "now: " << receivedMethod(QStringLiteral("turn/interrupt")).size();
}

TEST_F(TurnFixture, ReconnectNoticesAreNotProgressAndTheIdleLimitSaysChatGPTStopped) {
    // Offline, the runtime says "Reconnecting…" again and again: that used to restart the idle limit each
    // time, so the request waited for ever.
    QJsonArray notices;
    // Twelve notices 150 ms apart last about 1800 ms. Each gap is shorter than the 500 ms idle
    // limit set below, so the limit can run out among the notices only if they do not restart it.
    for (int attempt = 1; attempt <= 12; ++attempt) {
        // willRetry is true here, which makes the note a passing status. The endings table sends
        // the same method with false, and there the message becomes the turn's error.
        notices.append(ChatGPTRuntimeFixture::notify(
            QStringLiteral("error"),
            {{QStringLiteral("threadId"), QStringLiteral("${params.threadId}")},
             {QStringLiteral("willRetry"), true},
             {QStringLiteral("error"),
              QJsonObject{{QStringLiteral("message"), QStringLiteral("Reconnecting... %1/12").arg(attempt)}}}}));
        notices.append(sleepMs(150));
    }
    scenario(turnStart(notices));
    auto limits = service->limits();
    limits.turnIdleMs = 500;
    service->setLimitsForTesting(limits);
    ChatGPTProvider provider(*service);
    const AnswerStreamOutcome outcome =
        readAll(provider.streamResponse(std::nullopt, QStringLiteral("p"), QStringLiteral("m"), std::nullopt));
    // Ended by the idle limit while the notices still came: the end says that ChatGPT stopped answering,
    // not a notice that reads as if it were still trying.
    EXPECT_EQ(outcome.error, QStringLiteral("ChatGPT stopped responding. Try again."));
    // Until then each notice came as the turn's status, never as answer text.
    ASSERT_FALSE(outcome.events.isEmpty());
    EXPECT_EQ(outcome.events.first(), AIStreamEvent::makeStatus(QStringLiteral("Reconnecting... 1/12")));
    // all_of is true for an empty list, so this check means something only after the assertion
    // that events came.
    EXPECT_TRUE(std::all_of(outcome.events.begin(), outcome.events.end(),
                            [](const AIStreamEvent& event) { return event.isStatus(); }));
}

// Needs no runtime, so it is a plain test with its own temporary home. It covers folder creation,
// image writing and removal first, then two bases that must be refused.
TEST(ChatGPTTurnDirectory, PrivateFoldersAndFilesAndAForeignOrLinkedBaseIsRefused) {
    TempHome home;
    const QString base = home.path() + QStringLiteral("/base");
    ChatGPTTurnDirectory::setBaseFolderForTesting(base);
    QDir().mkpath(base);
    // Opens the base to everybody, so that the check after create() proves the permissions were
    // narrowed and not just inherited from a strict umask.
    QFile::setPermissions(base, QFileDevice::Permissions(0x7777));
    const QString folder = ChatGPTTurnDirectory::create();
    EXPECT_EQ(QFileInfo(base).permissions() & 0x0077, 0) << "a base open to others is closed first";
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    const QString file = ChatGPTTurnDirectory::writeImage(folder, QByteArray("img"), QStringLiteral("png"));
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0);
    // The folder still holds the image, so removal has to take the contents along.
    ChatGPTTurnDirectory::remove(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));

    const QString link = home.path() + QStringLiteral("/link");
    // The link points to the base that was accepted just above, so the link itself is the only
    // reason for the refusal.
    ASSERT_TRUE(QFile::link(base, link));
    ChatGPTTurnDirectory::setBaseFolderForTesting(link);
    EXPECT_THROW(ChatGPTTurnDirectory::create(), UserFacingError);

    // A folder of another user: a system folder, or for root a scratch folder given away.
    QString foreign = QStringLiteral("/usr/share");
    // Root owns the usual system folders, so /usr/share would not be foreign to it. Root may give
    // a folder away with chown, though, and any owner other than 0 serves the purpose.
    if (::geteuid() == 0) {
        foreign = home.path() + QStringLiteral("/foreign");
        QDir().mkpath(foreign);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    ChatGPTTurnDirectory::setBaseFolderForTesting(foreign);
    EXPECT_THROW(ChatGPTTurnDirectory::create(), UserFacingError);
    // The base folder is a static setting that outlives this test, so the override is cleared for
    // whatever runs next.
    ChatGPTTurnDirectory::setBaseFolderForTesting({});
}

} // namespace
