/*
 * Tests the exchange of messages with the runtime process: start and handshake, splitting the
 * stream into lines, matching answers to requests, time-outs, error texts, and what happens when
 * either side goes away. Most tests write a scenario, make a call on the service, and then compare
 * its result or error text, or look at the fake's log. The scenario has to be written before the
 * launch it is meant for, so tests that change it midway shut the service down or let the process
 * exit first.
 */
#include "ChatGPTRuntimeFixture.h"
#include "Eventually.h"

#include "ai/providers/chatgpt/AgentRuntimeConnection.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

using Transport = ChatGPTRuntimeFixture;

// The text goes out as it stands, without a line end added, so a caller can send half a line or
// several lines at once.
QJsonObject raw(const QString& text) {
    return {{QStringLiteral("raw"), text}};
}
QJsonObject sleepMs(int ms) {
    return {{QStringLiteral("sleepMs"), ms}};
}

// Two callers must share one launch: one argv line in the log, followed by a single handshake.
TEST_F(Transport, HandshakeStartsTheRuntimeOnceForCallersThatArriveTogether) {
    // QCoro tasks begin to run when they are called, so both calls are under way before either is
    // waited for.
    auto first = service->ensureStarted();
    auto second = service->ensureStarted();
    run(std::move(first));
    run(std::move(second));
    EXPECT_TRUE(service->isRunning());

    // The runtime logs what it read on its own time.
    ASSERT_TRUE(eventually([&] { return received().size() >= 3; }, 30000));
    const QList<QJsonObject> lines = received();
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(lines[0].value(QStringLiteral("argv")).toArray(),
              (QJsonArray{QStringLiteral("app-server"), QStringLiteral("--stdio"), QStringLiteral("-c"),
                          QStringLiteral("cli_auth_credentials_store=\"keyring\"")}));
    const QString codexHome = lines[0].value(QStringLiteral("codexHome")).toString();
    EXPECT_EQ(codexHome, home.dataDir() + QStringLiteral("/Codex"));
    // In QFile's permission flags the two lowest hex digits stand for group and others, so a zero
    // result means that the owner alone has access.
    EXPECT_EQ(QFileInfo(codexHome).permissions() & 0x0077, 0) << "the runtime's home is private";
    EXPECT_EQ(lines[1].value(QStringLiteral("method")).toString(), QStringLiteral("initialize"));
    EXPECT_EQ(lines[1][QStringLiteral("params")][QStringLiteral("clientInfo")][QStringLiteral("name")].toString(),
              QStringLiteral("glintframe"));
    EXPECT_EQ(lines[2].value(QStringLiteral("method")).toString(), QStringLiteral("initialized"));
    // Having no id makes this a notification, so the service does not wait for an answer to it.
    EXPECT_FALSE(lines[2].contains(QStringLiteral("id")));
}

TEST_F(Transport, GarbageEmptyAndSplitLinesAreSurvivedAndUnknownMembersIgnored) {
    // The account answer arrives in two pieces, after lines that are not messages at all.
    const QString answer = QStringLiteral(R"({"id":${id},"timestamp":"2026-01-01T00:00:00Z","result":{"account":)"
                                          R"({"type":"chatgpt","email":null,"planType":"plus","extra":1}}})");
    // The cut falls in the middle of the JSON text, so neither half can be parsed alone. The 50 ms
    // pause makes it likely that the halves arrive in separate reads.
    const int half = int(answer.size() / 2);
    // noReply turns off the fake's own answer, so the pieces under "after" are the only thing that
    // can complete the request. The bad lines before them cover text that is not JSON, an array
    // where an object is expected, and empty lines with both kinds of line end.
    setScenario({{QStringLiteral("account/read"),
                  QJsonObject{{QStringLiteral("noReply"), true},
                              {QStringLiteral("after"),
                               QJsonArray{raw(QStringLiteral("not json\n[1,2]\n\n\r\n")), raw(answer.left(half)),
                                          sleepMs(50), raw(answer.mid(half) + QLatin1Char('\n'))}}}}});
    const ChatGPTAccountState state = run(service->refreshAccount());
    EXPECT_EQ(state, ChatGPTAccountState::connected(std::nullopt, QStringLiteral("plus")));
}

