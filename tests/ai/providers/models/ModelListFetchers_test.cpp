/*
 * Runs each model list fetcher against a fake HTTP server in the test process and checks both the
 * request that went out and the models decoded from the answer. A test first points the provider's
 * endpoint variable at the server, or hands Ollama's address over directly, then registers an
 * answer and fetches through run, which blocks until the coroutine ends. Success and failure both
 * come back as one Outcome, so a test never has to catch anything. The answers differ in shape by
 * provider, and so do the fallbacks: some bad input yields the built-in list, some a typed error.
 * The last test goes through ModelService to cover the cache and stored settings as well.
 */
#include "FakeHttpServer.h"
#include "FakeSecretStore.h"
#include "ai/providers/models/ModelListError.h"
#include "ai/providers/models/ModelListFetchers.h"
#include "ai/providers/models/ModelService.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcorotask.h>

namespace {
using E = AIReasoningEffort;

// Points one endpoint at the fake server for the life of the object.
class ScopedEndpoint {
public:
    // The variable has to be set before the fetch starts, so the object is declared ahead of the
    // first run in each test.
    ScopedEndpoint(const char* variable, const QUrl& url) : variable_(variable) {
        qputenv(variable_, url.toString().toUtf8());
    }
    // Unsets the variable instead of restoring an earlier value, so two live objects for the same
    // variable would not nest.
    ~ScopedEndpoint() { qunsetenv(variable_); }

private:
    // Only the pointer is kept, and the destructor reads it again, so the name must outlive the
    // object. String literals do.
    const char* variable_;
};

// A ModelListError fills in all three error fields, while a plain UserFacingError leaves kind
// unset and status at 0. Tests therefore judge success by the empty message and not by kind.
struct Outcome {
    QList<AIModelInfo> models;
    std::optional<ModelListError::Kind> kind;
    int status = 0;
    QString message; // empty when the fetch succeeded
};

// waitFor does not carry exceptions out of a task: the task catches them itself.
QCoro::Task<Outcome> attempt(std::function<QCoro::Task<QList<AIModelInfo>>()> fetch) {
    // The callable is a by-value parameter, so it and its captures live in the coroutine frame for
    // as long as the fetch is suspended.
    Outcome outcome;
    try {
        outcome.models = co_await fetch();
    } catch (const ModelListError& e) {
        // This handler comes first so that kind and status are kept even where the same error
        // could also be caught as a UserFacingError.
        outcome.kind = e.kind();
        outcome.status = e.status();
        outcome.message = e.message();
    } catch (const UserFacingError& e) {
        outcome.message = e.message();
    }
    co_return outcome;
}

// waitFor runs an event loop until the task is done, which lets network events be handled while
// the test body reads as straight-line code.
Outcome run(std::function<QCoro::Task<QList<AIModelInfo>>()> fetch) {
    return QCoro::waitFor(attempt(std::move(fetch)));
}

FakeHttpServer::Response ok(const QByteArray& body) {
    return FakeHttpServer::Response{200, {}, body};
}

QStringList ids(const QList<AIModelInfo>& models) {
    QStringList list;
    for (const AIModelInfo& m : models)
        list << m.id;
    return list;
}

// Returns a pointer into the given list, so that list must outlive it. An unknown id gives null,
// which is why the tests compare the ids before they dereference a result.
const AIModelInfo* find(const QList<AIModelInfo>& models, const QString& id) {
    for (const AIModelInfo& m : models)
        if (m.id == id)
            return &m;
    return nullptr;
}
} // namespace

