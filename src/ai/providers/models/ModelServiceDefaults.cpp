// The built-in model lists and the reasoning-effort tables of the model service.
#include "ai/providers/models/ModelService.h"

namespace {
using E = AIReasoningEffort;

// The match is case-sensitive, so text must already be in lower case, as knownReasoningEfforts
// makes it before it asks the tables.
bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.contains(QLatin1String(part)))
            return true;
    return false;
}

// Builds one record for the lists below. An optional argument left out or given as {} stays
// without a value, which is not the same as zero. The texts are read as Latin-1, so literals
// passed here must keep to that range.
AIModelInfo model(const char* provider, const char* id, const char* name, bool vision,
                  std::optional<qint64> context = std::nullopt, std::optional<double> prompt = std::nullopt,
                  std::optional<double> completion = std::nullopt, const char* display = nullptr,
                  std::optional<QList<AIReasoningEffort>> efforts = std::nullopt) {
    AIModelInfo m{QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(provider), vision};
    m.contextLength = context;
    m.promptPrice = prompt;
    m.completionPrice = completion;
    if (display)
        m.priceDisplay = QString::fromLatin1(display);
    // Stays nullopt when no list was passed, which a reader of the record can tell apart from an
    // empty list.
    m.supportedReasoningEfforts = std::move(efforts);
    return m;
}

QList<AIReasoningEffort> geminiThreeEfforts() {
    return {E::minimal, E::low, E::medium, E::high};
}
} // namespace

// The tests run from the narrowest name to the widest, because the names contain each other.
// "gpt-5.1-codex-max" also contains "gpt-5.1" and "gpt-5"; if either were tested first, the model
// would lose xhigh. A new entry must stand above every shorter name it contains.
QList<AIReasoningEffort> ModelService::openAIReasoningEfforts(const QString& id) {
    // Matches the plain "gpt-5-pro" alone: "gpt-5.2-pro" does not contain this text and gets the
    // six levels of the next test.
    if (id.contains(QLatin1String("gpt-5-pro")))
        return {E::high};
    if (containsAny(id, {"gpt-5.6", "gpt-5.5", "gpt-5.4", "gpt-5.3", "gpt-5.2"}))
        return {E::none, E::low, E::medium, E::high, E::xhigh, E::max};
    if (id.contains(QLatin1String("gpt-5.1-codex-max")))
        return {E::none, E::low, E::medium, E::high, E::xhigh};
    if (id.contains(QLatin1String("gpt-5.1")))
        return {E::none, E::low, E::medium, E::high};
    // Takes what the tests above let through, such as "gpt-5-mini". The lowest level here is
    // minimal, where the numbered successors above have none.
    if (id.contains(QLatin1String("gpt-5")))
        return {E::minimal, E::low, E::medium, E::high};
    // The two-character names must stand at the start, since such short text could turn up inside
    // an unrelated id. "codex-mini" is reached only by ids without "gpt-5", because
    // "gpt-5.1-codex-mini" has already been answered above.
    if (id.contains(QLatin1String("gpt-oss")) || id.startsWith(QLatin1String("o1")) ||
        id.startsWith(QLatin1String("o3")) || id.startsWith(QLatin1String("o4")) ||
        id.contains(QLatin1String("codex-mini")))
        return {E::low, E::medium, E::high};
    return {};
}

// Ids are matched by substring, so a prefix or a date suffix does no harm:
// "claude-opus-4-5-20251101" reaches the third group. That id does not contain "opus-5", so it
// cannot land in the first one. An id in no group gets an empty list.
QList<AIReasoningEffort> ModelService::anthropicReasoningEfforts(const QString& id) {
    if (containsAny(id, {"opus-4-7", "opus-4-8", "opus-5", "sonnet-5", "fable-5", "mythos-5"}))
        return {E::low, E::medium, E::high, E::xhigh, E::max};
    if (containsAny(id, {"opus-4-6", "sonnet-4-6", "mythos-preview"}))
        return {E::low, E::medium, E::high, E::max};
    if (id.contains(QLatin1String("opus-4-5")))
        return {E::low, E::medium, E::high};
    return {};
}

