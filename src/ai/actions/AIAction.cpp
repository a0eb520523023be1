#include "ai/actions/AIAction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {
std::optional<QString> optionalString(const QJsonObject& object, const char* key, bool* wrongType) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        *wrongType = true;
        return std::nullopt;
    }
    return value.toString();
}

bool optionalBool(const QJsonObject& object, const char* key, bool* wrongType) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        *wrongType = true;
    return value.toBool();
}
} // namespace

QJsonObject AIAction::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("icon"), icon);
    object.insert(QStringLiteral("prompt"), prompt);
    if (provider)
        object.insert(QStringLiteral("provider"), *provider);
    object.insert(QStringLiteral("model"), model ? QJsonValue(*model) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("shortcut"), shortcut ? QJsonValue(*shortcut) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("isBuiltIn"), isBuiltIn);
    object.insert(QStringLiteral("useVisionOCR"), useVisionOCR);
    return object;
}

std::optional<AIAction> AIAction::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const char* key : {"id", "name", "icon"})
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    bool wrongType = false;
    AIAction action;
    action.id = object.value(QStringLiteral("id")).toString();
    action.name = object.value(QStringLiteral("name")).toString();
    action.icon = object.value(QStringLiteral("icon")).toString();
    action.prompt = optionalString(object, "prompt", &wrongType).value_or(QString());
    action.provider = optionalString(object, "provider", &wrongType);
    action.model = optionalString(object, "model", &wrongType);
    const QJsonValue shortcut = object.value(QStringLiteral("shortcut"));
    if (shortcut.isDouble() && shortcut.toDouble() == double(shortcut.toInt()))
        action.shortcut = shortcut.toInt();
    else if (!shortcut.isUndefined() && !shortcut.isNull())
        wrongType = true;
    action.isBuiltIn = optionalBool(object, "isBuiltIn", &wrongType);
    action.useVisionOCR = optionalBool(object, "useVisionOCR", &wrongType);
    if (wrongType)
        return std::nullopt;
    return ActionEngine::normalized(action);
}

namespace ActionEngine {
const QList<AIAction>& builtInActions() {
    static const QList<AIAction> actions = [] {
        const auto make = [](const char* id, const char* name, const char* icon, int shortcut, const char* prompt) {
            return AIAction{QString::fromUtf8(id),
                            QString::fromUtf8(name),
                            QString::fromUtf8(icon),
                            QString::fromUtf8(prompt),
                            std::nullopt,
                            std::nullopt,
                            shortcut,
                            true,
                            false};
        };
        return QList<AIAction>{
            make("grammar", "Correct Grammar", "textformat.abc", 1,
                 "Correct the grammar, spelling, and punctuation in the screenshot. Return only the corrected "
                 "text. Keep the original meaning and tone."),
            make("translate", "Translate", "globe", 2,
                 "Translate the text in the screenshot into English. If it is already English, translate into "
                 "the most likely target language from context. Return only the translation."),
            make("summarize", "Summarize", "text.alignleft", 3,
                 "Summarize the screenshot in 3 short bullets. Be specific. Return only the summary."),
            make("explain", "Explain", "questionmark.circle", 4,
                 "Explain what this screenshot is showing. Focus on the text and UI. Be concise."),
            make("extract", "Extract Text", "doc.text", 5,
                 "Extract all readable text from the screenshot. Preserve structure. Return only the text."),
        };
    }();
    return actions;
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

AIAction normalized(AIAction action) {
    if (!isBlank(action.prompt))
        return action;
    for (const AIAction& builtIn : builtInActions())
        if (builtIn.id == action.id) {
            action.prompt = builtIn.prompt;
            break;
        }
    return action;
}

QString composePrompt(const AIAction& action, const std::optional<QString>& contextText) {
    const QString prompt = normalized(action).prompt;
    const QString substitute = contextText.value_or(QString());
    static const QRegularExpression variable(QStringLiteral("\\{ocr\\}|\\{text\\}"));
    if (prompt.contains(variable)) {
        // One pass over the prompt: text brought in by the substitute is never expanded again.
        QString result;
        qsizetype from = 0;
        for (auto it = variable.globalMatch(prompt); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            result += QStringView(prompt).mid(from, match.capturedStart() - from);
            result += substitute;
            from = match.capturedEnd();
        }
        result += QStringView(prompt).mid(from);
        return result;
    }
    if (contextText && !contextText->isEmpty())
        return prompt + QStringLiteral("\n\nScreenshot context:\n") + *contextText;
    return prompt;
}

QByteArray encode(const QList<AIAction>& actions) {
    QJsonArray array;
    for (const AIAction& action : actions)
        array.append(action.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<DecodedActions> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    DecodedActions decoded;
    for (const QJsonValue& element : document.array()) {
        if (std::optional<AIAction> action = AIAction::fromJson(element))
            decoded.actions << *action;
        else
            ++decoded.unreadable;
    }
    return decoded;
}
} // namespace ActionEngine