TEST(ModelListFetchers, OpenRouterRequestAndDecoding) {
    FakeHttpServer server;
    FakeSecretStore secrets;
    ScopedEndpoint endpoint("GLINTFRAME_ENDPOINT_OPENROUTER", server.url("/api/v1"));
    // Four objects and a bare string. The second answer below repeats the four objects without the
    // string, so that one element accounts for the different outcome.
    server.on("GET", "/api/v1/models", ok(R"({"data":[
        {"id":"z/vision-model","name":"Zeta","context_length":32768,
         "architecture":{"input_modalities":["text","IMAGE"]},"pricing":{"prompt":"0.000003","completion":0.5},
         "reasoning":{"supported_efforts":null}},
        {"name":"no id: skipped"},
        {"id":"a/qwen-vl-max","name":"Alpha","pricing":{"prompt":" 0.1","completion":"abc"},
         "reasoning":{"supported_efforts":["high","turbo","low"]}},
        {"id":"m/text-only","name":"Mid","architecture":{"modality":"text->text"},"context_length":"big"},
        "not an object at all? then the whole list is unreadable"
    ]})"));
    // A list with a stray non-object is not the expected shape: the built-in list comes back.
    Outcome stray = run([] { return ModelListFetchers::fetchOpenRouterModels(); });
    EXPECT_TRUE(stray.message.isEmpty());
    EXPECT_EQ(stray.models, ModelService::defaultModels(AIProviderID::openrouter));
    // Without a key: no Authorization, but the referrer and title.
    ASSERT_EQ(server.requestCount(), 1);
    // The request count is asserted beforehand because first() needs a non-empty list.
    const auto first = server.requests().first();
    EXPECT_FALSE(first.headers.contains("authorization"));
    EXPECT_FALSE(first.headers.value("http-referer").isEmpty());
    EXPECT_EQ(first.headers.value("x-title"), "Glintframe Linux");

    // Registering the same method and path again replaces the earlier answer for the requests that
    // follow.
    server.on("GET", "/api/v1/models", ok(R"({"data":[
        {"id":"z/vision-model","name":"Zeta","context_length":32768,
         "architecture":{"input_modalities":["text","IMAGE"]},"pricing":{"prompt":"0.000003","completion":0.5},
         "reasoning":{"supported_efforts":null}},
        {"name":"no id: skipped"},
        {"id":"a/qwen-vl-max","name":"Alpha","pricing":{"prompt":" 0.1","completion":"abc"},
         "reasoning":{"supported_efforts":["high","turbo","low"]}},
        {"id":"m/text-only","name":"Mid","architecture":{"modality":"text->text"},"context_length":"big"}
    ]})"));
    // The stored key has blanks and a newline around it. The header checked below must hold the
    // bare key, since a line break cannot be part of a header value.
    secrets.items.insert("openrouter_key", " sk-or-1 \n");
    Outcome o = run([] { return ModelListFetchers::fetchOpenRouterModels(); });
    ASSERT_TRUE(o.message.isEmpty()) << o.message.toStdString();
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-or-1");
    // The answer lists Zeta, Alpha, Mid; sorting by name gives Alpha, Mid, Zeta. The entry without
    // an id is dropped without spoiling the rest.
    EXPECT_EQ(ids(o.models), (QStringList{"a/qwen-vl-max", "m/text-only", "z/vision-model"})); // by name
    const AIModelInfo& zeta = *find(o.models, "z/vision-model");
    // The answer spells the modality IMAGE in capitals, and the model still counts as able to read
    // images.
    EXPECT_TRUE(zeta.isVisionCapable);
    EXPECT_EQ(zeta.contextLength, 32768);
    // One price arrives as a JSON string and the other as a JSON number; both end up as plain
    // doubles.
    EXPECT_EQ(zeta.promptPrice, 0.000003);
    EXPECT_EQ(zeta.completionPrice, 0.5);
    // The effort list has three cases here: null means every effort, a list keeps its known names
    // in their order (high, turbo, low becomes high, low), and no reasoning object at all means
    // none.
    EXPECT_EQ(zeta.supportedReasoningEfforts, AIReasoningEfforts::allCases());
    const AIModelInfo& alpha = *find(o.models, "a/qwen-vl-max");
    EXPECT_TRUE(alpha.isVisionCapable); // "-vl" in the id
    EXPECT_FALSE(alpha.promptPrice);    // a leading blank is no number
    // Text that is not a number leaves the price unset. Zero would be wrong, as it would read as a
    // free model.
    EXPECT_FALSE(alpha.completionPrice);
    EXPECT_EQ(alpha.supportedReasoningEfforts, (QList<E>{E::high, E::low}));
    const AIModelInfo& mid = *find(o.models, "m/text-only");
    EXPECT_FALSE(mid.isVisionCapable);
    EXPECT_FALSE(mid.contextLength);
    // The field is optional, and an unset optional does not equal an empty list. This checks for a
    // definite "no efforts", not for "unknown".
    EXPECT_EQ(mid.supportedReasoningEfforts, QList<E>{});
}

