#pragma once

#include "ai/providers/chatgpt/ChatGPTAccount.h"
#include "platform/CancellationToken.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>
#include <qcorotask.h>

class AgentRuntimeConnection;
class ChatGPTStartupGate;
class ChatGPTTurnSink;
class QTimer;

// The single owner of the local agent runtime ("codex app-server"): the child process and its JSON-RPC
// connection, the ChatGPT account state mirrored into the settings, the model list, and the running
// turns that answer prompts. When the runtime has exited the next operation that needs it starts a new
// one. Main thread only.
class ChatGPTService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* accountDidChangeNotification = "ChatGPTAccountDidChange";
    static constexpr const char* loginDidCompleteNotification = "ChatGPTLoginDidComplete";

    // Time-outs of the control requests (a turn itself ends on completion, a stop or its idle limit) and
    // the longest line the runtime may write.
    struct Limits {
        int initializeMs = 30'000;
        int accountMs = 15'000;
        int loginMs = 30'000;
        int modelListMs = 30'000;
        int threadStartMs = 60'000;
        int turnStartMs = 60'000;
        int interruptMs = 15'000;
        int turnIdleMs = 180'000;
        int shutdownGraceMs = 1'500;
        qsizetype maxLineBytes = 64 * 1024 * 1024;
    };

    static ChatGPTService& shared();
    ~ChatGPTService() override;

    // Where the runtime keeps its own state: the program's data folder + "Codex", 0700.
    static QString codexHomeDirectory();

    // Returns once the runtime runs and has been greeted; callers that arrive during a start-up share
    // it. Throws ChatGPTProviderError (codexUnavailable, launchFailed, server) or ChatGPTCancelledError.
    QCoro::Task<> ensureStarted();
    // One request to the runtime; the answer's result. Starts nothing by itself.
    QCoro::Task<QJsonValue> request(QString method, std::optional<QJsonObject> params, int timeoutMs);
    void sendNotification(const QString& method, const QJsonObject& params = {});
    // Stops the runtime: waiting requests and running turns end as stopped; waits briefly for the
    // process to end by itself, then kills it.
    void shutdown();
    bool isRunning() const;

    // Account and models.
    const ChatGPTAccountState& accountState() const { return accountState_; }
    QCoro::Task<ChatGPTAccountState> refreshAccount();
    void setAccountState(const ChatGPTAccountState& state);
    QCoro::Task<ChatGPTLogin> startLogin();
    // Signs the runtime out. When the runtime refuses (no Secret Service, for one), the account is read
    // again so that what is shown matches what the runtime holds, and the refusal is thrown.
    QCoro::Task<> signOut();
    // The account's models in the runtime's order; the one marked default is remembered in the settings.
    QCoro::Task<QList<AIModelInfo>> listModels();

    // Turns. streamTurn answers one prompt in a fresh runtime thread and feeds sink until the turn
    // ends; it never throws. cancelTurn stops it (the consumer gave up): the runtime's turn is
    // interrupted, also when the stop comes while the turn is still being started.
    QCoro::Task<> streamTurn(QUuid key, std::optional<QByteArray> image, QString prompt, QString model,
                             std::optional<QString> effort, std::shared_ptr<ChatGPTTurnSink> sink,
                             CancellationToken token);
    void cancelTurn(const QUuid& key);
    int activeTurnCount() const { return int(activeTurns_.size()); }

    void setLimitsForTesting(const Limits& limits) { limits_ = limits; }
    Limits limits() const { return limits_; }
    // A fresh service for tests, independent of shared().
    static std::unique_ptr<ChatGPTService> makeForTesting();

Q_SIGNALS:
    // The runtime reported a browser sign-in that did not succeed: the text to show (its own, or a
    // fixed one when it gave none).
    void loginFailed(const QString& message);

private:
    ChatGPTService();

    struct ActiveTurn {
        QString threadId;
        QString folder;
        std::shared_ptr<ChatGPTTurnSink> sink;
        std::optional<QString> turnId;
        QHash<QString, QString> itemPhases;
        QHash<QString, QString> itemText;
        std::optional<QString> lastError;
        std::shared_ptr<QTimer> idleTimer; // restarted by every notification of the turn
    };

    QCoro::Task<> launchRuntime();
    void handleNotification(const QString& method, const QJsonObject& params);
    void handleConnectionClosed(const QString& reason);
    void dropConnection();
    void finishTurn(const QUuid& key, std::exception_ptr error);
    // Interrupts the runtime's turn (at once, or once turn/start has answered) and ends it with error.
    void stopTurn(const QUuid& key, std::exception_ptr error);
    void sendInterrupt(const QString& threadId, const QString& turnId);
    // The turn a notification is about. Progress (answer text, items, the end) restarts its idle limit;
    // the runtime's reconnect and retry notices do not: they go on while nothing answers.
    ActiveTurn* turnForThread(const QJsonObject& params, QUuid* key = nullptr, bool progress = true);
    void handleItemStarted(const QJsonObject& params);
    void handleAgentMessageDelta(const QJsonObject& params);
    void handleItemCompleted(const QJsonObject& params);
    void handleTurnError(const QJsonObject& params);
    void handleTurnCompleted(const QJsonObject& params);
    void refreshAfterNotification(bool postLoginCompleted);

    std::unique_ptr<AgentRuntimeConnection> connection_;
    bool initialized_ = false;
    std::shared_ptr<ChatGPTStartupGate> startup_; // the start-up in progress
    bool isShuttingDown_ = false;
    quint64 generation_ = 0;
    ChatGPTAccountState accountState_;
    QHash<QUuid, ActiveTurn> activeTurns_;
    QHash<QString, QUuid> turnsByThreadId_;
    // Turns stopped while their turn/start was still unanswered: interrupted once the answer arrives.
    QHash<QUuid, QString> stoppedBeforeTurnId_;
    Limits limits_;
};
