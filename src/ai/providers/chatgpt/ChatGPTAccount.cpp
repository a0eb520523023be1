/*
 * Turns the runtime's JSON results into account states, a sign-in to open and a list of models,
 * and gives a plan its display name. The readers are strict: a needed member that is missing or of
 * the wrong type throws invalidResponse for the whole result, so callers never get a half-filled
 * value. Unknown account types and reasoning efforts, by contrast, are tolerated. storedState
 * builds its answer from the saved defaults alone, without a result from the runtime.
 */
#include "ai/providers/chatgpt/ChatGPTAccount.h"

#include "ai/providers/AIProviderID.h"
#include "ai/providers/chatgpt/ChatGPTProviderError.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>

namespace ChatGPTAccount {
namespace {

// Marked noreturn so that the compiler knows a failed check does not run on into the code below
// it.
[[noreturn]] void invalid() {
    throw ChatGPTProviderError::invalidResponse();
}

QJsonObject requireObject(const QJsonValue& value) {
    if (!value.isObject())
        invalid();
    return value.toObject();
}

QString requireString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        invalid();
    return value.toString();
}

// Absent and null read the same; any other non-text value is a decoding failure.
std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        invalid();
    return value.toString();
}

} // namespace

// A missing or null account means signed out, while a result that is no object at all throws.
// Email and plan are read before the type is looked at, so a wrongly typed one throws even for an
// account that would not use it.
ChatGPTAccountState stateFromAccountRead(const QJsonValue& result) {
    const QJsonObject response = requireObject(result);
    const QJsonValue account = response.value(QStringLiteral("account"));
    if (account.isUndefined() || account.isNull())
        return ChatGPTAccountState::signedOut();
    const QJsonObject object = requireObject(account);
    const QString type = requireString(object, "type");
    const std::optional<QString> email = optionalString(object, "email");
    const std::optional<QString> plan = optionalString(object, "planType");
    // A missing plan becomes "unknown", which planDisplayName later shows as "Unknown".
    if (type == QStringLiteral("chatgpt"))
        return ChatGPTAccountState::connected(email, plan.value_or(QStringLiteral("unknown")));
    if (type == QStringLiteral("apiKey"))
        return ChatGPTAccountState::apiKey();
    // An account type not known here counts as signed out, not as an error.
    return ChatGPTAccountState::signedOut();
}

// Accepts https with any host, but plain http only when the host is this machine: the name
// localhost or a loopback IP address. Every other scheme and a URL without a host are refused.
bool isSafeSignInUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QStringLiteral("https"))
        return true;
    if (url.scheme() != QStringLiteral("http"))
        return false;
    if (url.host() == QStringLiteral("localhost"))
        return true;
    // QHostAddress only parses literals and looks no name up, so any other host name gives a null
    // address and is refused.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

ChatGPTLogin loginFromLoginStart(const QJsonValue& result) {
    const QJsonObject response = requireObject(result);
    ChatGPTLogin login;
    login.id = requireString(response, "loginId");
    // Strict mode leaves a malformed URL invalid instead of repairing it, so the check below turns
    // it down.
    login.url = QUrl(requireString(response, "authUrl"), QUrl::StrictMode);
    if (!isSafeSignInUrl(login.url))
        invalid();
    return login;
}