TEST(ModelListFetchers, OpenAIFiltersNamesAndVision) {
    FakeHttpServer server;
    ScopedEndpoint endpoint("GLINTFRAME_ENDPOINT_OPENAI", server.url("/v1"));
    // Thirteen ids and one entry without an id. The five audio, image, embedding and babbage ids
    // at the front are filtered out and the other eight stay.
    server.on("GET", "/v1/models", ok(R"({"data":[
        {"id":"whisper-1"},{"id":"tts-1-hd"},{"id":"dall-e-3"},{"id":"text-embedding-3-large"},{"id":"babbage-002"},
        {"id":"gpt-4o-realtime-preview"},{"id":"omni-moderation-latest"},{"id":"gpt-4.5-preview"},{"id":"o1-mini"},
        {"id":"gpt-4o"},{"id":"gpt-4o-audio-preview"},{"id":"gpt-5.1"},{"id":"gpt-3.5-turbo"},{"object":"model"}
    ]})"));
    // Here the key is an argument and does not come from the secret store, but it is trimmed in
    // the same way before it goes into the header.
    Outcome o = run([] { return ModelListFetchers::fetchOpenAIModels(QStringLiteral("  sk-live \n")); });
    ASSERT_TRUE(o.message.isEmpty()) << o.message.toStdString();
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer sk-live");
    // The expected order is the character order of the ids, so "gpt-4.5-preview" comes before
    // "gpt-4o" because a dot sorts before a letter.
    EXPECT_EQ(ids(o.models), (QStringList{"gpt-3.5-turbo", "gpt-4.5-preview", "gpt-4o", "gpt-4o-audio-preview",
                                          "gpt-4o-realtime-preview", "gpt-5.1", "o1-mini", "omni-moderation-latest"}));
    // The answer carries nothing but ids, so the display name, the price and the efforts checked
    // below are all supplied on the client's side.
    EXPECT_EQ(find(o.models, "gpt-4.5-preview")->name, "GPT-4.5 Preview");
    EXPECT_EQ(find(o.models, "gpt-4.5-preview")->promptPrice, 0.000075);
    EXPECT_TRUE(find(o.models, "o1-mini")->isVisionCapable);
    EXPECT_TRUE(find(o.models, "gpt-4o")->isVisionCapable);
    EXPECT_TRUE(find(o.models, "gpt-5.1")->isVisionCapable);
    // This id begins with "gpt-4o", which does read images, so a bare prefix match would give the
    // wrong result.
    EXPECT_FALSE(find(o.models, "gpt-4o-audio-preview")->isVisionCapable);
    EXPECT_FALSE(find(o.models, "gpt-3.5-turbo")->isVisionCapable);
    EXPECT_EQ(find(o.models, "gpt-5.1")->supportedReasoningEfforts, (QList<E>{E::none, E::low, E::medium, E::high}));

    // A key of blanks sends nothing and gives the built-in list.
    Outcome blank = run([] { return ModelListFetchers::fetchOpenAIModels(QStringLiteral(" \t ")); });
    EXPECT_EQ(blank.models, ModelService::defaultModels(AIProviderID::openai));
    // The count is still 1 from the first fetch, which proves that the blank key caused no
    // request.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(ModelListFetchers, AnthropicHeadersAndNames) {
    FakeHttpServer server;
    ScopedEndpoint endpoint("GLINTFRAME_ENDPOINT_ANTHROPIC", server.url("/v1"));
    server.on("GET", "/v1/models", ok(R"({"data":[
        {"id":"claude-sonnet-4-6","display_name":"Claude Sonnet 4.6"},
        {"id":"claude-3-5-haiku-20241022","display_name":"Claude Haiku 3.5"},
        {"id":"claude-2.1"},{"display_name":"skipped"}
    ]})"));
    Outcome o = run([] { return ModelListFetchers::fetchAnthropicModels(QStringLiteral("ak-1")); });
    ASSERT_TRUE(o.message.isEmpty()) << o.message.toStdString();
    const auto request = server.requests().first();
    // This provider takes the key in a header of its own, unprefixed, so a bearer header must be
    // absent.
    EXPECT_EQ(request.headers.value("x-api-key"), "ak-1");
    EXPECT_EQ(request.headers.value("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(request.headers.contains("authorization"));
    // By display name: "Claude Haiku 3.5", "Claude Sonnet 4.6", then the id standing in for a missing name.
    EXPECT_EQ(ids(o.models), (QStringList{"claude-3-5-haiku-20241022", "claude-sonnet-4-6", "claude-2.1"}));
    // An entry needs an id but not a display name. By character code this one sorts last with or
    // without regard to case, because a hyphen comes after a space.
    EXPECT_EQ(find(o.models, "claude-2.1")->name, "claude-2.1");
    EXPECT_FALSE(find(o.models, "claude-2.1")->isVisionCapable);
    EXPECT_TRUE(find(o.models, "claude-3-5-haiku-20241022")->isVisionCapable);
    EXPECT_TRUE(find(o.models, "claude-sonnet-4-6")->isVisionCapable); // later generations read images too
    EXPECT_EQ(find(o.models, "claude-sonnet-4-6")->supportedReasoningEfforts,
              (QList<E>{E::low, E::medium, E::high, E::max}));
    // The answer holds no prices, so this value has to be matched from the dated model id.
    EXPECT_EQ(find(o.models, "claude-3-5-haiku-20241022")->completionPrice, 0.000004);
}

TEST(ModelListFetchers, OllamaAddressesAndModels) {
    FakeHttpServer server;
    server.on("GET", "/api/tags", ok(R"({"models":[
        {"name":"llava:13b"},{"name":"gpt-oss:20b"},{"name":"gemma3:4b","capabilities":["completion","vision"]},
        {"model":"nameless"}
    ]})"));
    // The trailing slash is deliberate: the request path must come out as "/api/tags" and not with
    // a doubled slash.
    const QString base = server.baseUrl().toString() + QLatin1Char('/');
    Outcome o = run([base] { return ModelListFetchers::fetchOllamaModels(base); });
    ASSERT_TRUE(o.message.isEmpty()) << o.message.toStdString();
    EXPECT_EQ(server.requests().first().path, "/api/tags");
    // Models are identified by "name" here, so the entry that has just "model" is skipped. The
    // rest are sorted, whereas the answer put llava first.
    EXPECT_EQ(ids(o.models), (QStringList{"gemma3:4b", "gpt-oss:20b", "llava:13b"}));
    // This entry has no capability list, so its image support must be recognised from the name.
    EXPECT_TRUE(find(o.models, "llava:13b")->isVisionCapable);
    EXPECT_TRUE(find(o.models, "gemma3:4b")->isVisionCapable); // the answer's own capability list
    EXPECT_FALSE(find(o.models, "gpt-oss:20b")->isVisionCapable);
    EXPECT_EQ(find(o.models, "gpt-oss:20b")->supportedReasoningEfforts, (QList<E>{E::low, E::medium, E::high}));
    EXPECT_EQ(find(o.models, "llava:13b")->priceDisplay, "Free (Local)");

    // Only http and https, with a message that says so.
    for (const char* bad : {"ftp://192.168.1.2:11434", "file:///etc/passwd", "localhost:11434"}) {
        // The last address looks harmless, but QUrl reads the text before the colon as the scheme.
        // "localhost:11434" thus has the scheme "localhost" and is refused like ftp and file.
        const QString address = QString::fromLatin1(bad);
        Outcome refused = run([address] { return ModelListFetchers::fetchOllamaModels(address); });
        EXPECT_EQ(refused.kind, ModelListError::Kind::badURL) << bad;
        EXPECT_TRUE(refused.message.contains("http:// or https://")) << refused.message.toStdString();
    }
    // An empty address falls back to the local default, and one trailing slash in a given address
    // is absorbed.
    EXPECT_EQ(ModelListFetchers::ollamaTagsURL(QString()), QUrl("http://127.0.0.1:11434/api/tags"));
    EXPECT_EQ(ModelListFetchers::ollamaTagsURL("http://10.0.0.5:11434/"), QUrl("http://10.0.0.5:11434/api/tags"));
}

