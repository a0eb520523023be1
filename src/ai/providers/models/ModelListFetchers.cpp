/*
 * Asks each provider for its models and turns the JSON answer into a list of AIModelInfo. A fetch
 * function builds the request, getList sends it and throws on an HTTP failure, and the matching
 * parse function reads the body through readList with rules of its own for each provider. A parser
 * answers nullopt for a body it cannot read; the fetchers then fall back to the built-in list,
 * except the cloud one, which throws. Nothing is cached here, so each call that sends a request
 * asks the server anew.
 */
#include "ai/providers/models/ModelListFetchers.h"

#include "ai/providers/AIProviderID.h"
#include "ai/providers/models/ModelListError.h"
#include "ai/providers/models/ModelPricing.h"
#include "ai/providers/models/ModelService.h"
#include "ai/providers/models/ModelSorting.h"
#include "cloud/CloudAuthManager.h"
#include "core/KeychainStore.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {
using E = AIReasoningEffort;

// The list under `key` when the body is an object holding an array of objects there.
std::optional<QJsonArray> listOfObjects(const QByteArray& body, const char* key) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue list = doc.object().value(QLatin1String(key));
    if (!list.isArray())
        return std::nullopt;
    const QJsonArray array = list.toArray();
    // One element that is not an object makes the whole list unreadable, whereas an object without
    // an id is merely skipped later in readList.
    for (const QJsonValue& v : array)
        if (!v.isObject())
            return std::nullopt;
    return array;
}

// A missing key, a null and a number all read as empty text, so callers need just one isEmpty
// test.
QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// All or nothing: a single element that is not a string gives nullopt. An empty array is a valid
// empty list, and callers treat that differently from nullopt.
std::optional<QStringList> texts(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString())
            return std::nullopt;
        list.append(v.toString());
    }
    return list;
}

// Effort names a server sent: the seven raw values, exactly; others dropped, order and repeats kept.
QList<AIReasoningEffort> matchedEfforts(const QStringList& names) {
    QList<AIReasoningEffort> efforts;
    for (const QString& n : names)
        if (auto e = AIReasoningEfforts::fromRawValue(n))
            efforts.append(*e);
    return efforts;
}

// Looks for the parts anywhere in the text, not just at its start. The comparison is
// case-sensitive, so the caller must pass lower-case text.
bool anyContains(const QString& lower, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (lower.contains(QLatin1String(part)))
            return true;
    return false;
}