TEST_F(Transport, AOneMebibyteLineArrivesWholeAndAnOversizedLineStopsTheRuntime) {
    // The big line comes before the answer, 1 << 20 = 1,048,576 bytes of it, and must pass under
    // the default limit. The empty result that follows has no account and reads as signed out.
    setScenario({{QStringLiteral("account/read"),
                  QJsonObject{{QStringLiteral("before"), QJsonArray{QJsonObject{{QStringLiteral("bigLine"), 1 << 20}}}},
                              {QStringLiteral("result"), QJsonObject{}}}}});
    EXPECT_EQ(run(service->refreshAccount()), ChatGPTAccountState::signedOut());

    auto limits = service->limits();
    // 524,288 bytes, half of what the fake sends, so the same scenario now goes over the limit.
    limits.maxLineBytes = 512 * 1024;
    service->setLimitsForTesting(limits);
    // Ends the first process, so the next call launches a second one and meets the big line under
    // the lower limit.
    service->shutdown();
    EXPECT_EQ(errorOf(service->refreshAccount()),
              QStringLiteral("Could not start the Codex runtime: The runtime sent a message that is too large."));
    EXPECT_FALSE(service->isRunning());
    // The next operation starts a fresh runtime.
    limits.maxLineBytes = 4 << 20;
    service->setLimitsForTesting(limits);
    EXPECT_EQ(run(service->refreshAccount()), ChatGPTAccountState::signedOut());
    // One launch under the default limit, one that was stopped for the long line, and one after
    // the limit was raised to 4 MiB.
    EXPECT_EQ(launches(), 3);
}

// Requests can also come from the runtime. The service supports neither of these, but must still
// answer each with an error under the same id, text or number, or the runtime would be left
// waiting.
TEST_F(Transport, RequestsFromTheRuntimeAreAnsweredWhateverTheirIdKind) {
    const QJsonObject textId{{QStringLiteral("id"), QStringLiteral("req-7")},
                             {QStringLiteral("method"), QStringLiteral("item/tool/requestUserInput")},
                             {QStringLiteral("params"), QJsonObject{}}};
    const QJsonObject numberId{{QStringLiteral("id"), 42},
                               {QStringLiteral("method"), QStringLiteral("execCommandApproval")},
                               {QStringLiteral("params"), QJsonObject{}}};
    // Both requests are sent as soon as the fake starts, before the test has asked it for
    // anything.
    setScenario({}, {QJsonObject{{QStringLiteral("send"), textId}}, QJsonObject{{QStringLiteral("send"), numberId}}});
    run(service->ensureStarted());
    ASSERT_TRUE(eventually([&] { return receivedWith(QStringLiteral("error")).size() == 2; }, 30000))
        << "now: " << receivedWith(QStringLiteral("error")).size();
    const QList<QJsonObject> answers = receivedWith(QStringLiteral("error"));
    EXPECT_EQ(answers[0].value(QStringLiteral("id")), QJsonValue(QStringLiteral("req-7")));
    // The JSON-RPC code for a method that was not found.
    EXPECT_EQ(answers[0][QStringLiteral("error")][QStringLiteral("code")].toInt(), -32601);
    EXPECT_EQ(answers[0][QStringLiteral("error")][QStringLiteral("message")].toString(),
              QStringLiteral("Glintframe does not support item/tool/requestUserInput."));
    EXPECT_EQ(answers[1].value(QStringLiteral("id")).toInteger(), 42);
}

TEST_F(Transport, UnknownMethodsShowAShortTextAndAHungRequestTimesOut) {
    run(service->ensureStarted());
    const QString method = QStringLiteral("thread/fork");
    // The scenario is still empty, so the fake has no answer prepared for this method.
    EXPECT_EQ(errorOf(service->request(method, std::nullopt, 5000)),
              QStringLiteral("The installed Codex runtime does not support this request. Update Codex and try again."));

    setScenario({{QStringLiteral("model/list"), QJsonObject{{QStringLiteral("noReply"), true}}},
                 {QStringLiteral("account/read"), result(QJsonObject{})}});
    // The first process was started under the empty scenario; after the shutdown the next call
    // launches one that gets the new scenario.
    service->shutdown();
    auto limits = service->limits();
    // Short, so that the request the fake leaves hanging fails quickly.
    limits.modelListMs = 300;
    service->setLimitsForTesting(limits);
    EXPECT_EQ(errorOf(service->listModels()), QStringLiteral("The Codex runtime did not answer in time. Try again."));
    // The connection stays usable after a time-out.
    EXPECT_EQ(run(service->refreshAccount()).kind, ChatGPTAccountState::Kind::signedOut);
}