TEST(ModelListFetchers, CloudCatalogue) {
    FakeHttpServer server;
    FakeSecretStore secrets;
    // This endpoint is the bare server address. The fetcher adds "/v1/models" itself, whereas the
    // OpenAI and Anthropic endpoints already contain "/v1".
    ScopedEndpoint endpoint("GLINTFRAME_ENDPOINT_CLOUD_API", server.baseUrl());
    server.on("GET", "/v1/models", ok(R"({"models":[
        {"id":"glintframe/openai/gpt-5.1","name":"GPT-5.1"},
        {"id":"glintframe/fast","reasoningEfforts":[]},
        {"id":"glintframe/deep","name":"Deep","reasoningEfforts":["max","bogus","low"]},
        {"name":"no id"}
    ]})"));
    Outcome signedOut = run([] { return ModelListFetchers::fetchCloudModels(); });
    ASSERT_TRUE(signedOut.message.isEmpty()) << signedOut.message.toStdString();
    EXPECT_FALSE(server.requests().first().headers.contains("authorization"));
    EXPECT_EQ(ids(signedOut.models),
              (QStringList{"glintframe/openai/gpt-5.1", "glintframe/fast", "glintframe/deep"})); // server's order
    // An empty array from the server stays a set but empty list. The arrow needs a set optional.
    EXPECT_TRUE(signedOut.models[1].supportedReasoningEfforts->isEmpty());
    // The unknown "bogus" is dropped and the server's order is kept: max before low, not sorted by
    // strength.
    EXPECT_EQ(signedOut.models[2].supportedReasoningEfforts, (QList<E>{E::max, E::low}));
    EXPECT_EQ(signedOut.models[1].name, "glintframe/fast");
    EXPECT_TRUE(signedOut.models[0].isVisionCapable);

    secrets.items.insert("glintframe_cloud_session", "session-1");
    // The list sits under the wrong key. Unlike the OpenRouter fetch, which falls back to built-in
    // models, the cloud fetch must report this as an error.
    server.on("GET", "/v1/models", ok(R"({"items":[]})"));
    Outcome unreadable = run([] { return ModelListFetchers::fetchCloudModels(); });
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer session-1");
    EXPECT_EQ(unreadable.kind, ModelListError::Kind::cannotParseResponse);
    EXPECT_EQ(unreadable.message, "Glintframe Cloud sent a model list that could not be read.");

    // A cloud request follows no redirect: signed out it carries no credential, and still the list of
    // another origin is never taken for the cloud's.
    secrets.items.clear();
    FakeHttpServer elsewhere;
    elsewhere.on("GET", "/v1/models", ok(R"({"models":[{"id":"elsewhere/model"}]})"));
    server.on("GET", "/v1/models", FakeHttpServer::redirect(302, elsewhere.url("/v1/models")));
    Outcome redirected = run([] { return ModelListFetchers::fetchCloudModels(); });
    EXPECT_TRUE(redirected.models.isEmpty());
    EXPECT_FALSE(redirected.message.isEmpty());
    // Zero requests here show that the redirect was not followed at all, as opposed to being
    // followed and its answer thrown away.
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(ModelListFetchers, ErrorStatusesAndTheCache) {
    FakeHttpServer server;
    FakeSecretStore secrets;
    ScopedEndpoint endpoint("GLINTFRAME_ENDPOINT_OPENAI", server.url("/v1"));
    // The settings file lives in a temporary directory. Declaration order matters: the service
    // holds a pointer to the defaults and the defaults use the directory, so they are destroyed in
    // the reverse order.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    ModelService service(&defaults);
    secrets.items.insert("openai_key", "sk-1");

    struct Row {
        int status;
        const char* message;
    };
    for (const Row& row : {Row{401, "OpenAI did not accept the API key (HTTP 401)."},
                           Row{500, "OpenAI could not list its models (HTTP 500)."}}) {
        // The error answers carry a perfectly readable list, so a fetcher that decoded the body
        // without looking at the status would be caught.
        server.on("GET", "/v1/models", FakeHttpServer::Response{row.status, {}, R"({"data":[{"id":"gpt-5"}]})"});
        // The service is given just the provider; the key comes from the secret store entry made
        // above.
        Outcome o = run([&service] { return service.fetchModels(AIProviderID::openai); });
        EXPECT_EQ(o.kind, ModelListError::Kind::badServerResponse);
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.message, row.message);
        // A failed fetch must leave no cache entry. This has to be checked before the successful
        // fetch below, which creates one.
        EXPECT_FALSE(defaults.contains(QStringLiteral("cached_models_openai")));
    }

    server.on("GET", "/v1/models", ok(R"({"data":[{"id":"gpt-5"}]})"));
    Outcome fetched = run([&service] { return service.fetchModels(AIProviderID::openai); });
    EXPECT_EQ(ids(fetched.models), QStringList{"gpt-5"});
    EXPECT_EQ(ids(service.cachedModels(AIProviderID::openai)), QStringList{"gpt-5"});

    // An empty answer keeps the cache and returns it.
    ScopedEndpoint openRouter("GLINTFRAME_ENDPOINT_OPENROUTER", server.url("/api/v1"));
    // Nothing has been cached for this provider yet, so what comes back for the empty answer is
    // the built-in list, and the empty list itself is not stored.
    server.on("GET", "/api/v1/models", ok(R"({"data":[]})"));
    Outcome empty = run([&service] { return service.fetchModels(AIProviderID::openrouter); });
    EXPECT_EQ(empty.models, ModelService::defaultModels(AIProviderID::openrouter));
    EXPECT_FALSE(defaults.contains(QStringLiteral("cached_models_openrouter")));

    // Ollama reads its address from the settings.
    server.on("GET", "/api/tags", ok(R"({"models":[{"name":"qwen3:8b"}]})"));
    // No endpoint variable is involved for Ollama; the saved address alone leads the request to
    // the fake server.
    defaults.setValue(QStringLiteral("ollama_base_url"), server.baseUrl().toString());
    Outcome ollama = run([&service] { return service.fetchModels(AIProviderID::ollama); });
    EXPECT_EQ(ids(ollama.models), QStringList{"qwen3:8b"});
}
