/*
 * Carries requests, answers and notifications between the program and a child process, one line
 * each. A request writes its line under a fresh id, leaves a pending reply in a table and
 * suspends; handleLine sorts what comes back and handleResponse takes the reply out by id and
 * settles it, which resumes the request. Time-out, process exit and shutdown settle the same kind
 * of reply with an error instead. A second table under the same ids remembers the method names, so
 * both must be filled and emptied together. Once closed or shut down, a connection does not open
 * again.
 */
#include "ai/providers/chatgpt/AgentRuntimeConnection.h"

#include "ai/providers/chatgpt/ChatGPTProviderError.h"
#include "platform/ChildProcess.h"
#include "platform/JsonInteger.h"
#include "platform/TraceLog.h"

#include <QJsonDocument>
#include <QTimer>
#include <qcorosignal.h>

// One request waiting for its answer: settled exactly once, by the answer, its time-out, the end of
// the process or a shutdown.
class AgentRuntimePendingReply : public QObject {
    Q_OBJECT
public:
    // Meaningful only when error is null; request checks error first.
    QJsonValue result;
    std::exception_ptr error;
    bool isSettled = false;
    QTimer timer;

    // The first outcome wins and later ones are ignored. The fields are filled before the signal
    // goes out, because its emission can resume the waiting coroutine, which reads them.
    void settle(QJsonValue value, std::exception_ptr failure) {
        if (isSettled)
            return;
        isSettled = true;
        timer.stop();
        result = std::move(value);
        error = std::move(failure);
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();
};

namespace {

// Ids keep growing across restarts of the runtime, so an answer meant for an earlier process can never
// be taken for one of this process.
qint64 nextRequestId = 1;

QString trace(const QString& text) {
    return QStringLiteral("[Glintframe] codex: ") + text;
}

// turn/start carries the user's prompt; whatever the runtime says about it stays out of the trace.
bool carriesUserContent(const QString& method) {
    return method == QStringLiteral("turn/start");
}

} // namespace

AgentRuntimeConnection::AgentRuntimeConnection(std::unique_ptr<ChildProcess> process, QObject* parent)
    : QObject(parent), process_(std::move(process)) {
    connect(process_.get(), &ChildProcess::lineReceived, this, &AgentRuntimeConnection::handleLine);
    // Once close() has run here, a later exit of the process is still traced, but its own close()
    // returns at once, so listeners are not told twice.
    connect(process_.get(), &ChildProcess::lineTooLong, this, [this] {
        debugTrace(trace(QStringLiteral("a line exceeded the size limit; stopping the runtime")));
        process_->stop(0);
        close(QStringLiteral("The runtime sent a message that is too large."));
    });
    connect(process_.get(), &ChildProcess::exited, this, [this](int code, bool crashed) {
        // Only the last 2048 bytes of error output are kept, and simplified() folds their line
        // breaks into spaces so that they fit one trace entry. The reason given to close() holds
        // just the status.
        const QByteArray tail = process_->standardErrorTail().right(2048);
        debugTrace(trace(QStringLiteral("runtime exited with status %1%2; last error output: %3")
                             .arg(code)
                             .arg(crashed ? QStringLiteral(" (crashed)") : QString())
                             .arg(QString::fromUtf8(tail).simplified())));
        close(QStringLiteral("Codex exited with status %1.").arg(code));
    });
}

AgentRuntimeConnection::~AgentRuntimeConnection() {
    shutdown(0);
}

bool AgentRuntimeConnection::isOpen() const {
    // The flag covers a deliberate shutdown or close; asking the process as well covers one that
    // has ended before its exit was handled here.
    return open_ && process_->isRunning();
}

QCoro::Task<QJsonValue> AgentRuntimeConnection::request(QString method, std::optional<QJsonObject> params,
                                                        int timeoutMs) {
    if (!isOpen())
        throw ChatGPTProviderError::launchFailed(QStringLiteral("The process is not running."));
    const qint64 id = nextRequestId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    // Without params the member is left out altogether, not sent as null.
    if (params)
        message.insert(QStringLiteral("params"), *params);
    auto reply = std::make_shared<AgentRuntimePendingReply>();
    // Both entries exist before the line is written, so an answer finds its request however early
    // it is read. A failed write takes them out again, as nothing will ever answer that id.
    pending_.insert(id, reply);
    pendingMethods_.insert(id, method);
    if (!process_->writeLine(QJsonDocument(message).toJson(QJsonDocument::Compact))) {
        pending_.remove(id);
        pendingMethods_.remove(id);
        throw ChatGPTProviderError::launchFailed(QStringLiteral("The input stream is unavailable."));
    }
    reply->timer.setSingleShot(true);
    QPointer<AgentRuntimeConnection> self(this);
    // The timer is a member of the reply, so the lambda holds the reply weakly; a strong reference
    // would make the reply keep itself alive. Removing the table entries first means that an
    // answer arriving after the time-out finds no request and is dropped. The connection may be
    // gone by then, hence the guarded pointer.
    connect(&reply->timer, &QTimer::timeout, reply.get(), [self, id, method, weak = std::weak_ptr(reply)] {
        if (self) {
            self->pending_.remove(id);
            self->pendingMethods_.remove(id);
        }
        debugTrace(trace(QStringLiteral("%1 (id %2) got no answer in time").arg(method).arg(id)));
        if (auto r = weak.lock())
            r->settle({}, std::make_exception_ptr(ChatGPTProviderError::server(
                              QStringLiteral("The Codex runtime did not answer in time. Try again."))));
    });
    reply->timer.start(timeoutMs);
    // The connection can be destroyed while this waits, so the code after it uses the local reply
    // and no member of the connection.
    co_await qCoro(reply.get(), &AgentRuntimePendingReply::settled);
    if (reply->error)
        std::rethrow_exception(reply->error);
    co_return reply->result;
}

bool AgentRuntimeConnection::sendNotification(const QString& method, const QJsonObject& params) {
    // False means that the line was not written; a notification has no id, so nothing else ever
    // reports on it.
    if (!isOpen())
        return false;
    const QJsonObject message{{QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    return process_->writeLine(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void AgentRuntimeConnection::shutdown(int graceMs) {
    // Cleared before the process is stopped: the exit that follows then finds the connection
    // closed, emits nothing and cannot fail the waiting requests with a launch error in place of
    // the cancellation.
    open_ = false;
    process_->stop(graceMs);
    failAll(std::make_exception_ptr(ChatGPTCancelledError()));
}

void AgentRuntimeConnection::close(const QString& reason) {
    if (!open_)
        return;
    // Cleared before the requests fail, so code resumed by the failure that sends another request
    // is refused at once.
    open_ = false;
    failAll(std::make_exception_ptr(ChatGPTProviderError::launchFailed(reason)));
    Q_EMIT closed(reason);
}

void AgentRuntimeConnection::failAll(std::exception_ptr error) {
    // The table is emptied before the first reply is settled, since settling can resume code that
    // comes back into this object while the loop runs.
    const auto waiting = std::exchange(pending_, {});
    pendingMethods_.clear();
    for (const auto& reply : waiting)
        reply->settle({}, error);
}

void AgentRuntimeConnection::handleLine(const QByteArray& line) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Only the size is traced, not the content, and the connection stays open.
        debugTrace(trace(QStringLiteral("dropped a line that is not a JSON object (%1 bytes)").arg(line.size())));
        return;
    }
    const QJsonObject message = document.object();
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonValue method = message.value(QStringLiteral("method"));
    // An id together with a method is a request from the runtime, a number alone is an answer, and
    // a method alone is a notification. A text id without a method matches nothing, because the
    // ids sent from here are numbers.
    const bool hasId = id.isDouble() || id.isString();
    if (method.isString() && hasId) {
        rejectServerRequest(id, method.toString());
    } else if (id.isDouble()) {
        // Only the exact id of a request answers it: 1.5 or 1e300 answers nothing.
        if (const auto exact = jsonInteger(id))
            handleResponse(*exact, message);
    } else if (method.isString() && message.value(QStringLiteral("params")).isObject()) {
        // Reached only when params is an object; a notification without one is ignored.
        Q_EMIT notificationReceived(method.toString(), message.value(QStringLiteral("params")).toObject());
    }
}

void AgentRuntimeConnection::rejectServerRequest(const QJsonValue& id, const QString& method) {
    debugTrace(trace(QStringLiteral("refused the runtime's request %1").arg(method)));
    const QString text = QStringLiteral("Glintframe does not support ") + method + QLatin1Char('.');
    const QJsonObject error{{QStringLiteral("code"), -32601}, {QStringLiteral("message"), text}};
    // The id goes back exactly as it came, number or text, so that the runtime can match the
    // refusal.
    const QJsonObject answer{{QStringLiteral("id"), id}, {QStringLiteral("error"), error}};
    process_->writeLine(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void AgentRuntimeConnection::handleResponse(qint64 id, const QJsonObject& message) {
    // Taking the entry out makes a second answer with the same id, or one that comes after the
    // time-out, find nothing.
    const auto reply = pending_.take(id);
    const QString method = pendingMethods_.take(id);
    if (!reply)
        return;
    const QJsonValue error = message.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonObject object = error.toObject();
        const QJsonValue text = object.value(QStringLiteral("message"));
        // A missing or non-numeric code reads as 0.
        const int code = object.value(QStringLiteral("code")).toInt();
        if (carriesUserContent(method))
            debugTrace(trace(QStringLiteral("%1 failed with code %2").arg(method).arg(code)));
        else
            debugTrace(trace(
                QStringLiteral("%1 failed with code %2: %3").arg(method).arg(code).arg(text.toString().left(8192))));
        const QString shown =
            text.isString() ? userTextForError(code, text.toString()) : QStringLiteral("Codex request failed.");
        reply->settle({}, std::make_exception_ptr(ChatGPTProviderError::server(shown)));
        return;
    }
    reply->settle(message.value(QStringLiteral("result")).isUndefined() ? QJsonValue(QJsonValue::Null)
                                                                        : message.value(QStringLiteral("result")),
                  nullptr);
}

// The length test for the two codes looks at the whole message, before it is cut to its first
// line. With code -32601, 300 characters give the fixed update text, while 150 are shown as they
// are. With another code, a first line of 250 characters becomes its first 199 plus an ellipsis,
// 200 in all.
QString AgentRuntimeConnection::userTextForError(int code, const QString& message) {
    constexpr qsizetype shortLimit = 200;
    // An older or newer runtime answers a method it does not know with a message that lists every
    // method it does know: several kilobytes nobody should have to read.
    if ((code == -32600 || code == -32601) && message.size() > shortLimit)
        return QStringLiteral("The installed Codex runtime does not support this request. Update Codex and try again.");
    QString text = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (text.isEmpty())
        return QStringLiteral("Codex request failed.");
    if (text.size() > shortLimit)
        text = text.left(shortLimit - 1).trimmed() + QStringLiteral("…");
    return text;
}

#include "AgentRuntimeConnection.moc"
