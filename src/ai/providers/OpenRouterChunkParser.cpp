/*
 * Turns single lines of OpenRouter's event stream into AIStreamEvents for the callback and tells
 * the caller whether to go on. Each line is judged alone, with no text carried over, so the caller
 * must pass whole lines. Within a chunk an error is looked at first, then usage, then reasoning
 * and text. After done or failed the caller has to stop, because the parser does not remember that
 * it ended.
 */
#include "ai/providers/OpenRouterChunkParser.h"

#include "cloud/CloudRelayEventReader.h"
#include "core/GraphemeText.h"
#include "platform/JsonInteger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The fallback is read when the first member is missing or is no integer; a 0 counts as found.
std::optional<qint64> firstInteger(const QJsonObject& o, const char* key, const char* fallbackKey) {
    for (const char* k : {key, fallbackKey})
        if (const auto n = jsonInteger(o.value(QLatin1String(k))))
            return n;
    return std::nullopt;
}

QByteArrayView trimmedSpacesAndTabs(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin);
}
} // namespace

OpenRouterChunkParser::Outcome OpenRouterChunkParser::handleLine(QByteArrayView line) {
    if (!line.startsWith("data:"))
        return Outcome::more;
    // The 5 is the length of "data:". The space after it is optional, so "data:[DONE]" and "data:
    // [DONE]" both end the answer.
    const QByteArrayView payload = trimmedSpacesAndTabs(line.sliced(5));
    if (payload == "[DONE]")
        return Outcome::done;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error_ = QStringLiteral("OpenRouter sent an answer that could not be read (%1).").arg(parseError.errorString());
        return Outcome::failed;
    }
    if (!doc.isObject())
        return Outcome::more;
    const QJsonObject chunk = doc.object();

    // A null error member is not a failure. An error that is neither object nor string gives an
    // empty message and so the general text.
    if (const QJsonValue error = chunk.value(QLatin1String("error")); !error.isUndefined() && !error.isNull()) {
        const QString message =
            error.isObject() ? error.toObject().value(QLatin1String("message")).toString() : error.toString();
        // Shown to the user as it stands: a server's text of any length is cut like the relay's.
        error_ = message.isEmpty() ? QStringLiteral("OpenRouter stopped the answer with an error.")
                                   : GraphemeText::truncated(message, CloudRelayEventReader::maxErrorChars);
        return Outcome::failed;
    }

    // Stands before the choices test because a chunk that carries usage may have an empty choices
    // array, which returns early.
    if (const QJsonValue usageValue = chunk.value(QLatin1String("usage")); usageValue.isObject()) {
        const QJsonObject u = usageValue.toObject();
        AIUsage usage;
        usage.inputTokens = firstInteger(u, "prompt_tokens", "input_tokens");
        usage.outputTokens = firstInteger(u, "completion_tokens", "output_tokens");
        if (const QJsonValue cost = u.value(QLatin1String("cost")); cost.isDouble())
            usage.costUSD = cost.toDouble();
        if (usage.inputTokens || usage.outputTokens || usage.costUSD)
            onEvent_(AIStreamEvent::makeUsage(usage));
    }

    const QJsonValue choices = chunk.value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty())
        return Outcome::more;
    const QJsonObject delta = choices.toArray().first().toObject().value(QLatin1String("delta")).toObject();
    if (const QJsonValue reasoning = delta.value(QLatin1String("reasoning"));
        reasoning.isString() && !reasoning.toString().isEmpty())
        onEvent_(AIStreamEvent::makeReasoning(reasoning.toString()));
    if (const QJsonValue content = delta.value(QLatin1String("content")); content.isString())
        onEvent_(AIStreamEvent::makeText(content.toString()));
    return Outcome::more;
}
