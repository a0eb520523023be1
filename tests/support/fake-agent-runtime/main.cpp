// A stand-in for the agent runtime's app-server mode: reads JSON-RPC requests line by line on standard
// input and answers them from a scenario file named by GF_FAKE_RUNTIME_SCENARIO. Every line it receives
// is appended to the scenario's "log" file (after one first line with its arguments and CODEX_HOME), so
// tests can check what the program sent.
//
// Scenario:
//   {"log": path,
//    "onStart": [action…], "onStdinClosed": [action…],
//    "methods": {"<method>": reply or [reply…]}}          a list answers successive calls; the last repeats
//   reply:  {"result": value} | {"error": object} | {"noReply": true}, with optional "before"/"after" actions
//   action: {"send": object}  one JSON line        {"raw": text}        bytes as given, no line feed added
//           {"sleepMs": n}                         {"exit": status}
//           {"bigLine": n}    a notification line of about n bytes      {"stderr": text}
// Strings in replies and actions may use ${n} (how many times this method was called) and
// ${params.NAME} (a text member of the request's params) and ${id} (the request's id, for raw replies). Methods not
// listed: "initialize" answers {}, everything else the long "unknown variant" error a real runtime gives.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace {

QJsonObject scenario;
QFile logFile;
std::map<QString, int> callCounts;

void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void log(const QByteArray& line) {
    if (logFile.isOpen()) {
        logFile.write(line + '\n');
        logFile.flush();
    }
}

QString currentId;

QJsonValue substitute(const QJsonValue& value, const QJsonObject& params, int n) {
    if (value.isString()) {
        QString text = value.toString();
        text.replace(QStringLiteral("${n}"), QString::number(n));
        text.replace(QStringLiteral("${id}"), currentId);
        static const QRegularExpression member(QStringLiteral(R"(\$\{params\.([A-Za-z0-9_]+)\})"));
        QRegularExpressionMatch match;
        while ((match = member.match(text)).hasMatch())
            text.replace(match.capturedStart(), match.capturedLength(), params.value(match.captured(1)).toString());
        return text;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(substitute(v, params, n));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), substitute(it.value(), params, n));
        return out;
    }
    return value;
}

void runActions(const QJsonValue& actions, const QJsonObject& params, int n) {
    for (const QJsonValue& entry : actions.toArray()) {
        const QJsonObject action = substitute(entry, params, n).toObject();
        if (action.contains(QStringLiteral("send"))) {
            writeOut(QJsonDocument(action.value(QStringLiteral("send")).toObject()).toJson(QJsonDocument::Compact) +
                     '\n');
        } else if (action.contains(QStringLiteral("raw"))) {
            writeOut(action.value(QStringLiteral("raw")).toString().toUtf8());
        } else if (action.contains(QStringLiteral("sleepMs"))) {
            // A pause the test scripted for this stand-in, not a wait for anything.
            std::this_thread::sleep_for(std::chrono::milliseconds(action.value(QStringLiteral("sleepMs")).toInt()));
        } else if (action.contains(QStringLiteral("exit"))) {
            std::fflush(stdout);
            std::_Exit(action.value(QStringLiteral("exit")).toInt());
        } else if (action.contains(QStringLiteral("bigLine"))) {
            const int size = action.value(QStringLiteral("bigLine")).toInt();
            QByteArray line = R"({"method":"fake/big","params":{"pad":")";
            line.append(QByteArray(qMax(0, size - line.size() - 4), 'x'));
            line.append("\"}}\n");
            writeOut(line);
        } else if (action.contains(QStringLiteral("stderr"))) {
            const QByteArray text = action.value(QStringLiteral("stderr")).toString().toUtf8();
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            std::fflush(stderr);
        }
    }
}

QJsonObject replyFor(const QString& method, int n) {
    const QJsonValue configured = scenario.value(QStringLiteral("methods")).toObject().value(method);
    if (configured.isArray()) {
        const QJsonArray list = configured.toArray();
        if (!list.isEmpty())
            return list.at(qMin(n, int(list.size())) - 1).toObject();
    } else if (configured.isObject()) {
        return configured.toObject();
    }
    if (method == QStringLiteral("initialize"))
        return {{QStringLiteral("result"), QJsonObject{{QStringLiteral("userAgent"), QStringLiteral("fake")}}}};
    QString known;
    for (int i = 0; i < 120; ++i)
        known += QStringLiteral("`method/number%1`, ").arg(i);
    return {{QStringLiteral("error"),
             QJsonObject{
                 {QStringLiteral("code"), -32600},
                 {QStringLiteral("message"),
                  QStringLiteral("Invalid request: unknown variant `%1`, expected one of %2").arg(method, known)}}}};
}

void handle(const QJsonObject& message) {
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QString method = message.value(QStringLiteral("method")).toString();
    if (method.isEmpty() || id.isUndefined())
        return; // a notification or an answer to one of our requests: only logged
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    const int n = ++callCounts[method];
    currentId = id.isString() ? id.toString() : QString::number(id.toInteger());
    const QJsonObject reply = replyFor(method, n);
    runActions(reply.value(QStringLiteral("before")), params, n);
    if (!reply.value(QStringLiteral("noReply")).toBool()) {
        QJsonObject answer{{QStringLiteral("id"), id}};
        if (reply.contains(QStringLiteral("error")))
            answer.insert(QStringLiteral("error"), substitute(reply.value(QStringLiteral("error")), params, n));
        else if (reply.contains(QStringLiteral("result")))
            answer.insert(QStringLiteral("result"), substitute(reply.value(QStringLiteral("result")), params, n));
        writeOut(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    }
    runActions(reply.value(QStringLiteral("after")), params, n);
}

} // namespace

int main(int argc, char** argv) {
    QFile file(QString::fromLocal8Bit(qgetenv("GF_FAKE_RUNTIME_SCENARIO")));
    if (file.open(QIODevice::ReadOnly))
        scenario = QJsonDocument::fromJson(file.readAll()).object();
    const QString logPath = scenario.value(QStringLiteral("log")).toString();
    if (!logPath.isEmpty()) {
        logFile.setFileName(logPath);
        logFile.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    log(QJsonDocument(QJsonObject{{QStringLiteral("argv"), arguments},
                                  {QStringLiteral("codexHome"), QString::fromLocal8Bit(qgetenv("CODEX_HOME"))}})
            .toJson(QJsonDocument::Compact));

    runActions(scenario.value(QStringLiteral("onStart")), {}, 0);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QByteArray bytes = QByteArray::fromStdString(line);
        log(bytes);
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.isObject())
            handle(document.object());
    }
    runActions(scenario.value(QStringLiteral("onStdinClosed")), {}, 0);
    return 0;
}