// What an answer says itself about image input, when it says anything: an "input_modalities" list or
// a "capabilities" list (Ollama's form). The name rules only speak where the answer is silent.
std::optional<bool> declaredVision(const QJsonObject& item) {
    // A readable "input_modalities" list settles the question, even when empty: without "image"
    // the answer is false and "capabilities" is not consulted.
    if (auto modalities = texts(item.value(QStringLiteral("input_modalities")))) {
        for (const QString& m : *modalities)
            if (m.compare(QLatin1String("image"), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    if (auto capabilities = texts(item.value(QStringLiteral("capabilities"))))
        return capabilities->contains(QStringLiteral("vision"), Qt::CaseInsensitive);
    return std::nullopt;
}

// A price as OpenRouter sends it: a decimal text in the C locale (the whole text, no blanks around
// it) or a JSON number.
std::optional<double> price(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    const QString s = value.toString();
    // Refusing commas keeps a text such as "1,000" from being read with a thousands separator. A
    // refused price stays unknown instead of becoming 0.
    if (s.isEmpty() || s.front().isSpace() || s.back().isSpace() || s.contains(QLatin1Char(',')))
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(s, &ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QUrl withPath(const QUrl& base, const char* path) {
    QString s = base.toString();
    // Trailing slashes go first because the path brings its own: a base ending in "/v1//" plus
    // "/models" ends in "/v1/models".
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return QUrl(s + QLatin1String(path));
}

QString providerName(AIProviderID provider) {
    return AIProviders::displayName(provider);
}

// Keys go into a request header: blanks around them are dropped, control characters refused.
// The key as the chat and the key check send it; an empty one is no key (the list is asked without).
QString usableKey(const QString& key, AIProviderID provider) {
    NormalizedAPIKey normalized = normalizeAPIKey(key);
    // A key made of blanks alone does not throw, as it counts as no key. The error is for text
    // that is there but cannot be used.
    if (!normalized.isUsable() && !key.trimmed().isEmpty())
        throw UserFacingError(
            QStringLiteral("The %1 key contains characters that cannot be part of a key. Paste it again in "
                           "Settings → Providers.")
                .arg(providerName(provider)));
    return normalized.key;
}

// The request is taken by value so that the coroutine owns it while it is suspended.
QCoro::Task<QByteArray> getList(HttpRequest request, AIProviderID provider) {
    const HttpResponse response = co_await HttpClient::shared().send(std::move(request));
    if (!response.isSuccess()) {
        const int status = response.status;
        QString message;
        // A refused sign-in gets its own text because the user can act on it: sign in again for
        // the cloud, check the key elsewhere. Other statuses, such as 500, get the general
        // message. The status also travels in the error for callers that need the number.
        if (status == 401 || status == 403)
            message = provider == AIProviderID::glintframe
                          ? QStringLiteral("Glintframe Cloud did not accept your session (HTTP %1). Sign in again.")
                                .arg(status)
                          : QStringLiteral("%1 did not accept the API key (HTTP %2).")
                                .arg(providerName(provider))
                                .arg(status);
        else
            message = QStringLiteral("%1 could not list its models (HTTP %2).").arg(providerName(provider)).arg(status);
        throw ModelListError(ModelListError::Kind::badServerResponse, message, status);
    }
    co_return response.body;
}

// Fills only the four fields that all providers share; prices, context length and efforts are left
// for the caller to set.
AIModelInfo plainModel(const QString& id, const QString& name, const char* provider, bool vision) {
    return AIModelInfo{id, name, QString::fromLatin1(provider), vision};
}

// OpenAI's families that read images. Audio, speech and live-session variants share the family
// names but take no pictures.
bool openAIVision(const QString& lower) {
    // These parts match anywhere in the id and are tested first, so the audio and speech
    // exclusions below do not apply to them.
    if (anyContains(lower, {"gpt-4.5", "o1", "gpt-4-turbo"}))
        return true;
    const bool family = lower.startsWith(QLatin1String("gpt-4o")) || lower.startsWith(QLatin1String("chatgpt-4o")) ||
                        lower.startsWith(QLatin1String("gpt-4.1")) || lower.startsWith(QLatin1String("gpt-5"));
    // For example "gpt-4o-mini" passes, while "gpt-4o-mini-tts" belongs to the family but is
    // excluded by "tts".
    return family && !anyContains(lower, {"audio", "transcribe", "tts", "realtime"});
}

// Every Claude from the third generation on reads images; only claude-2 and claude-instant do not.
bool anthropicVision(const QString& id) {
    if (id.contains(QLatin1String("claude-3")))
        return true;
    const QString lower = id.toLower();
    // Newer ids need no entry here: "claude-sonnet-4" passes because it has the common prefix and
    // neither of the two old ones, while "claude-2.1" fails.
    return lower.startsWith(QLatin1String("claude-")) && !lower.startsWith(QLatin1String("claude-2")) &&
           !lower.startsWith(QLatin1String("claude-instant"));
}

// The elements of the list that carry an id (Ollama: a name), each made into a model by `make`.
template <typename Make>
std::optional<QList<AIModelInfo>> readList(const QByteArray& body, const char* listKey, const char* idKey, Make make) {
    const auto array = listOfObjects(body, listKey);
    if (!array)
        return std::nullopt;
    // From here on the body counts as readable, so a list whose items all lack an id gives an
    // empty list, not nullopt. The server's order is kept.
    QList<AIModelInfo> models;
    for (const QJsonValue& v : *array) {
        const QJsonObject item = v.toObject();
        const QString id = text(item, idKey);
        if (!id.isEmpty())
            models.append(make(item, id));
    }
    return models;
}

// A list in which no model was left reads as the built-in list; otherwise it is sorted.
std::optional<QList<AIModelInfo>> sortedOrBuiltIn(std::optional<QList<AIModelInfo>> models, AIProviderID provider,
                                                  void (*sort)(QList<AIModelInfo>&)) {
    // nullopt is passed on unchanged so that the caller can still tell an unreadable body from an
    // empty list.
    if (!models)
        return std::nullopt;
    if (models->isEmpty())
        return ModelService::defaultModels(provider);
    sort(*models);
    return models;
}

// Providers whose lists carry no prices get the known prices of well-known ids.
AIModelInfo withKnownPrices(AIModelInfo m) {
    // The lookup goes by id, so the id must be set before this is called.
    m.promptPrice = ModelPricing::fallbackPromptPrice(m.id);
    m.completionPrice = ModelPricing::fallbackCompletionPrice(m.id);
    return m;
}

bool isSkippedOpenAIModel(const QString& lower) {
    static const char* const skipped[] = {"text-embedding", "whisper", "tts",    "dall-e",     "davinci",
                                          "babbage",        "curie",   "canary", "moderation", "realtime"};
    // Only the start of the id counts: "tts-1" is dropped, while "gpt-4o-mini-tts" stays in the
    // list.
    return std::any_of(std::begin(skipped), std::end(skipped),
                       [&lower](const char* prefix) { return lower.startsWith(QLatin1String(prefix)); });
}

AIModelInfo openRouterModel(const QJsonObject& item, const QString& id) {
    const QString name = text(item, "name");
    bool vision = false;
    const QJsonValue archValue = item.value(QStringLiteral("architecture"));
    if (archValue.isObject()) {
        const QJsonObject arch = archValue.toObject();
        const QJsonValue modality = arch.value(QStringLiteral("modality"));
        vision = modality.isString() && anyContains(modality.toString().toLower(), {"image", "multimodal", "vision"});
        // The modality text is tried first, then the declared lists inside "architecture", and
        // last the id below; the first yes ends the search.
        if (!vision)
            vision = declaredVision(arch).value_or(false);
    }
    if (!vision)
        vision = anyContains(id.toLower(), {"vision", "-vl", "gemini", "claude-3", "pixtral", "qwen2.5-vl", "molmo"});
    AIModelInfo m = plainModel(id, name.isEmpty() ? id : name, "openrouter", vision);
    const QJsonValue context = item.value(QStringLiteral("context_length"));
    // toInteger() gives 0 for a number with a fraction, so 8192.5 fails the comparison and the
    // length stays unset, while 8192 is stored.
    if (context.isDouble() && context.toDouble() == static_cast<double>(context.toInteger()))
        m.contextLength = context.toInteger();
    const QJsonValue pricing = item.value(QStringLiteral("pricing"));
    if (pricing.isObject()) {
        // A missing or unreadable price leaves the field empty, which keeps it distinct from a
        // real price of 0.
        m.promptPrice = price(pricing.toObject().value(QStringLiteral("prompt")));
        m.completionPrice = price(pricing.toObject().value(QStringLiteral("completion")));
    }
    QList<AIReasoningEffort> efforts;
    const QJsonValue reasoning = item.value(QStringLiteral("reasoning"));
    if (reasoning.isObject()) {
        const QJsonValue supported = reasoning.toObject().value(QStringLiteral("supported_efforts"));
        // An explicit null stands for all efforts. A missing key is undefined in Qt, not null, so
        // it falls through to texts() and leaves the list empty.
        if (supported.isNull())
            efforts = AIReasoningEfforts::allCases();
        else if (auto names = texts(supported))
            efforts = matchedEfforts(*names);
    }
    m.supportedReasoningEfforts = efforts;
    return m;
}
} // namespace

namespace ModelListFetchers {

// An empty list is returned as it is, without the built-in models that sortedOrBuiltIn would put
// in its place.
std::optional<QList<AIModelInfo>> parseOpenRouterModels(const QByteArray& body) {
    auto models = readList(body, "data", "id", openRouterModel);
    if (models)
        ModelSorting::sortModelsByName(*models);
    return models;
}

std::optional<QList<AIModelInfo>> parseOpenAIModels(const QByteArray& body) {
    auto models = readList(body, "data", "id", [](const QJsonObject& item, const QString& id) {
        const QString lower = id.toLower();
        // What the server declares wins over the guess from the id, even when it declares false.
        const bool vision = declaredVision(item).value_or(openAIVision(lower));
        AIModelInfo m = withKnownPrices(plainModel(
            id, id == QLatin1String("gpt-4.5-preview") ? QStringLiteral("GPT-4.5 Preview") : id, "openai", vision));
        m.supportedReasoningEfforts = ModelService::knownReasoningEfforts(AIProviderID::openai, id);
        return m;
    });
    // Filtering must come before sortedOrBuiltIn: if the answer held nothing but skipped models,
    // the list is then empty and the built-in one takes over.
    if (models)
        models->removeIf([](const AIModelInfo& m) { return isSkippedOpenAIModel(m.id.toLower()); });
    return sortedOrBuiltIn(std::move(models), AIProviderID::openai, ModelSorting::sortModelsByID);
}

std::optional<QList<AIModelInfo>> parseAnthropicModels(const QByteArray& body) {
    auto models = readList(body, "data", "id", [](const QJsonObject& item, const QString& id) {
        const QString display = text(item, "display_name");
        const bool vision = declaredVision(item).value_or(anthropicVision(id));
        AIModelInfo m = withKnownPrices(plainModel(id, display.isEmpty() ? id : display, "anthropic", vision));
        // The efforts are derived from the id alone, in lower case; the server's answer is not
        // asked for them.
        m.supportedReasoningEfforts = ModelService::anthropicReasoningEfforts(id.toLower());
        return m;
    });
    return sortedOrBuiltIn(std::move(models), AIProviderID::anthropic, ModelSorting::sortModelsByName);
}

std::optional<QList<AIModelInfo>> parseOllamaModels(const QByteArray& body) {
    // Ollama's name serves as both id and title. Local models cost nothing, so a fixed text
    // replaces the prices.
    auto models = readList(body, "models", "name", [](const QJsonObject& item, const QString& name) {
        const QString lower = name.toLower();
        const bool vision = declaredVision(item).value_or(
            anyContains(lower, {"vision", "llava", "minicpm", "qwen-vl", "bakllava", "cogvlm", "moondream"}));
        AIModelInfo m = plainModel(name, name, "ollama", vision);
        m.priceDisplay = QStringLiteral("Free (Local)");
        // Models with "gpt-oss" anywhere in their name get three effort levels; the others get
        // none.
        m.supportedReasoningEfforts = lower.contains(QLatin1String("gpt-oss"))
                                          ? QList<AIReasoningEffort>{E::low, E::medium, E::high}
                                          : QList<AIReasoningEffort>{};
        return m;
    });
    return sortedOrBuiltIn(std::move(models), AIProviderID::ollama, ModelSorting::sortModelsByName);
}

// Keeps the server's order and has no built-in fallback, so an empty list from the cloud stays
// empty.
std::optional<QList<AIModelInfo>> parseCloudModels(const QByteArray& body) {
    return readList(body, "models", "id", [](const QJsonObject& item, const QString& id) {
        const QString name = text(item, "name");
        AIModelInfo m = plainModel(id, name.isEmpty() ? id : name, "glintframe", true);
        m.priceDisplay = QStringLiteral("Included with plan");
        // A list that was sent wins even if it is empty or holds no known name. The known efforts
        // step in when the field is missing or is not an array of strings.
        if (auto names = texts(item.value(QStringLiteral("reasoningEfforts"))))
            m.supportedReasoningEfforts = matchedEfforts(*names);
        else
            m.supportedReasoningEfforts = ModelService::knownReasoningEfforts(AIProviderID::glintframe, id);
        return m;
    });
}

QUrl ollamaTagsURL(const QString& baseURL) {
    QString base = baseURL.trimmed();
    // A blank setting means the local server on Ollama's usual port.
    if (base.isEmpty())
        base = QStringLiteral("http://127.0.0.1:11434");
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/api/tags"), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw ModelListError(ModelListError::Kind::badURL,
                             QStringLiteral("The Ollama address must begin with http:// or https:// (for example "
                                            "http://localhost:11434)."));
    if (!url.isValid() || url.host().isEmpty())
        throw ModelListError(ModelListError::Kind::badURL,
                             QStringLiteral("“%1” is not a valid Ollama address.").arg(baseURL.trimmed()));
    return url;
}

QCoro::Task<QList<AIModelInfo>> fetchOpenRouterModels() {
    // This fetcher reads its key from the keychain itself, while the OpenAI and Anthropic ones are
    // handed theirs.
    const QString key =
        usableKey(keychainReadString(QString::fromLatin1(KeychainAccount::openRouterKey)).value_or(QString()),
                  AIProviderID::openrouter);
    HttpRequest request;
    request.url = withPath(Endpoints::url(Endpoints::Name::OpenRouter), "/models");
    request.timeoutMs = 12'000;
    // The header is left out without a key, and the request is still sent.
    if (!key.isEmpty())
        request.headers.append(HttpHeader("Authorization", "Bearer " + key.toUtf8()));
    request.headers.append(HttpHeader("HTTP-Referer", Endpoints::url(Endpoints::Name::WebSite).toString().toUtf8()));
    request.headers.append(HttpHeader("X-Title", "Glintframe Linux"));
    const QByteArray body = co_await getList(std::move(request), AIProviderID::openrouter);
    // The built-in list replaces an unreadable body only. HTTP failures have already left as
    // exceptions from getList.
    co_return parseOpenRouterModels(body).value_or(ModelService::defaultModels(AIProviderID::openrouter));
}

// The key is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<QList<AIModelInfo>> fetchOpenAIModels(QString apiKey) {
    const QString key = usableKey(apiKey, AIProviderID::openai);
    // Without a key no request is made, and the built-in list is the answer.
    if (key.isEmpty())
        co_return ModelService::defaultModels(AIProviderID::openai);
    HttpRequest request;
    request.url = withPath(Endpoints::url(Endpoints::Name::OpenAI), "/models");
    request.timeoutMs = 10'000;
    request.headers.append(HttpHeader("Authorization", "Bearer " + key.toUtf8()));
    const QByteArray body = co_await getList(std::move(request), AIProviderID::openai);
    co_return parseOpenAIModels(body).value_or(ModelService::defaultModels(AIProviderID::openai));
}

QCoro::Task<QList<AIModelInfo>> fetchAnthropicModels(QString apiKey) {
    const QString key = usableKey(apiKey, AIProviderID::anthropic);
    if (key.isEmpty())
        co_return ModelService::defaultModels(AIProviderID::anthropic);
    HttpRequest request;
    request.url = withPath(Endpoints::url(Endpoints::Name::Anthropic), "/models");
    request.timeoutMs = 10'000;
    // Anthropic takes the key in a header of its own instead of a Bearer token, and wants the API
    // version named with each request.
    request.headers.append(HttpHeader("x-api-key", key.toUtf8()));
    request.headers.append(HttpHeader("anthropic-version", "2023-06-01"));
    const QByteArray body = co_await getList(std::move(request), AIProviderID::anthropic);
    co_return parseAnthropicModels(body).value_or(ModelService::defaultModels(AIProviderID::anthropic));
}

QCoro::Task<QList<AIModelInfo>> fetchOllamaModels(QString baseURL) {
    HttpRequest request;
    // An address that cannot be used throws here, before anything is sent; the caller sees the
    // error when it awaits the task.
    request.url = ollamaTagsURL(baseURL);
    request.timeoutMs = 6'000;
    // The user names the server, often another machine on the local network without TLS; the request
    // carries no credentials, so plain http is allowed here.
    request.allowPlainHttp = true;
    const QByteArray body = co_await getList(std::move(request), AIProviderID::ollama);
    co_return parseOllamaModels(body).value_or(ModelService::defaultModels(AIProviderID::ollama));
}

QCoro::Task<QList<AIModelInfo>> fetchCloudModels() {
    HttpRequest request;
    request.url = withPath(Endpoints::url(Endpoints::Name::CloudApi), "/v1/models");
    request.timeoutMs = 5'000;
    // A cloud request: a redirect is a failure, never a model list from elsewhere.
    request.followRedirects = false;
    // Without a session the request goes out unsigned. If the server refuses it with 401 or 403,
    // getList turns that into the message to sign in again.
    if (const auto token = CloudAuthManager::sessionToken())
        request.headers.append(HttpHeader("Authorization", "Bearer " + token->toUtf8()));
    const QByteArray body = co_await getList(std::move(request), AIProviderID::glintframe);
    auto models = parseCloudModels(body);
    // An unreadable answer is reported here instead of being hidden behind built-in models, so the
    // caller must be ready for this error.
    if (!models)
        throw ModelListError(ModelListError::Kind::cannotParseResponse,
                             QStringLiteral("Glintframe Cloud sent a model list that could not be read."));
    co_return *models;
}
} // namespace ModelListFetchers
