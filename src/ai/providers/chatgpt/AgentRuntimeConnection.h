#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <memory>
#include <optional>
#include <qcorotask.h>

class ChildProcess;
class AgentRuntimePendingReply;

// JSON-RPC over the agent runtime's standard input and output, one JSON object per line. Matches
// answers to requests by id, answers every request the runtime sends us with "method not found", and
// passes notifications on. Unknown members are ignored everywhere. Main thread only.
class AgentRuntimeConnection : public QObject {
    Q_OBJECT
public:
    explicit AgentRuntimeConnection(std::unique_ptr<ChildProcess> process, QObject* parent = nullptr);
    // Fails every waiting request with a cancellation and stops the process.
    ~AgentRuntimeConnection() override;

    bool isOpen() const;
    // Sends the request and waits for its answer's result (JSON null when it has none). Throws
    // ChatGPTProviderError: server (the runtime's error, or no answer within timeoutMs), launchFailed
    // (not running, or the process went away); ChatGPTCancelledError when the connection is shut down.
    QCoro::Task<QJsonValue> request(QString method, std::optional<QJsonObject> params, int timeoutMs);
    bool sendNotification(const QString& method, const QJsonObject& params = {});
    // Stops the process (waiting up to graceMs for it to end by itself) and fails every waiting
    // request with a cancellation. Nothing is reported afterwards.
    void shutdown(int graceMs);

    // The short text a user reads for an error answer; the full message goes to the trace only.
    static QString userTextForError(int code, const QString& message);

Q_SIGNALS:
    void notificationReceived(const QString& method, const QJsonObject& params);
    // The process ended or broke the framing; every waiting request already failed with the reason,
    // which is a ChatGPTProviderError launchFailed text.
    void closed(const QString& reason);

private:
    void handleLine(const QByteArray& line);
    void handleResponse(qint64 id, const QJsonObject& message);
    void rejectServerRequest(const QJsonValue& id, const QString& method);
    void close(const QString& reason);
    void failAll(std::exception_ptr error);

    std::unique_ptr<ChildProcess> process_;
    QHash<qint64, std::shared_ptr<AgentRuntimePendingReply>> pending_;
    QHash<qint64, QString> pendingMethods_;
    bool open_ = true;
};