// Chooses the table by provider and answers from the id alone, without looking at a model record.
// An empty list means that no effort levels are known for the model.
QList<AIReasoningEffort> ModelService::knownReasoningEfforts(AIProviderID provider, const QString& modelID) {
    const QString id = modelID.toLower();
    switch (provider) {
    case AIProviderID::chatgpt:
    case AIProviderID::openai:
        return openAIReasoningEfforts(id);
    case AIProviderID::anthropic:
        return anthropicReasoningEfforts(id);
    case AIProviderID::ollama:
        // Only the gpt-oss family has levels here, with or without a tag, as in "gpt-oss:20b".
        return id.contains(QLatin1String("gpt-oss")) ? QList<AIReasoningEffort>{E::low, E::medium, E::high}
                                                     : QList<AIReasoningEffort>{};
    case AIProviderID::glintframe:
    case AIProviderID::openrouter:
        // These ids carry a vendor prefix. Cutting off the 7 characters of "openai/" turns
        // "openai/o3-mini" into "o3-mini", which the start-of-id tests in openAIReasoningEfforts
        // need in order to match.
        if (id.startsWith(QLatin1String("openai/")))
            return openAIReasoningEfforts(id.mid(7));
        if (id.startsWith(QLatin1String("anthropic/")))
            return anthropicReasoningEfforts(id.mid(10));
        // "google/gemini-3.7-flash" passes, while "google/gemini-2.0-flash-001" falls through to
        // the empty list.
        if (id.startsWith(QLatin1String("google/gemini-3")))
            return geminiThreeEfforts();
        return {};
    }
    // Reached only by a value outside the cases above. Without a default label the compiler can
    // warn when a new provider has no case.
    return {};
}

QList<AIModelInfo> ModelService::defaultModels(AIProviderID provider) {
    // Stored in the records themselves. It differs from what openAIReasoningEfforts gives for the
    // same ids: none is left out.
    const QList<AIReasoningEffort> chatgptEfforts{E::low, E::medium, E::high, E::xhigh, E::max};
    switch (provider) {
    // No built-in list, so models of this provider must come from a fetch; the dropdown's
    // loadModels starts one unasked.
    case AIProviderID::glintframe:
        return {};
    case AIProviderID::chatgpt:
        return {
            model("chatgpt", "gpt-5.6-sol", "GPT-5.6-Sol", true, {}, {}, {}, "Included with ChatGPT plan",
                  chatgptEfforts),
            model("chatgpt", "gpt-5.6-terra", "GPT-5.6-Terra", true, {}, {}, {}, "Included with ChatGPT plan",
                  chatgptEfforts),
            model("chatgpt", "gpt-5.6-luna", "GPT-5.6-Luna", true, {}, {}, {}, "Included with ChatGPT plan",
                  chatgptEfforts),
        };
    case AIProviderID::openrouter:
        // The numbers are context length, prompt price and completion price, in that order. These
        // records leave supportedReasoningEfforts unset.
        return {
            model("openrouter", "google/gemini-3.7-flash", "Gemini 3.7 Flash", true, 1048576, 0.00000075, 0.00000375),
            model("openrouter", "google/gemini-3.8-flash", "Gemini 3.8 Flash", true, 1048576, 0.00000075, 0.00000375),
            model("openrouter", "google/gemini-2.0-flash-001", "Gemini 2.0 Flash", true, 1048576, 0.0000001, 0.0000004),
            model("openrouter", "anthropic/claude-3.7-sonnet", "Claude 3.7 Sonnet", true, 200000, 0.000003, 0.000015),
            model("openrouter", "anthropic/claude-3.5-sonnet", "Claude 3.5 Sonnet", true, 200000, 0.000003, 0.000015),
            model("openrouter", "meta-llama/llama-3.2-11b-vision-instruct", "Llama 3.2 11B Vision", true, 128000,
                  0.00000016, 0.00000016),
            model("openrouter", "qwen/qwen-2.5-vl-72b-instruct", "Qwen 2.5 VL 72B", true, 32768, 0.0000004, 0.0000004),
            model("openrouter", "mistralai/pixtral-12b", "Pixtral 12B", true, 128000, 0.0000001, 0.0000001),
        };
    case AIProviderID::openai:
        // The {} in fifth place leaves the context length unset, so the two numbers after it are
        // still read as prices. o3-mini is the only built-in model marked as unable to take
        // images.
        return {
            model("openai", "gpt-4.5-preview", "GPT-4.5 Preview", true, {}, 0.000075, 0.00015),
            model("openai", "o1", "o1", true, {}, 0.000015, 0.00006),
            model("openai", "o3-mini", "o3-mini", false, {}, 0.0000011, 0.0000044),
        };
    case AIProviderID::anthropic:
        return {
            model("anthropic", "claude-3-7-sonnet-20250219", "Claude 3.7 Sonnet", true, {}, 0.000003, 0.000015),
            model("anthropic", "claude-3-5-sonnet-20241022", "Claude 3.5 Sonnet", true, {}, 0.000003, 0.000015),
            model("anthropic", "claude-3-5-haiku-20241022", "Claude 3.5 Haiku", true, {}, 0.0000008, 0.000004),
            model("anthropic", "claude-3-opus-20240229", "Claude 3 Opus", true, {}, 0.000015, 0.000075),
        };
    case AIProviderID::ollama:
        return {
            model("ollama", "llama3.2-vision", "llama3.2-vision", true, {}, {}, {}, "Free (Local)"),
            model("ollama", "llava", "llava", true, {}, {}, {}, "Free (Local)"),
            model("ollama", "minicpm-v", "minicpm-v", true, {}, {}, {}, "Free (Local)"),
            model("ollama", "moondream", "moondream", true, {}, {}, {}, "Free (Local)"),
        };
    }
    return {};
}