// One bad entry fails the whole list. The default's id is written through the pointer only after
// all entries were read, so a throw leaves the caller's value untouched; the pointer may be null.
QList<AIModelInfo> modelsFromModelList(const QJsonValue& result, std::optional<QString>* defaultModelID) {
    const QJsonValue data = requireObject(result).value(QStringLiteral("data"));
    if (!data.isArray())
        invalid();
    QList<AIModelInfo> models;
    std::optional<QString> defaultID;
    for (const QJsonValue& entry : data.toArray()) {
        const QJsonObject object = requireObject(entry);
        AIModelInfo model;
        model.id = requireString(object, "id");
        model.name = requireString(object, "displayName");
        model.provider = QStringLiteral("chatgpt");
        model.priceDisplay = QString::fromLatin1(priceDisplay);
        // A model that does not say what it takes is assumed to read images.
        const QJsonValue modalities = object.value(QStringLiteral("inputModalities"));
        // A list decides by itself: ["text"] or an empty one means no images. Any value other than
        // a list, null or nothing throws.
        if (modalities.isArray())
            model.isVisionCapable = modalities.toArray().contains(QStringLiteral("image"));
        else if (modalities.isUndefined() || modalities.isNull())
            model.isVisionCapable = true;
        else
            invalid();
        const QJsonValue efforts = object.value(QStringLiteral("supportedReasoningEfforts"));
        // Unlike the modalities, this list must be present, though it may be empty.
        if (!efforts.isArray())
            invalid();
        QList<AIReasoningEffort> known;
        for (const QJsonValue& effort : efforts.toArray()) {
            // An effort whose name is not known is skipped and the others keep their order, but an
            // entry without a text name still throws.
            if (const auto value =
                    AIReasoningEfforts::fromRawValue(requireString(requireObject(effort), "reasoningEffort")))
                known.append(*value);
        }
        model.supportedReasoningEfforts = known;
        const QJsonValue isDefault = object.value(QStringLiteral("isDefault"));
        if (!isDefault.isBool())
            invalid();
        // The first model marked as default wins: if the second and the third are both marked, the
        // second is taken. With none marked the result stays empty.
        if (isDefault.toBool() && !defaultID)
            defaultID = model.id;
        models.append(model);
    }
    if (defaultModelID)
        *defaultModelID = defaultID;
    return models;
}

std::optional<QString> planDisplayName(const ChatGPTAccountState& state) {
    if (!state.isConnected())
        return std::nullopt;
    static const QList<QPair<QStringList, QString>> names{
        {{QStringLiteral("free")}, QStringLiteral("Free")},
        {{QStringLiteral("go")}, QStringLiteral("Go")},
        {{QStringLiteral("plus")}, QStringLiteral("Plus")},
        {{QStringLiteral("pro")}, QStringLiteral("Pro")},
        {{QStringLiteral("prolite")}, QStringLiteral("Pro Lite")},
        {{QStringLiteral("team")}, QStringLiteral("Team")},
        {{QStringLiteral("business"), QStringLiteral("self_serve_business_prolite"),
          QStringLiteral("self_serve_business_usage_based")},
         QStringLiteral("Business")},
        {{QStringLiteral("edu"), QStringLiteral("edu_plus"), QStringLiteral("edu_pro")}, QStringLiteral("Education")},
        {{QStringLiteral("enterprise"), QStringLiteral("enterprise_cbp_automation"),
          QStringLiteral("enterprise_cbp_usage_based"), QStringLiteral("ent26")},
         QStringLiteral("Enterprise")},
    };
    // Matching is exact and case-sensitive; a type in no row falls through to the general rule
    // below.
    for (const auto& [types, name] : names) {
        if (types.contains(state.planType))
            return name;
    }
    // The copy is needed because replace() changes the string in place. An unlisted "new_PLAN"
    // becomes "New Plan"; two underscores in a row give an empty word, which is left alone, so
    // both spaces stay.
    QStringList words = QString(state.planType).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

ChatGPTAccountState storedState() {
    UserDefaults& store = UserDefaults::standard();
    if (!store.boolValue(QString::fromLatin1(AIProviders::chatGPTConnectedKey)))
        return ChatGPTAccountState::signedOut();
    // No email is read from the store, so a state built here has none, and a missing plan reads as
    // "unknown", just as in stateFromAccountRead.
    return ChatGPTAccountState::connected(
        std::nullopt, store.stringValue(QString::fromLatin1(planTypeKey)).value_or(QStringLiteral("unknown")));
}

} // namespace ChatGPTAccount
