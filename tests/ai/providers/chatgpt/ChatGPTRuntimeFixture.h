/*
 * Gives a test its own ChatGPTService whose runtime is a fake program. SetUp() points the locator
 * variable at the fake and names the scenario file in GF_FAKE_RUNTIME_SCENARIO; a test writes that
 * file with setScenario() before the call that launches the process. The scenario tells the fake
 * where to log, and the received helpers parse that log afresh at every call, so they can be
 * polled with eventually(). TearDown() stops the service before it changes the process-wide
 * settings again.
 */
#pragma once

#include "TempHome.h"
#include "WaitForTask.h"
#include "ai/providers/chatgpt/ChatGPTProviderError.h"
#include "ai/providers/chatgpt/ChatGPTRuntimeLocator.h"
#include "ai/providers/chatgpt/ChatGPTService.h"
#include "ai/providers/chatgpt/ChatGPTTurnDirectory.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>
#include <qcorotask.h>

// Runs a ChatGPTService of its own against the fake agent runtime, driven by a scenario written by the
// test, and reads back what the service sent.
struct ChatGPTRuntimeFixture : ::testing::Test {
    // Declared first: the paths below are built from it, and members are initialised in the order
    // of declaration.
    TempHome home;
    QString scenarioPath = home.path() + QStringLiteral("/scenario.json");
    QString logPath = home.path() + QStringLiteral("/received.jsonl");
    QString turnsBase = home.path() + QStringLiteral("/turns");
    // Read during construction, so before SetUp() overwrites the variable.
    QByteArray savedPath = qgetenv(ChatGPTRuntimeLocator::pathVariable);
    std::unique_ptr<ChatGPTService> service;

    void SetUp() override {
        qputenv(ChatGPTRuntimeLocator::pathVariable, GF_FAKE_AGENT_RUNTIME);
        qputenv("GF_FAKE_RUNTIME_SCENARIO", scenarioPath.toUtf8());
        ChatGPTTurnDirectory::setBaseFolderForTesting(turnsBase);
        // The scenario file exists from the start, even for a test that never writes one of its
        // own.
        setScenario({});
        service = ChatGPTService::makeForTesting();
        ChatGPTService::Limits limits;
        // Keeps the tests quick when a runtime does not exit by itself at shutdown.
        limits.shutdownGraceMs = 200;
        service->setLimitsForTesting(limits);
    }
    void TearDown() override {
        // Needs a live service: a test that resets the pointer must put a new service there before
        // it ends.
        service->shutdown();
        service.reset();
        ChatGPTTurnDirectory::setBaseFolderForTesting({});
        qputenv(ChatGPTRuntimeLocator::pathVariable, savedPath);
        qunsetenv("GF_FAKE_RUNTIME_SCENARIO");
    }

    // "methods" replies plus optional onStart / onStdinClosed actions.
    void setScenario(const QJsonObject& methods, const QJsonArray& onStart = {}, const QJsonArray& onStdinClosed = {}) {
        QJsonObject scenario{{QStringLiteral("log"), logPath},
                             {QStringLiteral("methods"), methods},
                             {QStringLiteral("onStart"), onStart},
                             {QStringLiteral("onStdinClosed"), onStdinClosed}};
        QFile file(scenarioPath);
        // ASSERT_TRUE needs a function returning void, and a failure here leaves setScenario()
        // only, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(scenario).toJson());
    }

    // Every line the runtime received, parsed (the first line of each launch holds its argv).
    QList<QJsonObject> received() const {
        // No log yet, as before the first launch, gives an empty list. Text that does not parse as
        // a JSON object still counts as an entry, an empty one.
        QList<QJsonObject> lines;
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }
    QList<QJsonObject> receivedMethod(const QString& method) const {
        QList<QJsonObject> out;
        for (const QJsonObject& line : received())
            if (line.value(QStringLiteral("method")).toString() == method)
                out.append(line);
        return out;
    }
    // Looks for the key alone, so a member whose value is null matches too.
    QList<QJsonObject> receivedWith(const QString& member) const {
        QList<QJsonObject> out;
        for (const QJsonObject& line : received())
            if (line.contains(member))
                out.append(line);
        return out;
    }
    // Counts over the whole test, since setScenario() leaves the log alone: a restart adds one
    // more argv line.
    int launches() const {
        int n = 0;
        for (const QJsonObject& line : received())
            n += line.contains(QStringLiteral("argv")) ? 1 : 0;
        return n;
    }

    // Tasks can only be moved, so callers hand over a temporary or use std::move.
    template <typename T> T run(QCoro::Task<T> task) { return waitForTask(std::move(task)); }
    void run(QCoro::Task<> task) { waitForTask(std::move(task)); }

    // The user text of what the task threw; empty when it succeeded.
    template <typename Task> QString errorOf(Task task) {
        // The value of a task that succeeds is dropped. UserFacingError comes first so that its
        // message() is used and not what().
        try {
            run(std::move(task));
        } catch (const UserFacingError& error) {
            return error.message();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    // Runs the event loop until done() holds or ms pass (QTRY_* cannot fail a GoogleTest test).
    template <typename Done> static bool eventually(Done done, int ms) { return QTest::qWaitFor(done, ms); }

    static QJsonObject result(const QJsonValue& value) { return {{QStringLiteral("result"), value}}; }
    // The message has no id, which in JSON-RPC makes it a notification that expects no answer.
    static QJsonObject notify(const QString& method, const QJsonObject& params) {
        return {{QStringLiteral("send"),
                 QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("params"), params}}}};
    }
    static QJsonObject connectedAccount(const QJsonValue& email = QStringLiteral("ada@example.com"),
                                        const QJsonValue& plan = QStringLiteral("plus")) {
        QJsonObject account{{QStringLiteral("type"), QStringLiteral("chatgpt")}, {QStringLiteral("email"), email}};
        // An undefined plan leaves planType out of the answer, while a null plan is sent as null.
        if (!plan.isUndefined())
            account.insert(QStringLiteral("planType"), plan);
        return result(QJsonObject{{QStringLiteral("account"), account}});
    }
};
