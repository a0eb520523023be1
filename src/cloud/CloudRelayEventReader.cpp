/*
 * Gathers the relay's lines into events and hands answer text and usage to the callback,
 * synchronously and in order. Bytes given to feed() pass through the splitter to handleLine(),
 * which collects until a boundary and then calls dispatch(). Once failed_ is set nothing more is
 * passed on. Call finish() after the last bytes, or a final event without its empty line is lost.
 */
#include "cloud/CloudRelayEventReader.h"

#include "core/GraphemeText.h"
#include "platform/JsonInteger.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Only one space goes: two spaces before "hi" leave " hi", which keeps the answer's indentation.
// The result points into the line, so callers copy what they keep.
QByteArrayView fieldValue(QByteArrayView line, qsizetype prefixLength) {
    QByteArrayView value = line.sliced(prefixLength);
    if (value.startsWith(' '))
        value = value.sliced(1);
    return value;
}

} // namespace

void CloudRelayEventReader::handleLine(QByteArrayView line) {
    // One chunk can hold further lines after the one that failed; they are dropped here.
    if (failed_)
        return;
    if (line.isEmpty()) {
        if (hasData_)
            dispatch();
        hasData_ = false;
        data_.clear();
        eventName_.clear();
        return;
    }
    if (line.startsWith("event:")) {
        const QByteArrayView name = fieldValue(line, 6);
        // Pending data belongs to the previous name, so it must be dispatched before the name is
        // replaced.
        if (hasData_) {
            dispatch();
            hasData_ = false;
            data_.clear();
        }
        eventName_ = name.toByteArray();
        return;
    }
    if (line.startsWith("data:")) {
        const QByteArrayView value = fieldValue(line, 5);
        // The extra byte allows for a joining line feed and counts even for the first line:
        // 4194303 bytes fit, 4194304 do not.
        if (data_.size() + value.size() + 1 > maxEventBytes) {
            // Let go of it at once: what has arrived of it is not an answer.
            failed_ = tooLarge_ = true;
            data_ = QByteArray();
            return;
        }
        // Tests the flag, not the size: an empty data line followed by "a" must give "\na".
        if (hasData_)
            data_.append('\n');
        data_.append(value);
        hasData_ = true;
    }
}

void CloudRelayEventReader::finish() {
    splitter_.finish([this](QByteArrayView line) { handleLine(line); });
    if (hasData_ && !failed_)
        dispatch();
    hasData_ = false;
    data_.clear();
}

void CloudRelayEventReader::dispatch() {
    if (eventName_ == "error") {
        failed_ = true;
        error_ = streamErrorMessage(data_).value_or(QStringLiteral("Request failed"));
        return;
    }
    if (eventName_ == "done") {
        // Does not end the reading; a report without usable numbers is dropped silently.
        if (const std::optional<AIUsage> usage = parseUsage(data_))
            onEvent_(AIStreamEvent::makeUsage(*usage));
        return;
    }
    onEvent_(AIStreamEvent::makeText(QString::fromUtf8(data_)));
}

std::optional<QString> CloudRelayEventReader::streamErrorMessage(QByteArrayView payload) {
    std::optional<QString> message = unboundedErrorMessage(payload);
    if (message)
        *message = GraphemeText::truncated(*message, maxErrorChars);
    return message;
}

// An object with a string in neither key gives none, so dispatch() uses its own text. Valid JSON
// that is an array is returned raw.
std::optional<QString> CloudRelayEventReader::unboundedErrorMessage(QByteArrayView payload) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        if (const QJsonValue m = o.value(QLatin1String("message")); m.isString())
            return m.toString();
        if (const QJsonValue e = o.value(QLatin1String("error")); e.isString())
            return e.toString();
        return std::nullopt;
    }
    if (payload.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(payload);
}

std::optional<AIUsage> CloudRelayEventReader::parseUsage(QByteArrayView payload) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    AIUsage usage;
    usage.inputTokens = jsonInteger(o.value(QLatin1String("input_tokens")));
    usage.outputTokens = jsonInteger(o.value(QLatin1String("output_tokens")));
    if (const QJsonValue cost = o.value(QLatin1String("cost")); cost.isDouble())
        usage.costUSD = cost.toDouble();
    usage.credits = jsonInteger(o.value(QLatin1String("credits")));
    // One usable key is enough: {"input_tokens":12} is reported with the others unset.
    if (!usage.inputTokens && !usage.outputTokens && !usage.costUSD && !usage.credits)
        return std::nullopt;
    return usage;
}