// An answer is matched to its request only by the exact id: ids that are no exact integer answer nothing,
// so the request runs into its time-out (and 1.5 does not answer request 1).
TEST_F(Transport, AnswersWhoseIdIsNoExactIntegerAnswerNothing) {
    // ${id} is replaced by the id of the request being answered. For request 2 the last three rows
    // send 2.5, 2 and 2.0: the first is no integer, while the other two are the same number and
    // must match. 9223372036854775808 is one more than the largest 64-bit signed integer.
    const struct {
        const char* id;
        bool answers;
    } cases[] = {{"1e300", false},   {"-1e19", false}, {"9223372036854775808", false},
                 {"${id}.5", false}, {"${id}", true},  {"${id}.0", true}};
    auto shortLimits = service->limits();
    // Four of the six rows wait for the whole time-out, so it is kept short.
    shortLimits.modelListMs = 300;
    service->setLimitsForTesting(shortLimits);
    for (const auto& c : cases) {
        const QString answer = QStringLiteral(R"({"id":%1,"result":{"data":[]}})").arg(QLatin1String(c.id));
        setScenario({{QStringLiteral("model/list"),
                      QJsonObject{{QStringLiteral("noReply"), true},
                                  {QStringLiteral("after"), QJsonArray{raw(answer + QLatin1Char('\n'))}}}},
                     {QStringLiteral("account/read"), result(QJsonObject{})}});
        const QString error = errorOf(service->listModels());
        // For a matching id the only question is whether the answer reached its request. What
        // listModels() makes of an empty list is left open, so anything but the time-out text
        // passes.
        if (c.answers)
            EXPECT_NE(error, QStringLiteral("The Codex runtime did not answer in time. Try again.")) << c.id;
        else
            EXPECT_EQ(error, QStringLiteral("The Codex runtime did not answer in time. Try again.")) << c.id;
        // The next row writes a new scenario and needs a new process for it.
        service->shutdown();
    }
}

TEST_F(Transport, ErrorTextsAreShortAndTheirFallbacksFixed) {
    struct Case {
        int code;
        QString message;
        QString shown;
    };
    // Longer than the limit on shown text: 300 letters are cut to 199 plus the ellipsis, 200
    // characters in all.
    const QString longLine = QString(300, QLatin1Char('a'));
    // Code -32600 gives the fixed advice to update whatever its message says. With the other code
    // the first line is shown, cut if it is too long, and a blank message falls back to a general
    // text.
    const std::vector<Case> cases{
        {-32000, QStringLiteral("rate limited"), QStringLiteral("rate limited")},
        {-32000, QStringLiteral("first line\nsecond line"), QStringLiteral("first line")},
        {-32000, longLine, QString(199, QLatin1Char('a')) + QStringLiteral("…")},
        {-32600, longLine,
         QStringLiteral("The installed Codex runtime does not support this request. Update Codex and try again.")},
        {-32000, QStringLiteral("  \n"), QStringLiteral("Codex request failed.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentRuntimeConnection::userTextForError(c.code, c.message), c.shown) << c.message.toStdString();
}

TEST_F(Transport, AnExitFailsWaitingRequestsAndTheNextCallStartsAgainWithFreshIds) {
    // The fake takes the request, sends no reply and exits with status 1, so the waiting call can
    // end only by noticing the exit.
    setScenario(
        {{QStringLiteral("account/read"),
          QJsonArray{QJsonObject{{QStringLiteral("noReply"), true},
                                 {QStringLiteral("after"), QJsonArray{QJsonObject{{QStringLiteral("exit"), 1}}}}},
                     result(QJsonObject{})}}});
    EXPECT_EQ(errorOf(service->refreshAccount()),
              QStringLiteral("Could not start the Codex runtime: Codex exited with status 1."));
    // The fake counts calls per process, so the second process answers its first call again: make the
    // scenario's first answer good before starting it.
    setScenario({{QStringLiteral("account/read"), result(QJsonObject{})}});
    EXPECT_EQ(run(service->refreshAccount()), ChatGPTAccountState::signedOut());
    EXPECT_EQ(launches(), 2);
    // Requests have both an id and a method. That leaves out the argv lines and the initialized
    // notification, which has no id.
    QList<qint64> ids;
    for (const QJsonObject& line : received())
        if (line.contains(QStringLiteral("id")) && line.contains(QStringLiteral("method")))
            ids.append(line.value(QStringLiteral("id")).toInteger());
    // Two launches with two requests each, initialize and account/read.
    ASSERT_EQ(ids.size(), 4);
    EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend()) && ids.first() < ids.last()) << "ids never restart";
    // is_sorted lets equal neighbours pass, so the set checks separately that all four ids differ.
    EXPECT_EQ(std::set<qint64>(ids.cbegin(), ids.cend()).size(), 4u);
}

// A service that goes away while its runtime is starting ends the start-up and every caller waiting
// on it as stopped, and nothing of it runs afterwards.
TEST_F(Transport, AServiceGoneDuringStartUpEndsItsCallersAsStopped) {
    // Without an answer to initialize the start-up cannot finish, so both callers are still
    // waiting when the service is destroyed.
    setScenario({{QStringLiteral("initialize"), QJsonObject{{QStringLiteral("noReply"), true}}}});
    QCoro::Task<> starter = service->ensureStarted();
    QCoro::Task<> waiter = service->ensureStarted();
    service.reset();
    EXPECT_THROW(run(std::move(starter)), ChatGPTCancelledError);
    EXPECT_THROW(run(std::move(waiter)), ChatGPTCancelledError);
    // The resumptions queued for the gone service run now and find nothing to touch (a sanitizer report
    // would fail the test).
    ASSERT_TRUE(Eventually::queuedWorkRan());
    // TearDown() calls shutdown() through this pointer, so it must not stay null.
    service = ChatGPTService::makeForTesting();
}

TEST_F(Transport, ShutdownWaitsBrieflyThenKillsARuntimeThatLingers) {
    // Once its input is closed the fake sleeps for 20 seconds instead of exiting, far longer than
    // the 200 ms of grace set in SetUp().
    setScenario({}, {}, {sleepMs(20'000)});
    run(service->ensureStarted());
    QElapsedTimer clock;
    clock.start();
    service->shutdown();
    // Well below the 20 seconds the fake would take, so passing shows that shutdown() did not wait
    // for it, with plenty of room for a slow machine.
    EXPECT_LT(clock.elapsed(), 5'000);
    EXPECT_FALSE(service->isRunning());
}

TEST_F(Transport, AMissingRuntimeIsReportedAndSignsTheAccountOut) {
    // Hides the fixture member of the same name: this one keeps PATH, while the member keeps the
    // locator variable, which TearDown() handles.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv(ChatGPTRuntimeLocator::pathVariable, QByteArray("/nonexistent/codex"));
    qputenv("PATH", QByteArray("/nonexistent"));
    // Asked after both variables lead nowhere, so a hit can only come from a place the locator
    // looks in by itself.
    const bool installed = ChatGPTRuntimeLocator::findInstalled().has_value();
    service->setAccountState(ChatGPTAccountState::connected(QStringLiteral("a@b.c"), QStringLiteral("pro")));
    const QString error = errorOf(service->refreshAccount());
    // Restored before the skip below, which returns from the test at once.
    qputenv("PATH", savedPath);
    if (installed)
        GTEST_SKIP() << "a real runtime is installed in a fixed place";
    EXPECT_EQ(error, QStringLiteral("Install the Codex CLI to connect ChatGPT."));
    // The account was set to connected above, so the failed refresh itself must have signed it
    // out.
    EXPECT_EQ(service->accountState(), ChatGPTAccountState::signedOut());
}

} // namespace
